// The signal chain against a straightforward evaluation, and the behaviours
// of its stages.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EffectHarness.h"
#include "ReferenceChain.h"
#include "effect/Dynamics.h"
#include "effect/SignalStages.h"

namespace qlumen {
namespace {

using testing::EffectHarness;
using testing::ReferenceChain;

struct ChainCase {
    int program;
    float rate;
    VstInt32 block;
};

class AgainstReference : public ::testing::TestWithParam<ChainCase> {};

TEST_P(AgainstReference, StaysWithinOneMillionth) {
    const ChainCase c = GetParam();
    EffectHarness fx(c.rate, c.block);
    fx.dispatch(effSetProgram, 0, c.program);
    const ParameterValues values{fx.getParameter(0), fx.getParameter(1), fx.getParameter(2), fx.getParameter(3)};
    ReferenceChain reference(values, c.rate);

    std::vector<float> left, right;
    testing::makeProgrammeSignal(left, right, static_cast<std::size_t>(c.rate * 1.5), c.rate, 7u + c.program);
    std::vector<float> refLeft(left.size()), refRight(right.size());
    for (std::size_t offset = 0; offset < left.size(); offset += c.block) {
        const int n = static_cast<int>(std::min<std::size_t>(c.block, left.size() - offset));
        reference.process(&left[offset], &right[offset], &refLeft[offset], &refRight[offset], n);
    }
    fx.process(left, right, c.block);

    double worst = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        worst = std::max(worst, std::fabs(static_cast<double>(left[i]) - refLeft[i]));
        worst = std::max(worst, std::fabs(static_cast<double>(right[i]) - refRight[i]));
    }
    EXPECT_LT(worst, 1e-6);
    EXPECT_EQ(fx.record->initialDelay, reference.latency());
}

INSTANTIATE_TEST_SUITE_P(ProgramsRatesBlocks, AgainstReference,
                         ::testing::Values(ChainCase{0, 44100, 512}, ChainCase{1, 44100, 64}, ChainCase{2, 48000, 4096},
                                           ChainCase{3, 44100, 1}, ChainCase{4, 44100, 700}, ChainCase{5, 22050, 512},
                                           ChainCase{6, 96000, 333}, ChainCase{7, 44100, 11}, ChainCase{8, 32000, 4096},
                                           ChainCase{9, 44100, 2048}, ChainCase{10, 8000, 100}, ChainCase{4, 8000, 256},
                                           ChainCase{7, 32000, 512}));

TEST(Chain, ZeroAndNegativeFrameCountsTouchNothing) {
    EffectHarness fx;
    float sentinel[4] = {7, 7, 7, 7};
    float* io[2] = {sentinel, sentinel + 2};
    for (VstInt32 frames : {0, -1, -100000})
        fx.record->processReplacing(fx.record, io, io, frames);
    EXPECT_EQ(sentinel[0], 7.0f);
    fx.record->processReplacing(fx.record, nullptr, io, 2);
    float* halfNull[2] = {sentinel, nullptr};
    fx.record->processReplacing(fx.record, halfNull, halfNull, 2);
    EXPECT_EQ(sentinel[0], 7.0f);
}

TEST(Chain, LongerBlocksThanAnnouncedRunInPieces) {
    std::vector<float> left, right;
    testing::makeProgrammeSignal(left, right, 30000, 44100);
    std::vector<float> l1 = left, r1 = right, l2 = left, r2 = right;
    EffectHarness announced(44100, 30000), small(44100, 64);
    float* io1[2] = {l1.data(), r1.data()};
    announced.record->processReplacing(announced.record, io1, io1, 30000);
    float* io2[2] = {l2.data(), r2.data()};
    small.record->processReplacing(small.record, io2, io2, 30000);  // more frames than its block size
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}

TEST(Chain, SeparateAndSharedBuffersGiveTheSameResult) {
    std::vector<float> left, right;
    testing::makeProgrammeSignal(left, right, 4096, 44100);
    std::vector<float> outLeft(4096), outRight(4096);
    EffectHarness separate(44100, 4096), shared(44100, 4096);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    separate.record->processReplacing(separate.record, in, out, 4096);
    shared.record->processReplacing(shared.record, in, in, 4096);
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);
    // The accumulating entry replaces too.
    std::vector<float> l2, r2, o2l(4096, 5.0f), o2r(4096, 5.0f);
    testing::makeProgrammeSignal(l2, r2, 4096, 44100);
    EffectHarness accumulating(44100, 4096);
    float* in2[2] = {l2.data(), r2.data()};
    float* out2[2] = {o2l.data(), o2r.data()};
    accumulating.record->process(accumulating.record, in2, out2, 4096);
    EXPECT_EQ(o2l, outLeft);
}

