/*
 * Turns a chunk of interleaved PCM into float blocks for the effect and back, in pieces no longer
 * than the reserved buffers. A chunk is either copied unchanged or cut to whole frames, after
 * which the effect is brought to the stream's rate, the extra channels are delayed in the
 * destination, and the front pair is processed piece by piece. The delay restarts whenever the
 * format, the latency or the host's resume count changes.
 */
#include "hosting/PcmPipeline.h"

#include <cstring>
#include <new>

namespace qlumen {

// All four buffers are allocated before any member changes, so a failure leaves the old set
// intact. The test of in_.left makes a first call with 0 frames allocate too.
bool PcmPipeline::reserve(std::uint32_t frames) noexcept {
    if (frames <= capacity_ && in_.left) return true;
    FloatPair newIn;
    FloatPair newOut;
    newIn.left.reset(new (std::nothrow) float[frames]());
    newIn.right.reset(new (std::nothrow) float[frames]());
    newOut.left.reset(new (std::nothrow) float[frames]());
    newOut.right.reset(new (std::nothrow) float[frames]());
    if (!newIn.left || !newIn.right || !newOut.left || !newOut.right) return false;
    newIn.channels[0] = newIn.left.get();
    newIn.channels[1] = newIn.right.get();
    newOut.channels[0] = newOut.left.get();
    newOut.channels[1] = newOut.right.get();
    // Moving the owners leaves the float arrays where they are, so the pointers in channels stay
    // valid.
    in_ = std::move(newIn);
    out_ = std::move(newOut);
    capacity_ = frames;
    return true;
}

// Zeroing capacity_ makes the next reserve allocate again; the channel delay keeps its bytes.
void PcmPipeline::release() noexcept {
    in_ = FloatPair{};
    out_ = FloatPair{};
    capacity_ = 0;
}

bool PcmPipeline::delayExtraChannels(const EffectHost& host, const FrameShape& shape, std::uint8_t* destination,
                                     std::uint32_t frames) noexcept {
    // For six channels of 16 bits a frame has 12 bytes: 4 for the front pair and 8 to delay.
    const std::size_t frontBytes = 2 * std::size_t{shape.layout.containerBits / 8};
    const std::size_t extraBytes = shape.bytesPerFrame - frontBytes;
    const std::size_t latency = host.latencyFrames();
    const std::uint8_t silence = shape.layout.containerBits == 8 ? 0x80 : 0x00;
    // A resume empties the effect's look-ahead: the delay starts over with it.
    if (delayStale_ || delayResumeCount_ != host.resumeCount() || !delay_.configuredFor(extraBytes, latency, silence)) {
        if (!delay_.configure(extraBytes, latency, silence)) return false;
        delayStale_ = false;
        delayResumeCount_ = host.resumeCount();
    }
    delay_.apply(destination + frontBytes, frames, shape.bytesPerFrame);
    return true;
}

ChunkStatus PcmPipeline::process(EffectHost& host, const PcmFormat& format, std::uint8_t* destination,
                                 const std::uint8_t* source, std::uint32_t& length, bool passThrough,
                                 bool wholeFramesOnly) noexcept {
    const FrameShape& shape = format.shape;
    const auto frameBytes = static_cast<std::uint32_t>(shape.bytesPerFrame);
    if (passThrough) {
        // With 4-byte frames, 10 available bytes become 8.
        if (wholeFramesOnly) length -= length % frameBytes;
        if (length != 0) std::memcpy(destination, source, length);
        return ChunkStatus::done;
    }

    const std::uint32_t frames = length / frameBytes;
    length = frames * frameBytes;
    if (frames == 0) return ChunkStatus::done;
    const auto fail = [&length](ChunkStatus status) {
        length = 0;
        return status;
    };
    if (host.effect() == nullptr) return fail(ChunkStatus::noEffect);
    if (!isSupportedLayout(shape.layout)) return fail(ChunkStatus::unsupportedLayout);

    const std::uint32_t blockFrames = frames < kMaxEffectBlockFrames ? frames : kMaxEffectBlockFrames;
    if (!reserve(blockFrames)) return fail(ChunkStatus::outOfMemory);
    // Must precede delayExtraChannels, which compares the host's latency and resume count as they
    // stand after this call.
    host.resumeAt(format.samplesPerSec, EffectHost::Resume::ifSuspended);
    host.setBlockSize(blockFrames);

    // Channels beyond the first two pass through, delayed as the effect
    // delays the front pair.
    if (shape.channels > 2) {
        // The delay works in place on destination, so the extra channels have to be there first.
        std::memcpy(destination, source, length);
        if (!delayExtraChannels(host, shape, destination, frames)) return fail(ChunkStatus::outOfMemory);
    }
    for (std::uint32_t done = 0; done < frames;) {
        // 150000 frames run as 65536, 65536 and 18928; the shorter last piece is passed without a
        // new block size.
        const std::uint32_t piece = frames - done < blockFrames ? frames - done : blockFrames;
        const std::size_t offset = std::size_t{done} * frameBytes;
        readFrames(source + offset, piece, shape, in_.left.get(), in_.right.get());
        host.process(in_.channels, out_.channels, piece);
        writeFrames(out_.left.get(), out_.right.get(), piece, shape, destination + offset);
        done += piece;
    }
    return ChunkStatus::done;
}

}  // namespace qlumen
