// A fixed delay of length − 1 frames on a ring of `length` samples: each
// frame is written at the write position and the frame written length − 1
// frames earlier is read from the slot after it (with length 1 the frame
// just written). Blocks are moved as whole segments rather than frame by
// frame, with the same result.
#pragma once

#include <algorithm>
#include <cstring>

#include "effect/AudioBuffers.h"

namespace qlumen {

class DelayLine {
public:
    // Zero-filled ring of `length` samples. [streaming thread]
    [[nodiscard]] bool allocate(int length) noexcept {
        release();
        if (length <= 0 || !ring_.allocate(static_cast<std::size_t>(length))) return false;
        ringLength_ = length;
        return true;
    }
    void release() noexcept {
        ring_.release();
        ringLength_ = 0;
        writePos_ = 0;
    }
    // Silence in the ring and the write position back at its start.
    void clear() noexcept {
        ring_.clear();
        writePos_ = 0;
    }

    int length() const noexcept { return ringLength_; }
    int delaySamples() const noexcept { return ringLength_ - 1; }

    // Replaces block[0, frames) by the delayed signal. `saved` holds at least
    // min(frames, delaySamples()) doubles. Needs a ring (length() > 0).
    void process(double* block, int frames, double* saved) noexcept {
        const int delay = ringLength_ - 1;
        double* slots = ring_.data();
        // The first outputs come from the ring, from the slots after the write
        // position: the oldest frames, which this block's writes overwrite.
        const int fromRing = std::min(frames, delay);
        copyOut(slots, (writePos_ + 1) % ringLength_, saved, fromRing);
        // The block enters the ring; only its last ringLength frames survive.
        const int kept = std::min(frames, ringLength_);
        copyIn(block + (frames - kept), slots, (writePos_ + frames - kept) % ringLength_, kept);
        // The rest of the output is the block itself, `delay` frames later.
        if (frames > delay)
            std::memmove(block + delay, block, sizeof(double) * static_cast<std::size_t>(frames - delay));
        std::copy_n(saved, fromRing, block);
        writePos_ = static_cast<int>((static_cast<long long>(writePos_) + frames) % ringLength_);
    }

private:
    void copyOut(const double* slots, int start, double* to, int count) const noexcept {
        const int first = std::min(count, ringLength_ - start);
        std::copy_n(slots + start, first, to);
        std::copy_n(slots, count - first, to + first);
    }
    void copyIn(const double* from, double* slots, int start, int count) noexcept {
        const int first = std::min(count, ringLength_ - start);
        std::copy_n(from, first, slots + start);
        std::copy_n(from + first, count - first, slots);
    }

    SampleBuffer ring_;
    int ringLength_ = 0;
    int writePos_ = 0;
};

}  // namespace qlumen