TEST(Chain, SilenceComesOutAsTinyGuardValuesNotZeros) {
    EffectHarness fx(44100, 512);
    std::vector<float> left(4096, 0.0f), right(4096, 0.0f);
    fx.process(left, right, 512);
    bool anyNonZero = false;
    for (float v : left) {
        EXPECT_LT(std::fabs(v), 1e-15f);
        EXPECT_TRUE(v == 0.0f || std::fpclassify(v) == FP_NORMAL);
        anyNonZero |= v != 0.0f;
    }
    EXPECT_TRUE(anyNonZero);
}

TEST(Chain, WithoutBlockSizeOrRateTheOutputIsSilence) {
    qlumen::RT5KEffect* effect = new qlumen::RT5KEffect(nullptr);
    AEffect* record = effect->getAeffect();
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    float* io[2] = {left.data(), right.data()};
    record->processReplacing(record, io, io, 256);  // no effSetBlockSize yet
    for (float v : left)
        EXPECT_EQ(v, 0.0f);
    record->dispatcher(record, effClose, 0, 0, nullptr, 0);
}

// --- Width stage -------------------------------------------------------------------

TEST(WidthStage, HalfWidthPassesTheRightChannelAndAllpassesTheLeft) {
    AllpassChainState state;
    std::vector<double> left(64), right(64);
    for (int i = 0; i < 64; ++i)
        left[i] = std::sin(i * 0.3), right[i] = std::cos(i * 0.17);
    const std::vector<double> originalRight = right, originalLeft = left;
    processWidth(designWidth(0.5f), state, left.data(), right.data(), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(right[i], originalRight[i], 1e-15);
    // Twelve allpasses with p = 0.5 applied to the original left channel.
    std::vector<double> expected = originalLeft;
    for (int j = 0; j < 12; ++j) {
        double prevIn = 0, prevOut = 0;
        for (double& x : expected) {
            const double y = 0.5 * (prevOut - x) + prevIn;
            prevIn = x, prevOut = y, x = y;
        }
    }
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(left[i], expected[i], 1e-12);
}

TEST(WidthStage, ZeroWidthIsMonoWithTheLeftTwelveSamplesLate) {
    AllpassChainState state;
    const int n = 40;
    std::vector<double> left(n), right(n);
    for (int i = 0; i < n; ++i)
        left[i] = i + 1.0, right[i] = 3.0 * (i % 5);
    std::vector<double> mid(n);
    for (int i = 0; i < n; ++i)
        mid[i] = (left[i] + right[i]) * 0.5;
    // Split over blocks of different sizes to cover the pipeline's edges.
    int offset = 0;
    for (int block : {5, 1, 20, 14}) {
        processWidth(designWidth(0.0f), state, left.data() + offset, right.data() + offset, block);
        offset += block;
    }
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(right[i], mid[i]);
        EXPECT_EQ(left[i], i >= 12 ? mid[i - 12] : 0.0) << i;
    }
}

TEST(WidthStage, FullWidthCapsTheAllpassCoefficient) {
    // An impulse through twelve allpasses: the first output sample is (−p)^12.
    for (const auto& [width, p] : {std::pair{1.0f, 0.9}, std::pair{0.95f, 0.9}, std::pair{0.6f, double(0.6f)}}) {
        AllpassChainState state;
        double left[1] = {1.0}, right[1] = {1.0};
        processWidth(designWidth(width), state, left, right, 1);
        EXPECT_NEAR(left[0], std::pow(p, 12), 1e-12) << width;
        EXPECT_EQ(right[0], 1.0);  // mid 1, no difference
    }
}

