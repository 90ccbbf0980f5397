// The linear stages of the chain: the width stage with its allpass chain, and
// the band equaliser. Kernels hold only state; coefficients come from the
// stage's own record in the block's CoefficientSet.
//
// Both run as a pipeline: section j works on frame t − j while section j − 1
// works on frame t − j + 1, so the sections' recurrences overlap instead of
// waiting on each other. Every section still performs exactly the arithmetic
// of a straightforward per-frame evaluation, in the same order, so results
// are bit-identical; a prologue and an epilogue per block keep the output
// undelayed and leave each section's state at the block's last frame.
#pragma once

#include <array>

#include "effect/Coefficients.h"
#include "effect/WideVectors.h"

namespace qlumen {

struct AllpassChainState {
    std::array<double, kAllpassSections> allpassPrevIn{};
    std::array<double, kAllpassSections> allpassPrevOut{};
};

struct BandState {
    std::array<double, kBandCount> bandState1{};  // w[n−1]
    std::array<double, kBandCount> bandState2{};  // w[n−2]
};

// Mid/side width, then the allpass chain on the left channel. In place, in
// the named build (which must run here) or the one chosen at load time.
void processWidth(VectorBuild build, const WidthCoefficients& coefficients, AllpassChainState& state, double* left,
                  double* right, int frames) noexcept;
inline void processWidth(const WidthCoefficients& coefficients, AllpassChainState& state, double* left, double* right,
                         int frames) noexcept {
    processWidth(loadedBuild(), coefficients, state, left, right, frames);
}

// The running bands, 0..5 on left and 6..11 on right. In place, in the
// named build (which must run here) or the one chosen at load time.
void processBands(VectorBuild build, const BandCoefficients& coefficients, BandState& state, double* left,
                  double* right, int frames) noexcept;
inline void processBands(const BandCoefficients& coefficients, BandState& state, double* left, double* right,
                         int frames) noexcept {
    processBands(loadedBuild(), coefficients, state, left, right, frames);
}

}  // namespace qlumen
