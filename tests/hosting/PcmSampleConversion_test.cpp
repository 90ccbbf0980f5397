// The conversion kernels with known samples and floats, and exhaustive
// round trips for every layout.
#include "hosting/PcmSampleConversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace qlumen {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sample bytes stand in memory order, low byte first, so {0x00, 0x80} is the 16-bit value 0x8000,
// or -32768. A layout is written as container bits, then valid bits.
struct ReadCase {
    PcmLayout layout;
    Bytes sample;
    float expected;
};

class ReadSample : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadSample, GivesTheExpectedFloat) {
    const ReadCase& c = GetParam();
    // Compared for exact equality, with no tolerance: the expected values are ±1, 0 and negative
    // powers of two, which a float holds exactly.
    EXPECT_EQ(pcmSampleToFloat(c.sample.data(), c.layout), c.expected);
}

// The two signs scale differently: 16-bit 0xFFFF is -1 and gives -1/32768, while 0x7FFF gives 1.0.
// Eight-bit samples are unsigned around 128: 0x40 is 64 - 128 = -64, and -64/128 = -0.5. With 16
// valid bits in 24, {0x77, 0x00, 0xC0} loses its low byte, leaving 0xC000 = -16384, again -0.5.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ReadSample,
    ::testing::Values(
        // Full scale on both sides reaches exactly ±1.0.
        ReadCase{{16, 16}, {0x00, 0x80}, -1.0f}, ReadCase{{16, 16}, {0xFF, 0x7F}, 1.0f},
        ReadCase{{16, 16}, {0x00, 0x00}, 0.0f}, ReadCase{{16, 16}, {0xFF, 0xFF}, static_cast<float>(-1.0 / 32768.0)},
        ReadCase{{8, 8}, {0x00}, -1.0f}, ReadCase{{8, 8}, {0xFF}, 1.0f}, ReadCase{{8, 8}, {0x80}, 0.0f},
        ReadCase{{8, 8}, {0x40}, -0.5f}, ReadCase{{24, 24}, {0xFF, 0xFF, 0x7F}, 1.0f},
        ReadCase{{24, 24}, {0x00, 0x00, 0x80}, -1.0f}, ReadCase{{24, 24}, {0x00, 0x00, 0xC0}, -0.5f},
        // Bits below the valid ones are ignored.
        ReadCase{{24, 20}, {0xFF, 0xFF, 0x7F}, 1.0f}, ReadCase{{24, 20}, {0xF0, 0xFF, 0x7F}, 1.0f},
        ReadCase{{24, 20}, {0x0F, 0x00, 0x80}, -1.0f}, ReadCase{{24, 16}, {0xAB, 0xFF, 0x7F}, 1.0f},
        ReadCase{{24, 16}, {0x77, 0x00, 0xC0}, -0.5f}, ReadCase{{32, 32}, {0xFF, 0xFF, 0xFF, 0x7F}, 1.0f},
        ReadCase{{32, 32}, {0x00, 0x00, 0x00, 0x80}, -1.0f}, ReadCase{{32, 24}, {0xFF, 0xFF, 0xFF, 0x7F}, 1.0f},
        ReadCase{{32, 24}, {0x12, 0x00, 0x00, 0x80}, -1.0f}, ReadCase{{32, 20}, {0xFF, 0x0F, 0x00, 0xC0}, -0.5f},
        ReadCase{{32, 16}, {0xFF, 0xFF, 0xFF, 0x7F}, 1.0f}));

struct WriteCase {
    float y;
    PcmLayout layout;
    Bytes expected;
};