// --- Dynamics ------------------------------------------------------------------------

TEST(Dynamics, EachStageDelaysByItsLookahead) {
    for (const auto& [rate, delay] : {std::pair{44100.0f, 220}, std::pair{48000.0f, 239}}) {
        EffectHarness fx(rate, 2048);
        fx.setParameter(0, 0.5f);  // no width change on the right channel
        std::vector<float> left(2048, 0.0f), right(2048, 0.0f);
        right[100] = 0.001f;  // quiet: below the compressor's knee and the limiter's
        fx.process(left, right, 2048);
        int loudest = 0;
        for (int i = 1; i < 2048; ++i)
            if (std::fabs(right[i]) > std::fabs(right[loudest])) loudest = i;
        EXPECT_NEAR(loudest, 100 + 2 * delay, 3) << rate;  // the equaliser smears by a sample or two
    }
}

TEST(Dynamics, LimiterBoundsNegativeAndPositivePeaksAlike) {
    // +20 dB boost into the limiter; a held −0.5 on the left while the right
    // is higher by signed value used to pass unlimited.
    for (const float sign : {-1.0f, 1.0f}) {
        EffectHarness fx(44100, 4096);
        fx.setParameter(0, 0.5f);
        fx.setParameter(1, 0.5f);
        fx.setParameter(2, 1.0f);
        fx.setParameter(3, 1.0f);
        std::vector<float> left(44100, sign * 0.5f), right(44100, 0.0f);
        fx.process(left, right, 4096);
        float worst = 0.0f;
        for (std::size_t i = 22050; i < left.size(); ++i)
            worst = std::max(worst, std::fabs(left[i]));
        EXPECT_LT(worst, 1.03f) << "sign " << sign;  // the knee may overshoot the ceiling by 0.22 dB
        EXPECT_GT(worst, 0.9f) << "sign " << sign;
    }
}

TEST(Dynamics, CompressorGainKeepsFallingPastTheTopOfItsCurve) {
    // Steady levels from +20 dB to far beyond anything a sound card delivers:
    // the gain must fall with every step and stay a reduction, or the stage
    // amplifies whatever follows the loud passage, up to overflow.
    for (const float musicVoice : {1.0f, 0.0f}) {
        const CompressorCoefficients set = designCoefficients({0.5f, 0.5f, 0.5f, musicVoice}, 44100.0).compressor;
        double previousGain = 1.0;
        for (const double level : {10.0, 31.0, 100.0, 1e3, 1e5, 1e10, 1e20, 1e30, 3e38}) {
            Compressor compressor;
            ASSERT_TRUE(compressor.allocate(221));
            compressor.reset();
            constexpr int kFrames = 16384;  // long enough for the mean square to settle
            std::vector<double> left(kFrames, level), right(kFrames, level),
                scratch(Compressor::kScratchPerFrame * kFrames);
            compressor.process(set, left.data(), right.data(), kFrames, scratch.data());
            const double gain = left.back() / (level * set.makeupGain);
            EXPECT_TRUE(std::isfinite(left.back())) << level;
            EXPECT_LT(gain, previousGain) << "mode " << musicVoice << " level " << level;
            previousGain = gain;
        }
    }
}

TEST(Dynamics, VoiceGateMutesVeryQuietPassages) {
    for (const auto& [musicVoice, gated] : {std::pair{0.0f, true}, std::pair{1.0f, false}}) {
        EffectHarness fx(44100, 4096);
        fx.setParameter(2, 0.5f);
        fx.setParameter(3, musicVoice);
        std::vector<float> left(44100), right(44100);
        for (int i = 0; i < 44100; ++i)
            left[i] = right[i] = 0.0001f * static_cast<float>(std::sin(i * 0.05));  // −80 dB
        fx.process(left, right, 4096);
        double energy = 0;
        for (int i = 22050; i < 44100; ++i)
            energy += double(left[i]) * left[i];
        if (gated)
            EXPECT_LT(energy, 1e-20);
        else
            EXPECT_GT(energy, 1e-6);
    }
}

}  // namespace
}  // namespace qlumen
