/*
 * Converts between interleaved file samples and the separate left and right float buffers of the
 * effect. The split functions scale integers to +-1.0, and Quantiser goes the other way: scale,
 * optional dither, count what clips, clamp, round, and shift into the high bits of the output
 * word. Vector loops take the bulk of a block and scalar loops finish the rest from the same
 * index. A Quantiser carries its noise state, clip count and peak from call to call, so the vector
 * lanes load the noise at the start and must write everything back through finish.
 */
#include "tools/qlumen/FileSampleConversion.h"

#include <algorithm>
#include <cmath>

#include "effect/WideVectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if QLUMEN_HAS_WIDE_BUILD
#include <immintrin.h>
#endif

namespace qlumen::cli {
namespace {

// Full scale is the negative end: -32768 becomes -1.0 and 32767 becomes about 0.99997.
constexpr float kShortScale = 1.0f / 32768.0f;
// The scaling is exact, but converting a 32-bit integer to float keeps only 24 significant bits:
// 2147483647 becomes 1.0. A 24-bit sample in the high bits of its word loses nothing.
constexpr float kIntScale = 1.0f / 2147483648.0f;

// Two 16-bit uniforms from one 32-bit draw, summed: a triangular value of
// +-1 step around zero.
inline float triangular(std::uint32_t draw) noexcept {
    // The sum of the halves runs from 0 to 131070, so the result stays just inside +-1. A draw of
    // 0 gives -65535/65536, 0xFFFFFFFF gives +65535/65536, and 0x80007FFF gives 0.
    return static_cast<float>(static_cast<std::int32_t>((draw >> 16) + (draw & 0xFFFFu)) - 65535) * (1.0f / 65536.0f);
}

// A sample of fewer bits than its word sits in the word's high bits.
inline std::int16_t shortWord(std::int32_t value, int shift) noexcept {
    // The shift is done unsigned so that negative values are well defined. For 12 bits the shift
    // is 4: -2048 becomes -32768 and 2047 becomes 32752.
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(value) << shift);
}
inline std::int32_t intWord(std::int32_t value, int shift) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << shift);
}

// The state must start non-zero: zero maps to itself, and every draw would then be the same.
inline std::uint32_t xorshift(std::uint32_t& state) noexcept {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

#if QLUMEN_HAS_WIDE_BUILD
// Eight stereo frames a step; the frames done. The conversion and the
// scaling by a power of two are exact, so any order gives the same floats.
QLUMEN_WIDE_TARGET std::size_t splitShortPairsWide(const std::int16_t* frames, std::size_t count, float* left,
                                                   float* right) noexcept {
    // Needs a processor with the wide instructions; splitShorts checks loadedBuild before calling.
    // The result is a multiple of eight, and the caller converts the remaining frames.
    const __m256 scale = _mm256_set1_ps(kShortScale);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + 2 * i));
        // (l0 r0 l1 r1 | l2 r2 l3 r3) and the same for frames 4 to 7.
        const __m256 first =
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(words))), scale);
        const __m256 second =
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(words, 1))), scale);
        // (l0 l1 l4 l5 | l2 l3 l6 l7), put in order by 64-bit halves.
        const __m256 lefts = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
        // Odd positions hold the right channel; the result has the same split order as lefts and
        // needs the same permutation.
        const __m256 rights = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
        _mm256_storeu_ps(left + i,
                         _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(lefts), _MM_SHUFFLE(3, 1, 2, 0))));
        _mm256_storeu_ps(right + i,
                         _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(rights), _MM_SHUFFLE(3, 1, 2, 0))));
    }
    return i;
}
#endif

}  // namespace

// --- Reading: interleaved integers into the effect's two inputs ---

void splitShorts(const std::int16_t* frames, int channels, std::size_t count, float* left, float* right) noexcept {
    // The loops share this index, each going on where the one before stopped. With 15 stereo
    // frames the wide loop does 8, the four-frame loop 4 and the scalar loop 3.
    std::size_t i = 0;
    if (channels == 2) {
#if QLUMEN_HAS_WIDE_BUILD
        if (loadedBuild() == VectorBuild::wide) i = splitShortPairsWide(frames, count, left, right);
#endif
#if defined(__SSE2__)
        const __m128 scale = _mm_set1_ps(kShortScale);
        for (; i + 4 <= count; i += 4) {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * i));
            // Pairing each word with itself puts it in the top half of a 32-bit lane; the
            // arithmetic shift then brings it down with its sign. This is sign extension with SSE2
            // alone.
            const __m128 first =
                _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16)), scale);
            const __m128 second =
                _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16)), scale);
            // first holds l0 r0 l1 r1 and second l2 r2 l3 r3, so the even positions are the lefts
            // and the odd ones the rights, already in order.
            _mm_storeu_ps(left + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(right + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
        }
#endif
        for (; i < count; ++i) {
            left[i] = static_cast<float>(frames[2 * i]) * kShortScale;
            right[i] = static_cast<float>(frames[2 * i + 1]) * kShortScale;
        }
    } else if (channels == 1) {
        for (; i < count; ++i)
            left[i] = right[i] = static_cast<float>(frames[i]) * kShortScale;
    } else {
        // With more than two channels the first two feed the effect and the others are skipped.
        const std::size_t stride = static_cast<std::size_t>(channels);
        for (; i < count; ++i) {
            left[i] = static_cast<float>(frames[i * stride]) * kShortScale;
            right[i] = static_cast<float>(frames[i * stride + 1]) * kShortScale;
        }
    }
}

// Takes the same channel choices as splitShorts: mono goes to both sides, and beyond stereo only
// the first two channels are used.
void splitInts(const std::int32_t* frames, int channels, std::size_t count, float* left, float* right) noexcept {
    std::size_t i = 0;
    if (channels == 2) {
#if defined(__SSE2__)
        const __m128 scale = _mm_set1_ps(kIntScale);
        for (; i + 4 <= count; i += 4) {
            const __m128 first =
                _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * i))), scale);
            // Four stereo frames are eight integers, so the second half starts four integers on.
            const __m128 second = _mm_mul_ps(
                _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * i + 4))), scale);
            _mm_storeu_ps(left + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(right + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
        }
#endif
        for (; i < count; ++i) {
            left[i] = static_cast<float>(frames[2 * i]) * kIntScale;
            right[i] = static_cast<float>(frames[2 * i + 1]) * kIntScale;
        }
    } else if (channels == 1) {
        for (; i < count; ++i)
            left[i] = right[i] = static_cast<float>(frames[i]) * kIntScale;
    } else {
        const std::size_t stride = static_cast<std::size_t>(channels);
        for (; i < count; ++i) {
            left[i] = static_cast<float>(frames[i * stride]) * kIntScale;
            right[i] = static_cast<float>(frames[i * stride + 1]) * kIntScale;
        }
    }
}

// Floats pass through unscaled and unclamped, so values beyond +-1.0 and NaN reach the outputs as
// they are.
void splitFloats(const float* frames, int channels, std::size_t count, float* left, float* right) noexcept {
    if (channels == 1) {
        std::copy_n(frames, count, left);
        std::copy_n(frames, count, right);
        return;
    }
    // Stereo is simply a stride of 2 here; mono had to leave above because it has no second sample
    // to read.
    const std::size_t stride = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < count; ++i) {
        left[i] = frames[i * stride];
        right[i] = frames[i * stride + 1];
    }
}

// --- Writing: the effect's floats into integers ---

Quantiser::Quantiser(int bits, bool dither) noexcept
    : bits_(bits),
      dither_(dither),
      scale_(std::ldexp(1.0f, bits - 1)),
      lowest_(-std::ldexp(1.0f, bits - 1)),
      highest_(static_cast<float>(std::ldexp(1.0, bits - 1) - 1.0)) {}

