#include "lv2/BypassFade.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace qlumen::lv2 {

bool DryDelay::allocate(std::uint32_t delayFrames) noexcept {
    std::unique_ptr<float[]> ring;
    if (delayFrames > 0) {
        ring.reset(new (std::nothrow) float[delayFrames]());
        if (!ring) return false;
    }
    ring_ = std::move(ring);
    length_ = delayFrames;
    oldest_ = 0;
    return true;
}

void DryDelay::clear() noexcept {
    std::fill_n(ring_.get(), length_, 0.0f);
    oldest_ = 0;
}

void DryDelay::process(const float* in, float* delayed, std::uint32_t frames) noexcept {
    if (length_ == 0) {
        std::copy_n(in, frames, delayed);
        return;
    }
    float* const ring = ring_.get();
    if (frames <= length_) {
        // The oldest `frames` of the ring come out and the input takes their
        // place, in at most two spans each side of the wrap.
        const std::uint32_t first = std::min(frames, length_ - oldest_);
        std::copy_n(ring + oldest_, first, delayed);
        std::copy_n(ring, frames - first, delayed + first);
        std::copy_n(in, first, ring + oldest_);
        std::copy_n(in + first, frames - first, ring);
        oldest_ = (oldest_ + frames) % length_;
        return;
    }
    // Longer than the delay: the whole ring, then the input's own start; the
    // input's last frames become the ring.
    std::copy_n(ring + oldest_, length_ - oldest_, delayed);
    std::copy_n(ring, oldest_, delayed + (length_ - oldest_));
    std::copy_n(in, frames - length_, delayed + length_);
    std::copy_n(in + (frames - length_), length_, ring);
    oldest_ = 0;
}

bool BypassFade::allocate(double sampleRateHz, std::uint32_t latencyFrames) noexcept {
    if (!left_.allocate(latencyFrames) || !right_.allocate(latencyFrames)) return false;
    fadeFrames_ = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(kFadeMs * 0.001 * sampleRateHz)));
    position_ = enabled_ ? fadeFrames_ : 0;
    return true;
}

void BypassFade::reset(bool enabled) noexcept {
    left_.clear();
    right_.clear();
    enabled_ = enabled;
    position_ = enabled ? fadeFrames_ : 0;
}

void BypassFade::takeDry(const float* inLeft, const float* inRight, float* dryLeft, float* dryRight,
                         std::uint32_t frames) noexcept {
    left_.process(inLeft, dryLeft, frames);
    right_.process(inRight, dryRight, frames);
}

void BypassFade::mix(float* outLeft, float* outRight, const float* dryLeft, const float* dryRight,
                     std::uint32_t frames) noexcept {
    std::uint32_t i = 0;
    while (i < frames) {
        if (enabled_ && position_ == fadeFrames_) return;  // the effect alone
        if (!enabled_ && position_ == 0) {
            std::copy_n(dryLeft + i, frames - i, outLeft + i);
            std::copy_n(dryRight + i, frames - i, outRight + i);
            return;
        }
        // One frame of the fade, one step further towards the state asked for.
        position_ = enabled_ ? position_ + 1 : position_ - 1;
        const double wet = static_cast<double>(position_) / fadeFrames_;
        const double dry = 1.0 - wet;
        outLeft[i] = static_cast<float>(wet * outLeft[i] + dry * dryLeft[i]);
        outRight[i] = static_cast<float>(wet * outRight[i] + dry * dryRight[i]);
        ++i;
    }
}

}  // namespace qlumen::lv2
