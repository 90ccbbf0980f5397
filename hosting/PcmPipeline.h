// The conversion pass of the streaming thread: interleaved integer PCM into
// the effect's two float buffers, the effect over them, clamped back into
// PCM of the same format, with the channels beyond the front pair delayed
// as the effect delays that pair. Standard C++ over the VST 2 layer, so it
// is built and tested on every target.
//
// Allocation. Only reserve() and process() allocate. process() does so only
// for a chunk the buffers cannot take yet: the float buffers grow to the
// chunk's frames (at most kMaxEffectBlockFrames) and the channel delay to
// the effect's latency. A player reserves the block size in
// AllocateStreamingResources before it streams; Wine's DMO Wrapper never
// calls that, so under it the first chunk of each larger size allocates
// inside ProcessOutput. Chunks that fit allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "hosting/ChannelDelay.h"
#include "hosting/EffectHost.h"
#include "hosting/PcmSampleConversion.h"

namespace qlumen {

// Frames given to the effect in one processReplacing call at most; longer
// chunks are processed in pieces, so no output buffer, however large, makes
// the streaming thread allocate more than this many frames.
inline constexpr std::uint32_t kMaxEffectBlockFrames = 65536;

// The numbers of a checked PCM format that the pass needs.
struct PcmFormat {
    std::uint32_t samplesPerSec;
    std::uint32_t avgBytesPerSec;
    FrameShape shape;
};

enum class ChunkStatus {
    done,
    outOfMemory,        // buffers for the chunk could not be had
    unsupportedLayout,  // a container or valid-bit count the conversion lacks
    noEffect,           // the host has no open effect
};

class PcmPipeline {
public:
    // [streaming thread] Float buffers for at least `frames` frames, grown
    // (never shrunk) and zero-filled. False when they cannot be had; the old
    // ones stay usable.
    [[nodiscard]] bool reserve(std::uint32_t frames) noexcept;
    // [streaming thread] Frees the float buffers.
    void release() noexcept;
    [[nodiscard]] std::uint32_t capacityFrames() const noexcept { return capacity_; }

    // [streaming thread] The stream's format changed: the delayed channels
    // start over from the new format's silence, even when frame size, rate
    // and silence byte happen to match the old format's.
    void formatChanged() noexcept { delayStale_ = true; }

    // [streaming thread] Passes `length` bytes (in: available, out: written)
    // of format from source to destination. passThrough copies them unchanged
    // without the effect (with wholeFramesOnly, only up to the last whole
    // frame, so the rest of a frame waits for the next output buffer);
    // otherwise only whole frames are converted. The effect is resumed at the
    // format's rate and given the chunk's block size first. On failure length
    // is 0.
    [[nodiscard]] ChunkStatus process(EffectHost& host, const PcmFormat& format, std::uint8_t* destination,
                                      const std::uint8_t* source, std::uint32_t& length, bool passThrough,
                                      bool wholeFramesOnly) noexcept;

private:
    struct FloatPair {
        std::unique_ptr<float[]> left;
        std::unique_ptr<float[]> right;
        float* channels[2] = {nullptr, nullptr};
    };

    [[nodiscard]] bool delayExtraChannels(const EffectHost& host, const FrameShape& shape, std::uint8_t* destination,
                                          std::uint32_t frames) noexcept;

    FloatPair in_;
    FloatPair out_;
    std::uint32_t capacity_ = 0;  // frames each float buffer holds
    ChannelDelay delay_;
    bool delayStale_ = true;
    std::uint32_t delayResumeCount_ = 0;  // the host's resume the delay started with
};

}  // namespace qlumen
