// Sample rate, block size and resume: what they size and what they clear.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "EffectHarness.h"

namespace qlumen {
namespace {

using testing::EffectHarness;

// Drives the effect through its dispatcher and compares the sizes, coefficients and samples that
// result with exact tables, a fresh design, or a second run. Each case builds its own harness,
// since the delay lines, envelopes and allpass memory carry over from one process call to the
// next. Rate and block-size cases read the sizes back from the effect, while the resume cases must
// process audio first so that there is state to clear. The stream cases compare floats with plain
// equality, so a change that reorders arithmetic between blocks shows up as a failure.
TEST(SampleRate, SizesTheDelayLinesAndReportsTheLatency) {
    const struct {
        float rate;
        VstInt32 comp, lim, hold, latency;
    } cases[] = {{44100, 221, 221, 1103, 440},
                 {48000, 240, 240, 1200, 478},
                 {96000, 480, 480, 2400, 958},
                 {8000, 40, 40, 200, 78},
                 {192000, 960, 960, 4800, 1918}};
    // Both delays are 5 ms and the hold is 25 ms, with halves going up: 44100 * 0.005 = 220.5
    // gives 221, and 1102.5 gives 1103. A line of N samples delays by N - 1, so the reported
    // latency is 220 + 220 = 440.
    for (const auto& c : cases) {
        EffectHarness fx(c.rate);
        const ProcessingSizes sizes = fx.effect->processingSizes();
        EXPECT_EQ(sizes.compDelayLength, c.comp) << c.rate;
        EXPECT_EQ(sizes.limDelayLength, c.lim) << c.rate;
        EXPECT_EQ(sizes.limHoldLength, c.hold) << c.rate;
        EXPECT_EQ(fx.record->initialDelay, c.latency) << c.rate;
    }
}

TEST(SampleRate, UnusableRatesAreClampedOrIgnored) {
    EffectHarness fx(48000);
    // Zero, negative, NaN and infinite rates must leave the previous 48000 in force. A merely
    // extreme but finite positive rate is clamped instead, as the 1 Hz and 1e9 Hz steps show.
    for (float bad :
         {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        fx.dispatch(effSetSampleRate, 0, 0, nullptr, bad);
        EXPECT_EQ(fx.effect->designSampleRateHz(), 48000.0) << bad;
    }
    fx.dispatch(effSetSampleRate, 0, 0, nullptr, 1.0f);
    EXPECT_EQ(fx.effect->designSampleRateHz(), kMinSampleRateHz);
    fx.dispatch(effSetSampleRate, 0, 0, nullptr, 1e9f);
    EXPECT_EQ(fx.effect->designSampleRateHz(), kMaxSampleRateHz);
    // With a 25 ms hold, 32767 samples corresponds to about 1.31 MHz, so raising kMaxSampleRateHz
    // beyond that would break this limit.
    EXPECT_LE(fx.effect->processingSizes().limHoldLength, 32767);
    fx.dispatch(effMainsChanged, 0, 1);

    // Both extremes still process to finite, bounded output.
    for (float rate : {1.0f, 1e9f}) {
        fx.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        fx.dispatch(effMainsChanged, 0, 1);
        std::vector<float> left, right;
        // The signal is generated for 44100 Hz whatever rate the effect was given, so both
        // extremes receive the same input.
        testing::makeProgrammeSignal(left, right, 8000, 44100);
        fx.process(left, right, 512);
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << rate << " frame " << i;
            ASSERT_LE(std::fabs(left[i]), 1.5f);
        }
    }
}

TEST(SampleRate, ChangingItRecomputesEveryRateDependentCoefficient) {
    EffectHarness fx(44100);
    // Taken by value: a reference could show the new set after the rate change and make the
    // comparison meaningless.
    const CoefficientSet before = fx.effect->coefficients();
    fx.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    const CoefficientSet after = fx.effect->coefficients();
    EXPECT_NE(before.compressor.compRmsIn, after.compressor.compRmsIn);
    EXPECT_NE(before.compressor.compReleaseIn, after.compressor.compReleaseIn);
    EXPECT_NE(before.bands.bandSections[0].b0, after.bands.bandSections[0].b0);
    // A new effect has its four parameters at 0.5, so a direct design with those values at 96000
    // Hz must match bit for bit. This catches a set that changed but was designed for the wrong
    // rate.
    const CoefficientSet expected = designCoefficients({0.5f, 0.5f, 0.5f, 0.5f}, 96000.0);
    EXPECT_EQ(after.compressor.compRmsIn, expected.compressor.compRmsIn);
    EXPECT_EQ(after.bands.bandSections[1].a1, expected.bands.bandSections[1].a1);
}

TEST(Coefficients, DependOnTheParametersAndTheRateAlone) {
    // Whatever ran before, the published set is the design of the current
    // values: a mode switch leaves none of the other mode's band designs
    // behind, in the bands the current mode skips either.
    const struct {
        const char* name;
        float firstMusicVoice;
    } histories[] = {{"Voice, then Music", 0.0f}, {"Music, then Music", 1.0f}};
    for (const auto& history : histories) {
        EffectHarness fx(44100);
        // The equaliser is moved off its default before the mode changes, so both histories end
        // with the same four values and differ only in the mode that came first.
        fx.setParameter(kParamEq, 0.9f);
        fx.setParameter(kParamMusicVoice, history.firstMusicVoice);
        fx.setParameter(kParamMusicVoice, 1.0f);
        const CoefficientSet seen = fx.effect->coefficients();
        // Width and boost are read back from the effect, so the reference design uses exactly the
        // floats the effect holds.
        const CoefficientSet fresh = designCoefficients(
            {fx.effect->getParameter(kParamWidth), 0.9f, fx.effect->getParameter(kParamBoost), 1.0f}, 44100.0);
        // The loop covers the skipped bands too, because a stale section there would not be heard
        // and only a direct comparison finds it.
        for (int band = 0; band < kBandCount; ++band) {
            const BiquadCoefficients& a = seen.bands.bandSections[band];
            const BiquadCoefficients& b = fresh.bands.bandSections[band];
            EXPECT_TRUE(a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2)
                << history.name << ", band " << band;
        }
    }
}

TEST(BlockSize, GrowsOnlyAndZeroReleases) {
    EffectHarness fx(44100, 512);
    EXPECT_EQ(fx.effect->processingSizes().workCapacity, 512);
    // Shrinking changes the length alone; the capacity stays at 512, so a later return to 512 fits
    // in the buffers already there.
    fx.dispatch(effSetBlockSize, 0, 100);
    EXPECT_EQ(fx.effect->processingSizes().workLength, 100);
    EXPECT_EQ(fx.effect->processingSizes().workCapacity, 512);
    fx.dispatch(effSetBlockSize, 0, 4096);
    EXPECT_EQ(fx.effect->processingSizes().workCapacity, 4096);
    fx.dispatch(effSetBlockSize, 0, 0);
    EXPECT_EQ(fx.effect->processingSizes().workCapacity, 0);
    // A negative size counts as zero rather than being converted to a huge unsigned length.
    fx.dispatch(effSetBlockSize, 0, -5);
    EXPECT_EQ(fx.effect->processingSizes().workLength, 0);
    // A huge block size allocates a bounded amount; longer blocks run in pieces.
    fx.dispatch(effSetBlockSize, 0, std::numeric_limits<VstIntPtr>::max());
    EXPECT_EQ(fx.effect->processingSizes().workCapacity, kMaxBlockFrames);
}

// Runs a fixed signal through a fresh effect at 44.1 kHz; `between` runs after
// the first half.
template <class Between>
std::vector<float> runWith(Between between) {
    EffectHarness fx(44100, 256);
    std::vector<float> left, right;
    testing::makeProgrammeSignal(left, right, 8192, 44100);
    // Copies are needed because process works in place. 4096 frames in blocks of 256 make 16 whole
    // blocks, so the callback falls on a block boundary.
    std::vector<float> a(left.begin(), left.begin() + 4096), b(right.begin(), right.begin() + 4096);
    fx.process(a, b, 256);
    between(fx);
    std::vector<float> c(left.begin() + 4096, left.end()), d(right.begin() + 4096, right.end());
    fx.process(c, d, 256);
    return c;
}

TEST(Resume, TwiceIsTheSameAsOnce) {
    const auto once = runWith([](EffectHarness& fx) { fx.dispatch(effMainsChanged, 0, 1); });
    const auto twice = runWith([](EffectHarness& fx) {
        fx.dispatch(effMainsChanged, 0, 1);
        fx.dispatch(effMainsChanged, 0, 1);
    });
    // Exact equality on the left channel, the one that runs through the allpass chain, so a second
    // resume may not disturb that memory either.
    EXPECT_EQ(once, twice);
}

TEST(Resume, ClearsTheDynamicsButTheWidthStageKeepsItsTail) {
    EffectHarness fx(44100, 512);
    // Constant, unequal channels fill both delay lines and charge the allpass chain; at the
    // default width of 0.5 the right channel leaves the width stage as it came in.
    std::vector<float> left(2048, 0.8f), right(2048, -0.3f);
    fx.process(left, right, 512);
    fx.dispatch(effMainsChanged, 0, 1);
    // After resume the delay lines are empty: the first latency frames of
    // silence come out silent on the right channel, which has no allpass.
    // The left channel still carries the allpass chain's tail.
    std::vector<float> quietLeft(512, 0.0f), quietRight(512, 0.0f);
    fx.process(quietLeft, quietRight, 512);
    double rightEnergy = 0, leftEnergy = 0;
    // 440 is the latency at 44.1 kHz, 220 samples in each of two lines. The tail passes through
    // both lines as well, so it can reach the left output from frame 440 on.
    for (int i = 0; i < 440; ++i)
        rightEnergy += quietRight[i] * quietRight[i];
    for (int i = 440; i < 512; ++i)
        leftEnergy += quietLeft[i] * quietLeft[i];
    EXPECT_LT(rightEnergy, 1e-20);
    EXPECT_GT(leftEnergy, 1e-9);
}

TEST(BlockSize, ChangingItMidStreamDoesNotDisturbTheSound) {
    std::vector<float> left, right;
    testing::makeProgrammeSignal(left, right, 20000, 44100);
    std::vector<float> l1 = left, r1 = right, l2 = left, r2 = right;
    EffectHarness steady(44100, 512), varying(44100, 512);
    steady.process(l1, r1, 512);
    for (std::size_t offset = 0, k = 0; offset < left.size(); ++k) {
        // Yields block lengths from 1 to 1500 in a scattered but repeatable order: k = 0 gives 1,
        // k = 1 gives 420, k = 2 gives 839. The minimum with the remaining frames ends the last
        // block exactly at the end of the signal.
        const VstInt32 n = static_cast<VstInt32>(std::min<std::size_t>(left.size() - offset, (k * 7919) % 1500 + 1));
        // Announced before the block is processed, since n may exceed the 512 frames the effect
        // started with.
        varying.dispatch(effSetBlockSize, 0, n);
        float* io[2] = {l2.data() + offset, r2.data() + offset};
        varying.record->processReplacing(varying.record, io, io, n);
        offset += n;
    }
    // Only the width stage's per-block coefficient could differ, and it doesn't:
    // bit-identical output whatever the block boundaries.
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}

}  // namespace
}  // namespace qlumen
