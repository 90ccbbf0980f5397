/*
 * Spreads a change of parameter values over a linear staircase. glideTo takes the first step at
 * once, and advance counts processed frames and takes another each time a step is full. Callers
 * must cut their blocks at framesToNextStep, because advance resets the count and drops any
 * surplus.
 */
#include "lv2/ParameterGlide.h"

#include <algorithm>
#include <cmath>

namespace qlumen::lv2 {

// At 44100 Hz, 40 ms is 1764 frames or 110.25 steps, rounded up to 111. The floor of one matters
// because takeStep decrements before it tests for zero.
ParameterGlide::ParameterGlide(double sampleRateHz) noexcept
    : steps_(std::max<std::uint32_t>(
          1, static_cast<std::uint32_t>(std::ceil(kGlideMs * 0.001 * sampleRateHz / kStepFrames)))) {}

void ParameterGlide::jumpTo(const ParameterArray& target) noexcept {
    target_ = target;
    values_ = target;
    start_ = target;
    stepsLeft_ = 0;
    framesIntoStep_ = 0;
}

void ParameterGlide::glideTo(const ParameterArray& target) noexcept {
    // Starting from the current values lets a target that arrives in mid-glide carry on without a
    // jump.
    start_ = values_;
    target_ = target;
    // An enumeration has no values in between.
    start_[kParamMusicVoice] = target[kParamMusicVoice];
    values_[kParamMusicVoice] = target[kParamMusicVoice];
    stepsLeft_ = steps_;
    framesIntoStep_ = 0;
    takeStep();
}

bool ParameterGlide::advance(std::uint32_t frames) noexcept {
    if (stepsLeft_ == 0) return false;
    framesIntoStep_ += frames;
    if (framesIntoStep_ < kStepFrames) return false;
    framesIntoStep_ = 0;
    takeStep();
    return true;
}

void ParameterGlide::takeStep() noexcept {
    --stepsLeft_;
    if (stepsLeft_ == 0) {
        values_ = target_;  // exactly: the end of a glide is the plain design
        return;
    }
    const double done = static_cast<double>(steps_ - stepsLeft_) / steps_;
    for (int index = 0; index < kNumParams; ++index) {
        const double from = start_[index];
        values_[index] = static_cast<float>(from + (static_cast<double>(target_[index]) - from) * done);
    }
}

}  // namespace qlumen::lv2