std::int32_t Quantiser::quantiseOne(float sample) noexcept {
    // The peak is that of the sample itself, before scaling, dither and clamping. A NaN leaves it
    // unchanged, since the comparison inside max is false.
    peak_ = std::max(peak_, std::fabs(sample));
    if (bits_ > 24) {
        // Beyond float's 24-bit mantissa: scale and round in double.
        const double top = std::ldexp(1.0, bits_ - 1) - 1.0;
        double scaled = static_cast<double>(sample) * (top + 1.0);
        if (dither_) scaled += triangular(xorshift(scalarNoise_));
        // The same limits as in the float path below, with top as the highest value and -top - 1
        // as the lowest.
        if (scaled >= top + 0.5 || scaled < -top - 1.5) ++clipped_;
        // NaN must be replaced before the conversion to an integer, which is undefined for it. The
        // clip count above does not include it.
        if (!(scaled == scaled)) scaled = -top - 1.0;
        return static_cast<std::int32_t>(std::nearbyint(std::clamp(scaled, -top - 1.0, top)));
    }
    float scaled = sample * scale_;
    if (dither_) scaled += triangular(xorshift(scalarNoise_));
    // Counted after dither and before the clamp hides it. The two tests differ because ties round
    // to even: at 16 bits 32767.5 would round to 32768, which does not fit, while -32768.5 rounds
    // to -32768, which does.
    if (scaled >= highest_ + 0.5f || scaled < lowest_ - 0.5f) ++clipped_;
    // NaN falls to the lowest value, as the vector path does.
    if (!(scaled == scaled)) scaled = lowest_;
    return static_cast<std::int32_t>(std::nearbyint(std::min(std::max(scaled, lowest_), highest_)));
}

namespace {

#if defined(__SSE2__)
// The vector form of Quantiser::quantiseOne for four samples of up to 24
// bits; the same rounding (to nearest, ties to even) and the same clipping.
struct QuantiseLanes {
    // clipAbove and clipBelow lie half a step outside highest and lowest, the same limits
    // quantiseOne tests. magnitude is a mask that clears the sign bit.
    __m128 scale, lowest, highest, clipAbove, clipBelow, magnitude;
    // Two independent generators, so that the steps for neighbouring vectors
    // do not wait on each other.
    __m128i state[2];
    bool dither;
    __m128 peak = _mm_setzero_ps();
    // One count per lane, added up in finish.
    __m128i clipped = _mm_setzero_si128();

    // The first four words of noise.lanes seed generator 0 and the next four generator 1. They are
    // copies: noise itself changes only in finish.
    QuantiseLanes(float scaleValue, float low, float high, bool ditherOn, const DitherNoise& noise) noexcept
        : scale(_mm_set1_ps(scaleValue)),
          lowest(_mm_set1_ps(low)),
          highest(_mm_set1_ps(high)),
          clipAbove(_mm_set1_ps(high + 0.5f)),
          clipBelow(_mm_set1_ps(low - 0.5f)),
          magnitude(_mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))),
          state{_mm_loadu_si128(reinterpret_cast<const __m128i*>(noise.lanes)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(noise.lanes + 4))},
          dither(ditherOn) {}

    // generator picks which of the two noise states this vector advances. The result is four
    // unshifted integers within lowest and highest.
    __m128i operator()(__m128 samples, int generator) noexcept {
        peak = _mm_max_ps(peak, _mm_and_ps(samples, magnitude));
        __m128 scaled = _mm_mul_ps(samples, scale);
        if (dither) {
            // A reference, so the advanced state stays for the next call; a copy would repeat the
            // same noise with every vector.
            __m128i& lanes = state[generator];
            lanes = _mm_xor_si128(lanes, _mm_slli_epi32(lanes, 13));
            lanes = _mm_xor_si128(lanes, _mm_srli_epi32(lanes, 17));
            lanes = _mm_xor_si128(lanes, _mm_slli_epi32(lanes, 5));
            const __m128i draw = lanes;
            // The arithmetic of triangular for four draws at once: high half plus low half, less
            // 65535.
            const __m128i sum =
                _mm_sub_epi32(_mm_add_epi32(_mm_srli_epi32(draw, 16), _mm_and_si128(draw, _mm_set1_epi32(0xFFFF))),
                              _mm_set1_epi32(65535));
            scaled = _mm_add_ps(scaled, _mm_mul_ps(_mm_cvtepi32_ps(sum), _mm_set1_ps(1.0f / 65536.0f)));
        }
        const __m128 outside = _mm_or_ps(_mm_cmpge_ps(scaled, clipAbove), _mm_cmplt_ps(scaled, clipBelow));
        // A true comparison is all ones, which is -1 as an integer, so subtracting it adds one to
        // that lane. NaN fails both comparisons and is not counted.
        clipped = _mm_sub_epi32(clipped, _mm_castps_si128(outside));
        // max(scaled, lowest) gives lowest for NaN.
        scaled = _mm_min_ps(_mm_max_ps(scaled, lowest), highest);
        return _mm_cvtps_epi32(scaled);
    }

    // Call once after the last vector. Without it the next block would start from the same noise
    // again, and this block's clip count and peak would be lost.
    void finish(DitherNoise& noise, std::int64_t& clippedTotal, float& peakTotal) noexcept {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(noise.lanes), state[0]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(noise.lanes + 4), state[1]);
        alignas(16) std::int32_t counts[4];
        alignas(16) float peaks[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(counts), clipped);
        _mm_store_ps(peaks, peak);
        for (int lane = 0; lane < 4; ++lane) {
            clippedTotal += counts[lane];
            peakTotal = std::max(peakTotal, peaks[lane]);
        }
    }
};
#endif

