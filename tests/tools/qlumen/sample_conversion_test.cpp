// The render's conversions between sound-file words and the effect's
// floats: the vector paths against the plain arithmetic, and a chunk
// converted in several calls against one call, which the render relies on
// when it carries a chunk through in pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/qlumen/FileSampleConversion.h"

namespace qlumen::cli {
namespace {

// Deterministic samples up to 1.2 in magnitude, so that some clip.
std::vector<float> samples(std::size_t count, std::uint32_t seed) {
    std::vector<float> values(count);
    for (float& value : values) {
        seed = seed * 1664525u + 1013904223u;
        value = (static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f) * 1.2f;
    }
    return values;
}

// Frame counts that cover the eight-frame and four-frame vector steps and
// every length of the scalar tail.
constexpr std::size_t kCounts[] = {0, 1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 32, 37, 1003};

TEST(SplitShorts, GivesEachChannelItsSamplesScaled) {
    for (int channels : {1, 2, 3}) {
        for (std::size_t count : kCounts) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << count << " frames");
            std::vector<std::int16_t> frames(count * static_cast<std::size_t>(channels));
            for (std::size_t i = 0; i < frames.size(); ++i)
                frames[i] = static_cast<std::int16_t>(static_cast<int>(i * 7919 % 65536) - 32768);
            std::vector<float> left(count + 1, -9.0f), right(count + 1, -9.0f);
            splitShorts(frames.data(), channels, count, left.data(), right.data());
            const std::size_t stride = static_cast<std::size_t>(channels);
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t second = channels == 1 ? i : i * stride + 1;
                ASSERT_EQ(left[i], static_cast<float>(frames[i * stride]) / 32768.0f) << "frame " << i;
                ASSERT_EQ(right[i], static_cast<float>(frames[second]) / 32768.0f) << "frame " << i;
            }
            EXPECT_EQ(left[count], -9.0f);  // nothing written past the frames
            EXPECT_EQ(right[count], -9.0f);
        }
    }
}

// Without dither every path rounds to the nearest step, ties to even, and
// clips to the integer's range, frame for frame and channel for channel.
TEST(Quantiser, UnditheredShortsAreTheRoundedSamplesInterleaved) {
    for (int channels : {1, 2}) {
        for (std::size_t count : kCounts) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << count << " frames");
            const std::vector<float> left = samples(count, 1), right = samples(count, 2);
            std::vector<std::int16_t> words(count * static_cast<std::size_t>(channels) + 1, 12345);
            Quantiser quantiser(16, false);
            quantiser.toShorts(left.data(), right.data(), channels, count, words.data());
            std::int64_t clipped = 0;
            auto expected = [&clipped](float sample) {
                const float scaled = sample * 32768.0f;
                if (scaled >= 32767.5f || scaled < -32768.5f) ++clipped;
                return static_cast<std::int16_t>(std::nearbyint(std::fmin(std::fmax(scaled, -32768.0f), 32767.0f)));
            };
            for (std::size_t i = 0; i < count; ++i) {
                if (channels == 2) {
                    ASSERT_EQ(words[2 * i], expected(left[i])) << "frame " << i;
                    ASSERT_EQ(words[2 * i + 1], expected(right[i])) << "frame " << i;
                } else {
                    ASSERT_EQ(words[i], expected(right[i])) << "frame " << i;
                }
            }
            EXPECT_EQ(words.back(), 12345);
            EXPECT_EQ(quantiser.clippedSamples(), clipped);
        }
    }
}

struct SplitCase {
    int bits;
    int channels;
    bool dither;
};

// A run of calls, each but the last a multiple of eight frames, gives the
// words, the clip count and the peak of one call over all the frames.
TEST(Quantiser, CallsOfWholeEightFrameStepsMatchOneCall) {
    const SplitCase cases[] = {{16, 2, true}, {16, 1, true},  {8, 2, true},   {8, 1, true},  {24, 2, true},
                               {24, 1, true}, {16, 2, false}, {24, 1, false}, {32, 2, false}};
    constexpr std::size_t kFrames = 1003;
    const std::vector<std::size_t> calls = {8, 64, 16, 136, 8, 400};  // then the rest, 371 frames
    const std::vector<float> left = samples(kFrames, 3), right = samples(kFrames, 4);
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.channels << " channels, dither " << c.dither);
        const std::size_t words = kFrames * static_cast<std::size_t>(c.channels);
        Quantiser whole(c.bits, c.dither), pieces(c.bits, c.dither);
        std::vector<std::int16_t> shortsWhole(words), shortsPieces(words);
        std::vector<std::int32_t> intsWhole(words), intsPieces(words);
        auto convert = [&](Quantiser& quantiser, std::size_t from, std::size_t count, std::int16_t* shorts,
                           std::int32_t* ints) {
            const std::size_t at = from * static_cast<std::size_t>(c.channels);
            if (c.bits <= 16)
                quantiser.toShorts(left.data() + from, right.data() + from, c.channels, count, shorts + at);
            else
                quantiser.toInts(left.data() + from, right.data() + from, c.channels, count, ints + at);
        };
        convert(whole, 0, kFrames, shortsWhole.data(), intsWhole.data());
        std::size_t from = 0;
        for (std::size_t count : calls) {
            convert(pieces, from, count, shortsPieces.data(), intsPieces.data());
            from += count;
        }
        convert(pieces, from, kFrames - from, shortsPieces.data(), intsPieces.data());
        EXPECT_EQ(shortsPieces, shortsWhole);
        EXPECT_EQ(intsPieces, intsWhole);
        EXPECT_EQ(pieces.clippedSamples(), whole.clippedSamples());
        EXPECT_GT(whole.clippedSamples(), 0);
        EXPECT_EQ(pieces.peak(), whole.peak());
    }
}

}  // namespace
}  // namespace qlumen::cli