class WriteSample : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteSample, ClampsAndConverts) {
    const WriteCase& c = GetParam();
    // The buffer is as large as the expected bytes, so a row must list its whole container. The
    // 0xEE filling shows up any byte the kernel fails to write, zeros below the valid bits
    // included.
    Bytes written(c.expected.size(), 0xEE);
    // Clamping comes first, so the conversion sees values from -1 to 1. The NaN rows expect
    // negative full scale, which means clampSample has to turn NaN into -1.
    floatToPcmSample(clampSample(c.y), written.data(), c.layout);
    EXPECT_EQ(written, c.expected);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kThird = -1.0f / 3.0f;

// For 8 bits, 0.5 × 127 = 63.5 truncates to 63, and 63 + 128 = 191 = 0xBF. For 1.0 with 20 valid
// bits in 24, 0x7FFFF moves up four bits to 0x7FFFF0. The -1/3 row shows that 16 bits truncate
// toward zero: rounding down would give -10923.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WriteSample,
    ::testing::Values(
        // Out of range and NaN.
        WriteCase{1.5f, {16, 16}, {0xFF, 0x7F}}, WriteCase{-1.5f, {16, 16}, {0x00, 0x80}},
        WriteCase{kNaN, {16, 16}, {0x00, 0x80}}, WriteCase{1.5f, {8, 8}, {0xFF}}, WriteCase{-1.5f, {8, 8}, {0x00}},
        WriteCase{kNaN, {8, 8}, {0x00}}, WriteCase{kNaN, {24, 24}, {0x00, 0x00, 0x80}},
        WriteCase{std::numeric_limits<float>::infinity(), {32, 32}, {0xFF, 0xFF, 0xFF, 0x7F}},
        WriteCase{-1.0f, {32, 32}, {0x00, 0x00, 0x00, 0x80}},
        // Valid bits go back to the top of the container, zeros below.
        WriteCase{1.0f, {24, 24}, {0xFF, 0xFF, 0x7F}}, WriteCase{1.0f, {24, 20}, {0xF0, 0xFF, 0x7F}},
        WriteCase{1.0f, {24, 16}, {0x00, 0xFF, 0x7F}}, WriteCase{1.0f, {32, 24}, {0x00, 0xFF, 0xFF, 0x7F}},
        WriteCase{-1.0f, {32, 20}, {0x00, 0x00, 0x00, 0x80}}, WriteCase{1.0f, {32, 16}, {0x00, 0x00, 0xFF, 0x7F}},
        // 8 and 16 bits truncate, 24 and 32 bits round half away from zero:
        // 0.5 × 32767 = 16383.5 and 0.5 × (2^23 − 1) = 4194303.5.
        WriteCase{0.5f, {16, 16}, {0xFF, 0x3F}}, WriteCase{0.5f, {24, 24}, {0x00, 0x00, 0x40}},
        WriteCase{0.5f, {8, 8}, {0xBF}},
        // −1/3: 16 bits −10922.67 → −10922; 24 bits −2796202.75 → −2796203.
        WriteCase{kThird, {16, 16}, {0x56, 0xD5}}, WriteCase{kThird, {24, 24}, {0x55, 0x55, 0xD5}}));

// Every value of a layout read and written back.
struct RoundTrip {
    PcmLayout layout;
    bool exact;  // all values come back unchanged
};

// Packs the signed value x into a container, reads it as a float, clamps it, writes it again and
// returns the decoded result minus x. Zero means an exact return and -1 a value lowered by one
// step. For 8 bits, x is the distance from 128, not the stored byte.
std::int64_t roundTripError(PcmLayout layout, std::int64_t x) {
    const unsigned bytes = layout.containerBits / 8;
    const unsigned shift = layout.containerBits - layout.validBits;
    std::uint8_t in[4] = {};
    std::uint8_t out[4] = {};
    // Going through unsigned keeps the bit pattern of negative values while they move to the top
    // of the container. With 20 valid bits in 24, x = -1 becomes 0xFFFFFFF0, and the three bytes
    // stored are F0 FF FF.
    const std::uint32_t container =
        layout.containerBits == 8 ? static_cast<std::uint32_t>(x + 128) : static_cast<std::uint32_t>(x) << shift;
    for (unsigned b = 0; b < bytes; ++b)
        in[b] = static_cast<std::uint8_t>(container >> (8 * b));
    floatToPcmSample(clampSample(pcmSampleToFloat(in, layout)), out, layout);
    std::uint32_t back = 0;
    for (unsigned b = 0; b < bytes; ++b)
        back |= static_cast<std::uint32_t>(out[b]) << (8 * b);
    std::int64_t backValue;
    if (layout.containerBits == 8) {
        backValue = static_cast<std::int64_t>(back) - 128;
    } else {
        // Sign-extend the container, then drop the bits below the valid ones.
        const int spare = 32 - static_cast<int>(layout.containerBits);
        // Moving the container's sign bit up to bit 31 and back extends it. For 24 bits, 0xC00000
        // becomes 0xC0000000 and then 0xFFC00000, a negative number.
        const auto full = static_cast<std::int32_t>(back << spare) >> spare;
        // Dirty padding bits would vanish in the shift below, so they are reported as a huge error
        // instead. When all container bits are valid, the mask is zero and this cannot trigger.
        if ((back & ((1u << shift) - 1u)) != 0) return std::numeric_limits<std::int64_t>::max();  // not zeroed
        backValue = full >> shift;
    }
    return backValue - x;
}

