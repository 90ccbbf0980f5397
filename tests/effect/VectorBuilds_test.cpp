// The wide (AVX2) build of every vectorising stage against the baseline
// build: the same input, block by block, must give the same doubles bit for
// bit, through program changes and block lengths from one frame up.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EffectHarness.h"
#include "effect/Coefficients.h"
#include "effect/Denormals.h"
#include "effect/Dynamics.h"
#include "effect/Programs.h"
#include "effect/SignalStages.h"
#include "effect/WideVectors.h"

namespace qlumen {
namespace {

constexpr double kRateHz = 44100.0;

// One and two frames stay in the pipelines' prologue and epilogue; 11, 12
// and 13 straddle the allpass chain's first steady frame; the long ones
// outlast the limiter's hold, so its window is rescanned within a block.
constexpr std::array<int, 14> kBlockFrames = {1, 2, 11, 12, 13, 64, 333, 1, 4096, 17, 1024, 5, 4099, 127};
constexpr int kLongestBlock = 4099;
constexpr int kFramesPerSetting = 12000;

// How a setting's coefficient set is changed after it is designed: a band
// switched off is given 0 dB, which the equaliser skips.
enum class BandChange {
    asDesigned,
    noBands,
    firstLeftBandOff,   // five bands left, six right: the channels run apart
    leadingShelvesOff,  // the cascade no longer starts with a shelf
};

struct Setting {
    std::string name;
    ParameterValues values;
    BandChange bands = BandChange::asDesigned;
};

std::vector<Setting> settings() {
    std::vector<Setting> all;
    for (const BuiltInProgram& program : kBuiltInPrograms)
        all.push_back({program.name, {program.width, program.eqAmount, program.boost, program.musicVoice}});
    all.push_back({"widest, loudest Music", {1.0f, 1.0f, 1.0f, 1.0f}});
    all.push_back({"narrowest, loudest Voice", {0.0f, 1.0f, 1.0f, 0.0f}});
    all.push_back({"Music without bands", {0.7f, 0.8f, 0.6f, 1.0f}, BandChange::noBands});
    all.push_back({"Music, first left band off", {0.7f, 0.8f, 0.6f, 1.0f}, BandChange::firstLeftBandOff});
    all.push_back({"Voice, first left band off", {0.4f, 0.9f, 0.8f, 0.0f}, BandChange::firstLeftBandOff});
    all.push_back({"Voice, leading shelves off", {0.4f, 0.9f, 0.8f, 0.0f}, BandChange::leadingShelvesOff});
    return all;
}

void changeBands(BandCoefficients& bands, BandChange change) {
    switch (change) {
        case BandChange::asDesigned:
            break;
        case BandChange::noBands:
            bands.bandGainDb.fill(0.0);
            break;
        case BandChange::firstLeftBandOff:
            bands.bandGainDb[0] = 0.0;
            break;
        case BandChange::leadingShelvesOff:
            bands.bandGainDb[0] = 0.0;
            bands.bandGainDb[kBandsPerChannel] = 0.0;
            break;
    }
}

// The four stages, their state and a block's samples, run in one build.
struct StageChain {
    explicit StageChain(VectorBuild build, double compLookaheadMs) : build(build) {
        allocated = compressor.allocate(samplesForTime(compLookaheadMs, kRateHz)) &&
                    limiter.allocate(samplesForTime(kLookaheadMs, kRateHz), samplesForTime(kLimiterHoldMs, kRateHz));
    }