#if QLUMEN_HAS_WIDE_BUILD
// QuantiseLanes with both generators in one eight-lane register, generator
// 0 in the low half: one step of the eight lanes is one step of each, so
// every sample meets the same draw and the same arithmetic as there.
struct WideQuantiseLanes {
    // The same constants as in QuantiseLanes, over eight lanes.
    __m256 scale, lowest, highest, clipAbove, clipBelow, magnitude;
    __m256i state;
    bool dither;
    __m256 peak = _mm256_setzero_ps();
    __m256i clipped = _mm256_setzero_si256();

    // One load takes all eight noise words, which puts the words of generator 0 in the low half.
    QLUMEN_WIDE_TARGET WideQuantiseLanes(float scaleValue, float low, float high, bool ditherOn,
                                         const DitherNoise& noise) noexcept
        : scale(_mm256_set1_ps(scaleValue)),
          lowest(_mm256_set1_ps(low)),
          highest(_mm256_set1_ps(high)),
          clipAbove(_mm256_set1_ps(high + 0.5f)),
          clipBelow(_mm256_set1_ps(low - 0.5f)),
          magnitude(_mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))),
          state(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(noise.lanes))),
          dither(ditherOn) {}

    // Four samples for generator 0 in the low half, four for 1 in the high.
    QLUMEN_INLINE QLUMEN_WIDE_TARGET __m256i operator()(__m256 samples) noexcept {
        // From here on the steps are those of QuantiseLanes::operator(). A change to one must be
        // made in the other, or the output would depend on the processor.
        peak = _mm256_max_ps(peak, _mm256_and_ps(samples, magnitude));
        __m256 scaled = _mm256_mul_ps(samples, scale);
        if (dither) {
            state = _mm256_xor_si256(state, _mm256_slli_epi32(state, 13));
            state = _mm256_xor_si256(state, _mm256_srli_epi32(state, 17));
            state = _mm256_xor_si256(state, _mm256_slli_epi32(state, 5));
            const __m256i sum = _mm256_sub_epi32(
                _mm256_add_epi32(_mm256_srli_epi32(state, 16), _mm256_and_si256(state, _mm256_set1_epi32(0xFFFF))),
                _mm256_set1_epi32(65535));
            scaled = _mm256_add_ps(scaled, _mm256_mul_ps(_mm256_cvtepi32_ps(sum), _mm256_set1_ps(1.0f / 65536.0f)));
        }
        const __m256 outside =
            _mm256_or_ps(_mm256_cmp_ps(scaled, clipAbove, _CMP_GE_OQ), _mm256_cmp_ps(scaled, clipBelow, _CMP_LT_OQ));
        // Each true lane is -1, so this adds one where the sample clipped.
        clipped = _mm256_sub_epi32(clipped, _mm256_castps_si256(outside));
        // max(scaled, lowest) gives lowest for NaN, as in QuantiseLanes.
        scaled = _mm256_min_ps(_mm256_max_ps(scaled, lowest), highest);
        return _mm256_cvtps_epi32(scaled);
    }

    QLUMEN_WIDE_TARGET void finish(DitherNoise& noise, std::int64_t& clippedTotal, float& peakTotal) noexcept {
        // Writes the words back in the order QuantiseLanes uses, so either form can continue from
        // the other's state.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(noise.lanes), state);
        alignas(32) std::int32_t counts[8];
        alignas(32) float peaks[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(counts), clipped);
        _mm256_store_ps(peaks, peak);
        for (int lane = 0; lane < 8; ++lane) {
            clippedTotal += counts[lane];
            peakTotal = std::max(peakTotal, peaks[lane]);
        }
    }
};

