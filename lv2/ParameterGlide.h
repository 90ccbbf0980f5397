// Moves the effect's parameters to new values in small steps, so that a
// control turned by the host glides instead of jumping. The effect takes a
// new coefficient set per processing call, so a glide is a staircase of
// short segments: each step redesigns the coefficients for values a little
// closer to the target. Music/Voice selects one of two tables and cannot
// glide; it switches at once.
#pragma once

#include <array>
#include <cstdint>

#include "effect/EnhancerEffect.h"

namespace qlumen::lv2 {

using ParameterArray = std::array<float, kNumParams>;

class ParameterGlide {
public:
    // Frames between two steps, and the length of a whole glide.
    static constexpr std::uint32_t kStepFrames = 16;
    static constexpr double kGlideMs = 40.0;

    explicit ParameterGlide(double sampleRateHz) noexcept;

    // [streaming thread] Values now, no glide.
    void jumpTo(const ParameterArray& target) noexcept;
    // [streaming thread] Glides from the values now to target; the first
    // step is taken at once. Music/Voice jumps.
    void glideTo(const ParameterArray& target) noexcept;

    [[nodiscard]] bool gliding() const noexcept { return stepsLeft_ > 0; }
    // Frames to process with values() before the next step (while gliding).
    [[nodiscard]] std::uint32_t framesToNextStep() const noexcept { return kStepFrames - framesIntoStep_; }
    // [streaming thread] frames (at most framesToNextStep) were processed;
    // true when values() has taken the next step.
    bool advance(std::uint32_t frames) noexcept;

    // What the effect should be set to now (normalised).
    [[nodiscard]] const ParameterArray& values() const noexcept { return values_; }
    [[nodiscard]] const ParameterArray& target() const noexcept { return target_; }
    [[nodiscard]] std::uint32_t stepCount() const noexcept { return steps_; }

private:
    void takeStep() noexcept;

    std::uint32_t steps_;
    ParameterArray start_{};
    ParameterArray target_{};
    ParameterArray values_{};
    std::uint32_t stepsLeft_ = 0;
    std::uint32_t framesIntoStep_ = 0;
};

}  // namespace qlumen::lv2
