// The plug-in's bypass: the dry input, delayed by the effect's latency so
// that switching never jumps in time, and a short linear crossfade between
// the effect's output and that dry signal whenever the host switches. The
// effect keeps running while bypassed, so switching back finds its state
// in step with the signal.
#pragma once

#include <cstdint>
#include <memory>

namespace qlumen::lv2 {

// A fixed delay of whole frames for one channel.
class DryDelay {
public:
    // [instantiate] false when the memory cannot be had.
    [[nodiscard]] bool allocate(std::uint32_t delayFrames) noexcept;
    void clear() noexcept;
    // [streaming thread] delayed[i] = the input delayFrames frames before
    // in[i]. in and delayed must not overlap.
    void process(const float* in, float* delayed, std::uint32_t frames) noexcept;

private:
    std::unique_ptr<float[]> ring_;
    std::uint32_t length_ = 0;
    std::uint32_t oldest_ = 0;
};

class BypassFade {
public:
    static constexpr double kFadeMs = 10.0;

    // [instantiate] false when the memory cannot be had.
    [[nodiscard]] bool allocate(double sampleRateHz, std::uint32_t latencyFrames) noexcept;

    // [activate] Empties the delay and settles on the state asked for.
    void reset(bool enabled) noexcept;
    // [streaming thread] The host's switch; a change starts a fade from where
    // the mix is now.
    void setEnabled(bool enabled) noexcept { enabled_ = enabled; }

    // [streaming thread] Delays this segment's input into dryLeft/dryRight;
    // call it before the effect may overwrite an input shared with an output.
    void takeDry(const float* inLeft, const float* inRight, float* dryLeft, float* dryRight,
                 std::uint32_t frames) noexcept;
    // [streaming thread] Mixes the dry signal into the effect's output.
    void mix(float* outLeft, float* outRight, const float* dryLeft, const float* dryRight,
             std::uint32_t frames) noexcept;

    // The effect's share of the output now: 1 processing, 0 bypassed.
    [[nodiscard]] double wetShare() const noexcept { return static_cast<double>(position_) / fadeFrames_; }
    [[nodiscard]] std::uint32_t fadeFrames() const noexcept { return fadeFrames_; }

private:
    DryDelay left_;
    DryDelay right_;
    std::uint32_t fadeFrames_ = 1;
    std::uint32_t position_ = 1;  // 0..fadeFrames_: frames into the fade towards the effect
    bool enabled_ = true;
};

}  // namespace qlumen::lv2
