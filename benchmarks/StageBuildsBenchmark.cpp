// The four vectorising stages (width, compressor, bands, limiter) in each
// build, on the same blocks in the same run: the wide build's time over the
// baseline's is the gain the load-time choice buys on this CPU.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "effect/Coefficients.h"
#include "effect/Dynamics.h"
#include "effect/Programs.h"
#include "effect/SignalStages.h"
#include "effect/WideVectors.h"

namespace {

using qlumen::VectorBuild;

constexpr double kRateHz = 44100.0;
constexpr int kMusicProgram = 7;  // "Rock"
constexpr int kVoiceProgram = 4;  // "Cinema"

void BM_StageBuilds(benchmark::State& state, VectorBuild build, int program) {
    if (!qlumen::buildRuns(build)) {
        state.SkipWithError("this CPU or target cannot run the build");
        return;
    }
    const int block = static_cast<int>(state.range(0));
    const qlumen::BuiltInProgram& values = qlumen::kBuiltInPrograms[program];
    const qlumen::CoefficientSet set =
        qlumen::designCoefficients({values.width, values.eqAmount, values.boost, values.musicVoice}, kRateHz);
    qlumen::AllpassChainState widthState;
    qlumen::BandState bandState;
    qlumen::Compressor compressor;
    qlumen::Limiter limiter;
    if (!compressor.allocate(qlumen::samplesForTime(set.compressor.compLookaheadMs, kRateHz)) ||
        !limiter.allocate(qlumen::samplesForTime(qlumen::kLookaheadMs, kRateHz),
                          qlumen::samplesForTime(qlumen::kLimiterHoldMs, kRateHz))) {
        state.SkipWithError("allocation failed");
        return;
    }
    std::vector<double> scratch(std::max(qlumen::Compressor::kScratchPerFrame, qlumen::Limiter::kScratchPerFrame) *
                                static_cast<std::size_t>(block));

    // Noise blocks prepared up front, so signal generation is not timed.
    constexpr int kPoolBlocks = 64;
    std::vector<double> poolLeft(static_cast<std::size_t>(kPoolBlocks) * block), poolRight(poolLeft.size());
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < poolLeft.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        poolLeft[i] = 0.6 * noise;
        poolRight[i] = 0.4 * noise;
    }
    std::vector<double> left(block), right(block);
    int k = 0;
    for (auto _ : state) {
        std::copy_n(poolLeft.begin() + static_cast<std::ptrdiff_t>(k) * block, block, left.begin());
        std::copy_n(poolRight.begin() + static_cast<std::ptrdiff_t>(k) * block, block, right.begin());
        qlumen::processWidth(build, set.width, widthState, left.data(), right.data(), block);
        compressor.process(build, set.compressor, left.data(), right.data(), block, scratch.data());
        qlumen::processBands(build, set.bands, bandState, left.data(), right.data(), block);
        limiter.process(build, set.limiter, left.data(), right.data(), block, scratch.data());
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        k = (k + 1) % kPoolBlocks;
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_StageBuilds, Music / baseline, VectorBuild::baseline, kMusicProgram)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_StageBuilds, Music / wide, VectorBuild::wide, kMusicProgram)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_StageBuilds, Voice / baseline, VectorBuild::baseline, kVoiceProgram)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_StageBuilds, Voice / wide, VectorBuild::wide, kVoiceProgram)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace
