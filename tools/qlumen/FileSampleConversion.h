// The render's sample conversions between sound-file frames and the effect:
// the interleaved words libsndfile reads into the effect's two float inputs,
// and the effect's float outputs into the integer words a file takes,
// rounded, optionally dithered, clipped and counted. Hot loops: they run over
// every sample of a render.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qlumen::cli {

// Interleaved integer frames into float channels, exactly as libsndfile's
// own float reads scale them: 16-bit samples by 2^-15, 32-bit containers
// (24-bit samples arrive shifted left by 8) by 2^-31. Takes the first two
// of `channels`; mono feeds both outputs. [any thread]
void splitShorts(const std::int16_t* frames, int channels, std::size_t count, float* left, float* right) noexcept;
void splitInts(const std::int32_t* frames, int channels, std::size_t count, float* left, float* right) noexcept;
void splitFloats(const float* frames, int channels, std::size_t count, float* left, float* right) noexcept;

// A small, fast generator for dither: two sets of four xorshift32 lanes, so
// that four samples take one step and two steps run side by side. The seed
// is fixed: a render is reproducible.
struct DitherNoise {
    std::uint32_t lanes[8] = {0x9E3779B9u, 0x7F4A7C15u, 0x2545F491u, 0x6C8E9CF5u,
                              0x85EBCA6Bu, 0xC2B2AE35u, 0x27D4EB2Fu, 0x165667B1u};
};

// Turns float samples (full scale +-1) into integers of `bits` (8, 16 or
// 24; 32 works without dither's vector path), rounded to the nearest step,
// with TPDF dither of +-1 step when dither is on, and clipped to the
// integer's range. Counts the clipped samples and keeps the largest
// magnitude seen before quantising. [any thread, one object per render]
class Quantiser {
public:
    Quantiser(int bits, bool dither) noexcept;

    // Interleaves two float channels, or takes the right one alone when
    // channels is 1, into frames of 16-bit words;
    // samples of fewer than 16 bits sit in the high bits, as libsndfile
    // expects 8-bit samples in shorts.
    void toShorts(const float* left, const float* right, int channels, std::size_t count, std::int16_t* out) noexcept;
    // Likewise into 32-bit words; 24-bit samples sit in the high 24 bits.
    void toInts(const float* left, const float* right, int channels, std::size_t count, std::int32_t* out) noexcept;
    // Already interleaved floats of any channel count.
    void interleavedToShorts(const float* frames, std::size_t samples, std::int16_t* out) noexcept;
    void interleavedToInts(const float* frames, std::size_t samples, std::int32_t* out) noexcept;

    // One sample as an integer of `bits`, in range, counted and measured.
    std::int32_t quantise(float sample) noexcept { return quantiseOne(sample); }

    std::int64_t clippedSamples() const noexcept { return clipped_; }
    float peak() const noexcept { return peak_; }

private:
    // The sample as an integer of `bits`, in range.
    std::int32_t quantiseOne(float sample) noexcept;

    int bits_;
    bool dither_;
    float scale_;
    float lowest_;
    float highest_;
    DitherNoise noise_;
    std::uint32_t scalarNoise_ = 0x1B873593u;
    std::int64_t clipped_ = 0;
    float peak_ = 0.0f;
};

// For float and lossy outputs: counts the samples beyond full scale (which
// a lossy encoder or any integer reader will clip) and keeps the peak.
// [any thread]
void measureFloats(const float* frames, std::size_t samples, std::int64_t& clipped, float& peak) noexcept;

}  // namespace qlumen::cli
