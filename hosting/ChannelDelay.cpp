/*
 * Holds back a byte slice of each frame by a fixed number of frames, using a ring whose slots are
 * read and refilled in one visit. The ring must be configured before it delays anything, and its
 * position carries over between calls, so a stream may be split into blocks freely.
 */
#include "hosting/ChannelDelay.h"

#include <cstring>
#include <new>

namespace qlumen {

bool ChannelDelay::configure(std::size_t extraBytes, std::size_t delayFrames, std::uint8_t silence) noexcept {
    const std::size_t needed = extraBytes * delayFrames;
    if (needed > capacity_) {
        std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[needed]);
        if (!larger) return false;
        fifo_ = std::move(larger);
        capacity_ = needed;
    }
    if (needed != 0) std::memset(fifo_.get(), silence, needed);
    frameBytes_ = extraBytes;
    delay_ = delayFrames;
    position_ = 0;
    fill_ = silence;
    return true;
}

void ChannelDelay::apply(std::uint8_t* first, std::size_t frames, std::size_t stride) noexcept {
    if (delay_ == 0 || frameBytes_ == 0) return;
    std::uint8_t held[64];  // one frame's extra channels: at most 30 channels of 32 bits here
    for (std::size_t i = 0; i < frames; ++i) {
        std::uint8_t* frame = first + i * stride;
        std::uint8_t* oldest = fifo_.get() + position_ * frameBytes_;
        // A slice longer than held is swapped in parts: 120 bytes go as 64, then 56.
        for (std::size_t done = 0; done < frameBytes_; done += sizeof held) {
            const std::size_t part = frameBytes_ - done < sizeof held ? frameBytes_ - done : sizeof held;
            std::memcpy(held, frame + done, part);
            std::memcpy(frame + done, oldest + done, part);
            std::memcpy(oldest + done, held, part);
        }
        // With delay_ 3 the slots run 0, 1, 2, 0, so a slice stored now comes out three frames
        // later.
        position_ = position_ + 1 == delay_ ? 0 : position_ + 1;
    }
}

}  // namespace qlumen
