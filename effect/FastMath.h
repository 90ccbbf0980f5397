// Base-2 logarithm and power for the gain computers, written so a compiler
// can vectorise loops over them (no library calls, no branches, only 64-bit
// integer and double operations that SSE2 has). Both are accurate to better
// than 3e-10 relative: more than a hundred times finer than the resolution of
// the effect's float output, and short enough to cost a few nanoseconds per
// frame.
#pragma once

#include <bit>
#include <cstdint>

namespace qlumen {

// log2(x) for finite x > 0 that are not subnormal. Other inputs give a
// meaningless but finite result; callers select it away.
inline double fastLog2(double x) noexcept {
    constexpr double kSqrt2 = 1.4142135623730951;
    constexpr double kLog2E = 1.4426950408889634;
    constexpr std::uint64_t kMantissaMask = 0x000FFFFFFFFFFFFFull;
    constexpr std::uint64_t kOneBits = 0x3FF0000000000000ull;
    // 2^52 + field, read as a double, is the exponent field as an exact double.
    constexpr std::uint64_t kTwoTo52Bits = 0x4330000000000000ull;
    constexpr double kTwoTo52PlusBias = 4503599627370496.0 + 1023.0;

    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    double exponent = std::bit_cast<double>(kTwoTo52Bits | (bits >> 52)) - kTwoTo52PlusBias;
    double m = std::bit_cast<double>((bits & kMantissaMask) | kOneBits);  // [1, 2)
    // Centre the mantissa on 1 so the series below converges fast.
    const bool high = m > kSqrt2;
    m = high ? m * 0.5 : m;
    exponent = high ? exponent + 1.0 : exponent;

    // ln m = 2·atanh(s) = 2s·(1 + s²/3 + s⁴/5 + …), |s| ≤ 0.1716; the
    // first term left out is below 2e-11.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    // Evaluated in Estrin's form: a shallow tree instead of one long chain
    // of dependent multiply-adds.
    const double s4 = s2 * s2;
    const double s8 = s4 * s4;
    const double series =
        (1.0 + s2 * (1.0 / 3.0)) + s4 * ((1.0 / 5.0) + s2 * (1.0 / 7.0)) + s8 * ((1.0 / 9.0) + s2 * (1.0 / 11.0));
    return exponent + (2.0 * s * series) * kLog2E;
}

// 2^y, with y clamped so that every result is a normal double: callers
// evaluate it for frames whose result they then discard, and subnormal
// results would cost a slow microcode path each.
inline double fastExp2(double y) noexcept {
    constexpr double kLn2 = 0.6931471805599453;
    // Adding 1.5·2^52 rounds to an integer and leaves it in the low bits.
    constexpr double kRoundingShift = 6755399441055744.0;

    y = y < -1021.0 ? -1021.0 : y;
    y = y > 1023.0 ? 1023.0 : y;
    const double shifted = y + kRoundingShift;
    const double whole = shifted - kRoundingShift;
    const double t = (y - whole) * kLn2;  // |t| ≤ ln2 / 2
    const std::uint64_t scaleBits = (std::bit_cast<std::uint64_t>(shifted) + 1023u) << 52;

    // e^t by its Taylor series to t^8/8!, relative error below 3e-10, in
    // Estrin's form.
    const double t2 = t * t;
    const double t4 = t2 * t2;
    const double t8 = t4 * t4;
    const double low = (1.0 + t) + t2 * (0.5 + t * (1.0 / 6.0));
    const double middle = ((1.0 / 24.0) + t * (1.0 / 120.0)) + t2 * ((1.0 / 720.0) + t * (1.0 / 5040.0));
    const double p = low + t4 * middle + t8 * (1.0 / 40320.0);
    return p * std::bit_cast<double>(scaleBits);
}

}  // namespace qlumen
