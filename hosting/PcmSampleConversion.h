// The player's PCM buffers (the integer containers and valid bits its media
// types describe) to the effect's float buffers and back. Pure functions
// over plain memory, so every layout can be checked with known values.
//
// Reading maps full scale onto ±1.0 with separate negative and positive
// steps (−32768 and +32767 both reach full scale); writing clamps to ±1.0
// first (NaN becomes −1.0), truncates for 8- and 16-bit containers and rounds
// half away from zero for 24- and 32-bit ones. All products are formed in
// double precision and rounded once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qlumen {

// Where the valid bits of one sample sit: at the top of a little-endian
// container; bits below them are ignored on input and written as zeros.
struct PcmLayout {
    unsigned containerBits;  // 8, 16, 24 or 32
    unsigned validBits;      // 8 and 16: equal to the container; 24: 16, 20, 24; 32: 16, 20, 24, 32
};

[[nodiscard]] bool isSupportedLayout(PcmLayout layout) noexcept;

// One sample, for tests and for the frame loops below.
[[nodiscard]] float pcmSampleToFloat(const std::uint8_t* sample, PcmLayout layout) noexcept;
// Clamps y to −1.0 .. +1.0 (NaN to −1.0).
[[nodiscard]] float clampSample(float y) noexcept;
// Writes an already clamped sample.
void floatToPcmSample(float y, std::uint8_t* sample, PcmLayout layout) noexcept;

// How the interleaved channels of a frame meet the effect's two inputs and
// outputs. Mono feeds its one channel to both inputs and takes the right
// output back (the left one went through the width stage's allpass chain,
// whose phase shift means nothing for a single channel). With more than two
// channels the first two go through the effect and the others are left as
// the destination already holds them.
struct FrameShape {
    unsigned channels;          // >= 1
    std::size_t bytesPerFrame;  // channels × container bytes
    PcmLayout layout;
};

// [streaming thread] Reads `frames` frames into left[0..frames) and right[0..frames).
void readFrames(const std::uint8_t* source, std::size_t frames, const FrameShape& shape, float* left,
                float* right) noexcept;

// [streaming thread] Clamps left and right in place and writes them into
// the first one or two channels of `frames` frames of destination.
void writeFrames(float* left, float* right, std::size_t frames, const FrameShape& shape,
                 std::uint8_t* destination) noexcept;

}  // namespace qlumen
