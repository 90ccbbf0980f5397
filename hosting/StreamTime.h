// Time lengths of PCM blocks in 100-ns units, in standard C++ so the
// hosting layer builds everywhere.
#pragma once

#include <cstdint>

namespace qlumen {

inline constexpr std::int64_t kTimeUnitsPerSecond = 10000000;  // 100 ns

// [any thread] How long `bytes` of a stream of `bytesPerSecond` last,
// rounded to the nearest unit with halves away from zero: MulDiv's answer
// wherever MulDiv has one, but in 64 bits, so neither a block of more than
// 214 s nor a byte rate above 2^31 overflows. 0 for a rate of 0.
[[nodiscard]] constexpr std::int64_t blockTimeLength(std::uint32_t bytes, std::uint32_t bytesPerSecond) noexcept {
    if (bytesPerSecond == 0) return 0;
    // At most (2^32 − 1) × 10^7 + 2^31 < 2^63.
    const std::int64_t product = static_cast<std::int64_t>(bytes) * kTimeUnitsPerSecond;
    return (product + bytesPerSecond / 2) / bytesPerSecond;
}

}  // namespace qlumen
