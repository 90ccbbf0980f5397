// The offset that keeps the chain's decaying recursions away from subnormal
// numbers, whose arithmetic takes a slow path on x86: added to every input
// sample, to each band section's input and to the compressor's mean square.
#pragma once

namespace qlumen {

constexpr double kDenormalGuard = 1e-18;

}  // namespace qlumen