// The container, not the number of valid bits, decides the rounding: 16 valid bits in 24 or 32
// come back exactly, while plain 16-bit samples truncate and may not.
TEST(RoundTrip, SamplesWithAtMost24ValidBitsComeBackExactly) {
    for (const PcmLayout layout : {PcmLayout{24, 24}, PcmLayout{24, 20}, PcmLayout{24, 16}, PcmLayout{32, 24},
                                   PcmLayout{32, 20}, PcmLayout{32, 16}}) {
        const std::int64_t half = std::int64_t{1} << (layout.validBits - 1);
        // Failures are counted and checked once per layout, since 24 valid bits mean 16777216
        // values and a broken kernel could otherwise print a message for each.
        std::int64_t failures = 0;
        for (std::int64_t x = -half; x < half; ++x) {
            if (roundTripError(layout, x) != 0) ++failures;
        }
        EXPECT_EQ(failures, 0) << layout.containerBits << "/" << layout.validBits;
    }
}

// Negative samples scale by a power of two, which a float takes without loss. Positive ones scale
// by 127 or 32767, so the float may land just under the whole number and truncation then drops one
// step.
TEST(RoundTrip, EightAndSixteenBitsKeepNegativesAndFullScaleButTruncatePositives) {
    for (const PcmLayout layout : {PcmLayout{8, 8}, PcmLayout{16, 16}}) {
        const std::int64_t half = std::int64_t{1} << (layout.validBits - 1);
        std::int64_t lowered = 0;
        for (std::int64_t x = -half; x < half; ++x) {
            const std::int64_t error = roundTripError(layout, x);
            if (x <= 0 || x == half - 1) {
                EXPECT_EQ(error, 0) << x;
            } else {
                EXPECT_TRUE(error == 0 || error == -1) << x;
                lowered += error != 0 ? 1 : 0;
            }
        }
        // Guards the truncation itself: if these layouts began to round, the errors above could
        // all be zero and only this check and the two cases below would notice.
        EXPECT_GT(lowered, 0) << "truncation should lower some positive samples";
    }
    // The documented cases: a 16-bit 1 comes back as 0, an 8-bit 129 as 128.
    EXPECT_EQ(roundTripError(PcmLayout{16, 16}, 1), -1);
    EXPECT_EQ(roundTripError(PcmLayout{8, 8}, 1), -1);
}

// A float has 24 significant bits, so between 2^30 and 2^31 neighbouring values lie 128 apart,
// which is the tolerance here. The two ends map to -1.0 and 1.0 and must be exact.
TEST(RoundTrip, ThirtyTwoValidBitsStayWithinFloatPrecision) {
    const PcmLayout layout{32, 32};
    EXPECT_EQ(roundTripError(layout, INT32_MIN), 0);
    EXPECT_EQ(roundTripError(layout, INT32_MAX), 0);
    // The 64-bit counter can step past INT32_MAX without overflow. The odd step of 458647 varies
    // the low bits and visits about 9400 values instead of 2^32.
    for (std::int64_t x = INT32_MIN; x <= INT32_MAX; x += 65521 * 7) {
        EXPECT_LE(std::llabs(roundTripError(layout, x)), 128) << x;
    }
}

// --- Frames ------------------------------------------------------------------

TEST(Frames, StereoReadsLeftFirstAndWritesBothChannels) {
    // A shape gives the channel count, the bytes per frame and the layout: two channels of two
    // bytes make four.
    const FrameShape shape{2, 4, {16, 16}};
    const Bytes source = {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0xC0};
    float left[2] = {};
    float right[2] = {};
    readFrames(source.data(), 2, shape, left, right);
    EXPECT_EQ(left[0], -1.0f);
    EXPECT_EQ(right[0], 1.0f);
    EXPECT_EQ(left[1], 0.0f);
    EXPECT_EQ(right[1], -0.5f);

    float outLeft[2] = {2.0f, -0.5f};
    float outRight[2] = {kNaN, 0.0f};
    Bytes destination(8, 0xEE);
    writeFrames(outLeft, outRight, 2, shape, destination.data());
    EXPECT_EQ(destination, (Bytes{0xFF, 0x7F, 0x00, 0x80, 0x00, 0xC0, 0x00, 0x00}));
    // The clamped values are stored back.
    EXPECT_EQ(outLeft[0], 1.0f);
    EXPECT_EQ(outRight[0], -1.0f);
}

TEST(Frames, MonoFeedsBothInputsAndTakesTheRightOutput) {
    const FrameShape shape{1, 3, {24, 24}};
    const Bytes source = {0x00, 0x00, 0xC0, 0xFF, 0xFF, 0x7F};
    float left[2] = {};
    float right[2] = {};
    readFrames(source.data(), 2, shape, left, right);
    EXPECT_EQ(left[0], -0.5f);
    EXPECT_EQ(right[0], -0.5f);
    EXPECT_EQ(left[1], 1.0f);
    EXPECT_EQ(right[1], 1.0f);

    // The left values differ from the right ones, so writing the left channel or a mix of both
    // would change the bytes.
    float outLeft[2] = {0.9f, 0.9f};
    float outRight[2] = {-1.0f, 1.0f};
    Bytes destination(6, 0xEE);
    writeFrames(outLeft, outRight, 2, shape, destination.data());
    EXPECT_EQ(destination, (Bytes{0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}));
}

TEST(Frames, ChannelsBeyondTheFirstTwoAreNeitherReadNorWritten) {
    // Six channels of 32-bit samples, 24 valid bits.
    const FrameShape shape{6, 24, {32, 24}};
    Bytes source(48);
    // Seven is odd, so the 48 bytes all differ and a sample read from a wrong offset gives itself
    // away.
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i * 7 + 1);
    float left[2] = {};
    float right[2] = {};
    readFrames(source.data(), 2, shape, left, right);
    // The second frame is the one that tests the stride: it starts at byte 24, and its right
    // sample follows four bytes later.
    EXPECT_EQ(left[1], pcmSampleToFloat(source.data() + 24, shape.layout));
    EXPECT_EQ(right[1], pcmSampleToFloat(source.data() + 28, shape.layout));

    // Starting from a copy of the source lets the loop below detect any write to channels three to
    // six, bytes 8 to 23 of each frame, even one that only clears them.
    Bytes destination = source;
    float outLeft[2] = {1.0f, -1.0f};
    float outRight[2] = {-1.0f, 1.0f};
    writeFrames(outLeft, outRight, 2, shape, destination.data());
    for (std::size_t frame = 0; frame < 2; ++frame) {
        for (std::size_t byte = 8; byte < 24; ++byte) {
            EXPECT_EQ(destination[frame * 24 + byte], source[frame * 24 + byte]) << frame << ":" << byte;
        }
    }
    EXPECT_EQ(Bytes(destination.begin(), destination.begin() + 8),
              (Bytes{0x00, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80}));
}

TEST(Layouts, OnlyTheStreamableCombinationsAreSupported) {
    const std::array<PcmLayout, 9> supported = {
        {{8, 8}, {16, 16}, {24, 16}, {24, 20}, {24, 24}, {32, 16}, {32, 20}, {32, 24}, {32, 32}}};
    for (const PcmLayout layout : supported) {
        EXPECT_TRUE(isSupportedLayout(layout)) << layout.containerBits << "/" << layout.validBits;
    }
    // Rejected are unlisted valid-bit counts, more valid bits than the container holds (24/32), a
    // container that is not whole bytes (12/12) and an empty layout.
    for (const PcmLayout layout : {PcmLayout{8, 4}, PcmLayout{16, 12}, PcmLayout{24, 18}, PcmLayout{24, 32},
                                   PcmLayout{32, 8}, PcmLayout{12, 12}, PcmLayout{0, 0}}) {
        EXPECT_FALSE(isSupportedLayout(layout)) << layout.containerBits << "/" << layout.validBits;
    }
}

}  // namespace
}  // namespace qlumen