// The vector part of Quantiser::toShorts in the wide build; the frames it
// did. Stereo takes four frames per step, mono eight samples, as there. The
// lanes are this function's own, so that they stay in registers beside the
// stores.
QLUMEN_WIDE_TARGET std::size_t toShortsWide(float scale, float lowest, float highest, bool dither, DitherNoise& noise,
                                            std::int64_t& clipped, float& peak, const float* left, const float* right,
                                            int channels, std::size_t count, int shift, std::int16_t* out) noexcept {
    // The lanes start from the caller's noise; clipped and peak are only touched by finish at the
    // end.
    WideQuantiseLanes lanes(scale, lowest, highest, dither, noise);
    const __m128i shiftCount = _mm_cvtsi32_si128(shift);
    std::size_t i = 0;
    if (channels == 2) {
        for (; i + 4 <= count; i += 4) {
            // Left goes to the low half and right to the high half, so left meets generator 0 and
            // right generator 1, as in the narrower loop.
            const __m256 samples =
                _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(left + i)), _mm_loadu_ps(right + i), 1);
            const __m256i words = lanes(samples);
            const __m128i l = _mm256_castsi256_si128(words);
            const __m128i r = _mm256_extracti128_si256(words, 1);
            // Interleaves to l0 r0 l1 r1, with l2 r2 l3 r3 in second. The shift works on 32-bit
            // lanes, so the sign survives until the words are packed.
            const __m128i first = _mm_sll_epi32(_mm_unpacklo_epi32(l, r), shiftCount);
            const __m128i second = _mm_sll_epi32(_mm_unpackhi_epi32(l, r), shiftCount);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(first, second));
        }
    } else {
        // Mono output is taken from right alone; left is not read.
        for (; i + 8 <= count; i += 8) {
            const __m256i words = _mm256_sll_epi32(lanes(_mm256_loadu_ps(right + i)), shiftCount);
            // The pack saturates, but it changes nothing here: the values were clamped to their
            // bit depth, and after the shift they still fit 16 bits.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_packs_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
        }
    }
    lanes.finish(noise, clipped, peak);
    return i;
}
#endif

}  // namespace

void Quantiser::toShorts(const float* left, const float* right, int channels, std::size_t count,
                         std::int16_t* out) noexcept {
    // Zero for 16 bits, 4 for 12 bits. More than 16 bits would make it negative, so bits_ must not
    // exceed 16 here.
    const int shift = 16 - bits_;
    std::size_t i = 0;
    // The wide loop leaves less than one step of the narrower loop, which has the same step sizes,
    // so setting up its lanes again would gain nothing.
    bool vectorised = false;
#if QLUMEN_HAS_WIDE_BUILD
    if (bits_ <= 16 && count >= 4 && loadedBuild() == VectorBuild::wide) {
        i = toShortsWide(scale_, lowest_, highest_, dither_, noise_, clipped_, peak_, left, right, channels, count,
                         shift, out);
        vectorised = true;
    }
#endif
#if defined(__SSE2__)
    if (bits_ <= 16 && count >= 4 && !vectorised) {
        QuantiseLanes lanes(scale_, lowest_, highest_, dither_, noise_);
        const __m128i shiftCount = _mm_cvtsi32_si128(shift);
        if (channels == 2) {
            for (; i + 4 <= count; i += 4) {
                // One generator per channel, so the two sides get different noise.
                const __m128i l = lanes(_mm_loadu_ps(left + i), 0);
                const __m128i r = lanes(_mm_loadu_ps(right + i), 1);
                const __m128i first = _mm_sll_epi32(_mm_unpacklo_epi32(l, r), shiftCount);
                const __m128i second = _mm_sll_epi32(_mm_unpackhi_epi32(l, r), shiftCount);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(first, second));
            }
        } else {
            for (; i + 8 <= count; i += 8) {
                // Both generators serve the one channel in turn, four samples each.
                const __m128i first = _mm_sll_epi32(lanes(_mm_loadu_ps(right + i), 0), shiftCount);
                const __m128i second = _mm_sll_epi32(lanes(_mm_loadu_ps(right + i + 4), 1), shiftCount);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(first, second));
            }
        }
        lanes.finish(noise_, clipped_, peak_);
    }
