// Time lengths of output blocks: MulDiv's rounding, without its 32-bit limits.
#include "hosting/StreamTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qlumen {
namespace {

struct TimeCase {
    std::uint32_t bytes;
    std::uint32_t bytesPerSecond;
    std::int64_t length;
};

// Exact quotients, halves (rounded up), just below and above halves, and
// the ends of the ranges.
constexpr TimeCase kFitting[] = {
    {0, 176400, 0},         {17640, 176400, 1000000},
    {8820, 176400, 500000}, {4004, 48000 * 6, 139028},  // 139027.78
    {1, 20000000, 1},                                   // 0.5: half away from zero
    {1, 20000001, 0},                                   // just below a half
    {3, 40000000, 1},                                   // 0.75
    {1, 30000000, 0},                                   // 0.333
    {214, 10000000, 214},   {7, 3, 23333333},
    {2, 3, 6666667},        {1, 1, 10000000},
    {214, 1, 2140000000},   {0xFFFFFFFFu, 0xFFFFFFFFu, 10000000},
    {1000, 0xFFFFFFFFu, 2},  // 2.328
};

// Where MulDiv answers −1 (or a negative time): products beyond 2^31, or a
// divisor or byte count beyond 2^31 − 1.
constexpr TimeCase kBeyondMulDiv[] = {
    {40u << 20, 176400, 2377723356},      // 40 MB of 44.1 kHz 16-bit stereo
    {8000u * 225, 8000, 2250000000},      // 225 s of 8 kHz 8-bit mono
    {1640u * 100, 1310000u * 1640, 763},  // 820 channels at 1.31 MHz: 763.36
    {0xFFFFFFFFu, 1, 42949672950000000},  // the largest product
    {0xFFFFFFFFu, 3, 14316557650000000},
};

TEST(BlockTimeLength, RoundsHalvesAwayFromZeroInSixtyFourBits) {
    for (const auto table : {std::span<const TimeCase>(kFitting), std::span<const TimeCase>(kBeyondMulDiv)}) {
        for (const TimeCase& c : table) {
            EXPECT_EQ(blockTimeLength(c.bytes, c.bytesPerSecond), c.length) << c.bytes << " / " << c.bytesPerSecond;
        }
    }
    EXPECT_EQ(blockTimeLength(17640, 0), 0) << "no rate, no time";
}

#ifdef _WIN32
int mulDivTime(std::uint32_t bytes, std::uint32_t bytesPerSecond) {
    return MulDiv(static_cast<int>(bytes), 10000000, static_cast<int>(bytesPerSecond));
}

TEST(BlockTimeLength, EqualsMulDivWhereverMulDivFits) {
    for (const TimeCase& c : kFitting) {
        if (c.bytesPerSecond > 0x7FFFFFFFu || c.bytes > 0x7FFFFFFFu) continue;
        EXPECT_EQ(mulDivTime(c.bytes, c.bytesPerSecond), c.length) << c.bytes << " / " << c.bytesPerSecond;
    }
    // A sweep across the rounding boundaries of common byte rates.
    for (const std::uint32_t rate : {8000u, 11025u * 2, 44100u * 4, 48000u * 6, 96000u * 8, 192000u * 24}) {
        for (std::uint32_t bytes = 0; bytes < 200000; bytes += 37) {
            ASSERT_EQ(blockTimeLength(bytes, rate), mulDivTime(bytes, rate)) << bytes << " / " << rate;
        }
    }
    for (const TimeCase& c : kBeyondMulDiv) {
        EXPECT_LT(mulDivTime(c.bytes, c.bytesPerSecond), 0)
            << "MulDiv has no answer for " << c.bytes << " / " << c.bytesPerSecond;
    }
}
#endif

}  // namespace
}  // namespace qlumen