    VectorBuild build;
    bool allocated = false;
    AllpassChainState widthState;
    BandState bandState;
    Compressor compressor;
    Limiter limiter;
    std::vector<double> left = std::vector<double>(kLongestBlock);
    std::vector<double> right = std::vector<double>(kLongestBlock);
    std::vector<double> scratch =
        std::vector<double>(std::max(Compressor::kScratchPerFrame, Limiter::kScratchPerFrame) * kLongestBlock);
};

enum class Stage { width, compressor, bands, limiter };
constexpr std::array<Stage, 4> kStages = {Stage::width, Stage::compressor, Stage::bands, Stage::limiter};

const char* nameOf(Stage stage) {
    switch (stage) {
        case Stage::width:
            return "width";
        case Stage::compressor:
            return "compressor";
        case Stage::bands:
            return "bands";
        case Stage::limiter:
            return "limiter";
    }
    return "?";
}

void run(Stage stage, StageChain& chain, const CoefficientSet& set, int frames) {
    double* left = chain.left.data();
    double* right = chain.right.data();
    switch (stage) {
        case Stage::width:
            processWidth(chain.build, set.width, chain.widthState, left, right, frames);
            break;
        case Stage::compressor:
            chain.compressor.process(chain.build, set.compressor, left, right, frames, chain.scratch.data());
            break;
        case Stage::bands:
            processBands(chain.build, set.bands, chain.bandState, left, right, frames);
            break;
        case Stage::limiter:
            chain.limiter.process(chain.build, set.limiter, left, right, frames, chain.scratch.data());
            break;
    }
}

std::string hexOf(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    return text;
}

::testing::AssertionResult sameBits(const std::vector<double>& baseline, const std::vector<double>& wide, int frames,
                                    const char* channel) {
    for (int i = 0; i < frames; ++i)
        if (std::bit_cast<std::uint64_t>(baseline[i]) != std::bit_cast<std::uint64_t>(wide[i]))
            return ::testing::AssertionFailure()
                   << channel << " frame " << i << " of " << frames << ": baseline " << hexOf(baseline[i]) << " ("
                   << baseline[i] << "), wide " << hexOf(wide[i]) << " (" << wide[i] << ")";
    return ::testing::AssertionSuccess();
}

TEST(VectorBuilds, TheLoadedBuildIsTheWideOneWhereverItRuns) {
    const bool wideRuns = kHasWideBuild && cpuRunsWideBuild();
    EXPECT_EQ(loadedBuild(), wideRuns ? VectorBuild::wide : VectorBuild::baseline);
    EXPECT_TRUE(buildRuns(VectorBuild::baseline));
    EXPECT_EQ(buildRuns(VectorBuild::wide), wideRuns);
}

TEST(VectorBuilds, EveryStageGivesTheSameSamplesInBothBuilds) {
    if (!kHasWideBuild) GTEST_SKIP() << "this target has only the baseline build";
    if (!cpuRunsWideBuild()) GTEST_SKIP() << "this CPU cannot run the AVX2 build";

    const std::vector<Setting> all = settings();
    std::vector<float> signalLeft, signalRight;
    testing::makeProgrammeSignal(signalLeft, signalRight, all.size() * kFramesPerSetting, kRateHz);

    CoefficientSet set = designCoefficients(all.front().values, kRateHz);
    StageChain baseline(VectorBuild::baseline, set.compressor.compLookaheadMs);
    StageChain wide(VectorBuild::wide, set.compressor.compLookaheadMs);
    ASSERT_TRUE(baseline.allocated && wide.allocated);

    std::size_t offset = 0;
    std::size_t blockIndex = 0;  // runs on across settings, so changes land at every block length
    for (const Setting& setting : all) {
        SCOPED_TRACE(setting.name);
        set = designCoefficients(setting.values, kRateHz);
        changeBands(set.bands, setting.bands);
        double loudest = 0.0;
        for (const std::size_t end = offset + kFramesPerSetting; offset < end; ++blockIndex) {
            const int frames =
                static_cast<int>(std::min<std::size_t>(kBlockFrames[blockIndex % kBlockFrames.size()], end - offset));
            for (int i = 0; i < frames; ++i) {
                // Four times the programme level drives the compressor and the
                // limiter well past their knees.
                baseline.left[i] = wide.left[i] = 4.0 * signalLeft[offset + i] + kDenormalGuard;
                baseline.right[i] = wide.right[i] = 4.0 * signalRight[offset + i] + kDenormalGuard;
            }
            for (const Stage stage : kStages) {
                run(stage, baseline, set, frames);
                run(stage, wide, set, frames);
                SCOPED_TRACE(::testing::Message()
                             << nameOf(stage) << " stage, block " << blockIndex << " at frame " << offset);
                ASSERT_TRUE(sameBits(baseline.left, wide.left, frames, "left"));
                ASSERT_TRUE(sameBits(baseline.right, wide.right, frames, "right"));
            }
            for (int i = 0; i < frames; ++i)
                loudest = std::max({loudest, std::fabs(wide.left[i]), std::fabs(wide.right[i])});
            offset += static_cast<std::size_t>(frames);
        }
        // Silence in both builds would compare equal too.
        EXPECT_GT(loudest, 0.05);
    }
}

}  // namespace
}  // namespace qlumen