#endif
    // Finishes up to three stereo frames or seven mono samples, or the whole block when no vector
    // loop ran. Without dither the integers match the vector loops; with it they draw from
    // scalarNoise_, so where a block is cut affects the noise.
    for (; i < count; ++i) {
        if (channels == 2) {
            out[2 * i] = shortWord(quantiseOne(left[i]), shift);
            out[2 * i + 1] = shortWord(quantiseOne(right[i]), shift);
        } else {
            out[i] = shortWord(quantiseOne(right[i]), shift);
        }
    }
}

// Works like toShorts with 32-bit words, so no packing is needed. There is no wide form here.
void Quantiser::toInts(const float* left, const float* right, int channels, std::size_t count,
                       std::int32_t* out) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    // The lanes calculate in float, whose mantissa has 24 bits; deeper samples all go through the
    // double path of quantiseOne.
    if (bits_ <= 24 && count >= 4) {
        QuantiseLanes lanes(scale_, lowest_, highest_, dither_, noise_);
        // At 24 bits the shift is 8, which takes -8388608 to -2147483648, the lowest 32-bit value.
        const __m128i shiftCount = _mm_cvtsi32_si128(32 - bits_);
        if (channels == 2) {
            for (; i + 4 <= count; i += 4) {
                const __m128i l = lanes(_mm_loadu_ps(left + i), 0);
                const __m128i r = lanes(_mm_loadu_ps(right + i), 1);
                // Four frames make eight output words: the first store writes l0 r0 l1 r1, the
                // second l2 r2 l3 r3.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                                 _mm_sll_epi32(_mm_unpacklo_epi32(l, r), shiftCount));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 4),
                                 _mm_sll_epi32(_mm_unpackhi_epi32(l, r), shiftCount));
            }
        } else {
            // The generator alternates with each vector: i = 0 uses 0, i = 4 uses 1, i = 8 uses 0
            // again.
            for (; i + 4 <= count; i += 4)
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(out + i),
                    _mm_sll_epi32(lanes(_mm_loadu_ps(right + i), static_cast<int>(i / 4 % 2)), shiftCount));
        }
        lanes.finish(noise_, clipped_, peak_);
    }
#endif
    const int shift = 32 - bits_;
    // As in toShorts, the rest draws from scalarNoise_, and a single channel comes from right.
    for (; i < count; ++i) {
        if (channels == 2) {
            out[2 * i] = intWord(quantiseOne(left[i]), shift);
            out[2 * i + 1] = intWord(quantiseOne(right[i]), shift);
        } else {
            out[i] = intWord(quantiseOne(right[i]), shift);
        }
    }
}

// samples counts single values, not frames, so any number of channels works: 100 frames of 6
// channels are 600. Each goes through quantiseOne, which updates the same clip count and peak as
// the vector loops.
void Quantiser::interleavedToShorts(const float* frames, std::size_t samples, std::int16_t* out) noexcept {
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = shortWord(quantiseOne(frames[i]), 16 - bits_);
}

// As interleavedToShorts, with the value in the high bits of a 32-bit word.
void Quantiser::interleavedToInts(const float* frames, std::size_t samples, std::int32_t* out) noexcept {
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = intWord(quantiseOne(frames[i]), 32 - bits_);
}

// For samples that stay float: nothing is changed, only measured. Both results add to what the
// caller passes in, so one pair can run over many blocks.
void measureFloats(const float* frames, std::size_t samples, std::int64_t& clipped, float& peak) noexcept {
    float largest = peak;
    std::int64_t beyond = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const float magnitude = std::fabs(frames[i]);
        largest = std::max(largest, magnitude);
        // Exactly 1.0 is not counted, unlike in Quantiser, where +1.0 has no integer of its own.
        // NaN is neither counted nor taken as the peak; infinity is both.
        beyond += magnitude > 1.0f ? 1 : 0;
    }
    peak = largest;
    clipped += beyond;
}

}  // namespace qlumen::cli
