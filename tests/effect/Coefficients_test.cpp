/*
 * Checks the coefficient sets that designCoefficients builds from four control values and a sample
 * rate. designFor builds a set, and the tests compare its bands, compressor and limiter with
 * reference figures or with rules such as stable poles and weight pairs that sum to one. A
 * musicVoice of 1 selects Music and 0 selects Voice. The neutral settings matter: eqAmount 0.5
 * gives the floored EQ depth and boost 0.5 gives unit gain, so a test can hold one control still
 * while it varies another. The tests share no mutable state and can run in any order.
 */
#include "effect/Coefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect/FilterDesign.h"

namespace qlumen {
namespace {

constexpr double kRate = 44100.0;

// The braces fill the parameter struct by position. All four arguments are floats, so swapping two
// of them would still compile and would design a different set.
CoefficientSet designFor(float width, float eqAmount, float boost, float musicVoice, double rate = kRate) {
    return designCoefficients({width, eqAmount, boost, musicVoice}, rate);
}

// Slope of the compressor's output curve at the top of its upper interval:
// the ratio's slope 1 / R, where the knee spline is clamped.
double slopeAtCurveTop(const CompressorCoefficients& c) {
    // The upper polynomial holds the slope of the gain in dB, which is the output slope minus 1,
    // hence the 1.0 added at the end. A result of 0.3449 means that 1 dB more input gives about
    // 0.34 dB more output, a ratio near 2.9 to 1.
    const double x = c.compCurveTopDb;
    return (c.compUpperA * x + c.compUpperB) * x + c.compUpperC + 1.0;
}

// Relative tolerance for figures printed with about five significant digits.
void expectFigure(double actual, double expected, const char* what) {
    // The small absolute term keeps the tolerance above zero when the expected figure is 0. For an
    // expected 0.1 the allowed error is 5e-6.
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 5e-5 + 1e-12) << what;
}

TEST(ModeTables, GiveTheReferenceBands) {
    // Depth is 1 at eqAmount 1, so these are the full gains. A gain of 0 goes with a band the mode
    // does not run, yet its frequency and Q are still expected to be filled in.
    const struct {
        float musicVoice;
        double gains[6], freqs[6], qs[6];
    } modes[] = {
        {1.0f,
         {-16, 12.8, 0, 0, 12.8, 0},
         {63.2456, 72.8226, 800, 800, 16000, 3000},
         {3.1623, 1, 3.1623, 3.1623, 2.5119, 3.1623}},
        {0.0f,
         {-8, 8, 8, 0, 16, -8},
         {79.6214, 250.2017, 501.3365, 800, 3577.7088, 6143.0173},
         {3.1623, 1, 1, 3.1623, 1, 3.1623}},
    };
    for (const auto& mode : modes) {
        const BandCoefficients set = designFor(0.5f, 1.0f, 0.5f, mode.musicVoice).bands;
        for (int k = 0; k < 6; ++k) {
            // Bands 0 to 5 and 6 to 11 carry equal settings, so k and k + 6 share one row: in
            // Music, bands 4 and 10 both sit at 16000 Hz.
            for (int band : {k, k + 6}) {
                // Uses an absolute tolerance because some gains are 0, where expectFigure would
                // allow just 1e-12.
                EXPECT_NEAR(set.bandGainDb[band], mode.gains[k], 1e-5) << "band " << band;
                expectFigure(set.bandFreqHz[band], mode.freqs[k], "frequency");
                expectFigure(set.bandQ[band], mode.qs[k], "Q");
            }
        }
    }
}

TEST(ModeTables, GiveTheReferenceDynamicsAtFortyFourOne) {
    const CoefficientSet musicSet = designFor(0.5f, 0.5f, 0.5f, 1.0f);
    const CompressorCoefficients& music = musicSet.compressor;
    EXPECT_EQ(music.musicMode, 1);
    EXPECT_EQ(music.compRmsMs, 25.0);
    // The figure agrees with 1 - exp(-2.2 / N), N being the time in samples: 25 ms at 44100 Hz is
    // 1102.5 samples, which gives 0.0019935. The 80 ms of Voice is 3528 samples and gives
    // 0.00062339.
    expectFigure(music.compRmsIn, 0.0019935, "music rms in");
    expectFigure(music.compRmsMem, 0.9980065, "music rms mem");
    // Compared exactly: weights of 1 and 0 leave nothing of the previous state, so the attack is
    // instant. Voice has a gradual attack instead.
    EXPECT_EQ(music.compAttackIn, 1.0);
    EXPECT_EQ(music.compAttackMem, 0.0);
    expectFigure(music.compReleaseIn, 0.00025059, "music release in");
    expectFigure(music.compReleaseMem, 0.99974941, "music release mem");
    expectFigure(musicSet.limiter.limReleaseIn, 0.000031551, "music limiter release in");
    expectFigure(musicSet.limiter.limReleaseMem, 0.99996845, "music limiter release mem");
    expectFigure(slopeAtCurveTop(music), 0.3449324, "music slope");

    const CoefficientSet voiceSet = designFor(0.5f, 0.5f, 0.5f, 0.0f);
    const CompressorCoefficients& voice = voiceSet.compressor;
    EXPECT_EQ(voice.musicMode, 0);
    EXPECT_EQ(voice.compRmsMs, 80.0);
    expectFigure(voice.compRmsIn, 0.00062339, "voice rms in");
    expectFigure(voice.compRmsMem, 0.99937661, "voice rms mem");
    expectFigure(voice.compAttackIn, 0.0032709, "voice attack in");
    expectFigure(voice.compAttackMem, 0.9967291, "voice attack mem");
    expectFigure(voice.compReleaseIn, 0.00099723, "voice release in");
    expectFigure(voice.compReleaseMem, 0.99900277, "voice release mem");
    expectFigure(voiceSet.limiter.limReleaseIn, 0.00025059, "voice limiter release in");
    expectFigure(voiceSet.limiter.limReleaseMem, 0.99974941, "voice limiter release mem");
    expectFigure(slopeAtCurveTop(voice), 0.4078531, "voice slope");

    // These figures do not depend on the mode, so both sets must give the same ones.
    for (const CoefficientSet* set : {&musicSet, &voiceSet}) {
        const CompressorCoefficients& comp = set->compressor;
        const LimiterCoefficients& lim = set->limiter;
        // Read as amplitude ratios, 0.01 is -40 dB, 0.1 is -20 dB and the make-up of 1.5848932 is
        // +4 dB.
        expectFigure(comp.compKneeLow, 0.01, "knee low");
        expectFigure(comp.compKneeHigh, 0.14125375, "knee high");
        expectFigure(comp.compThreshold, 0.1, "threshold");
        expectFigure(comp.compThresholdInv, 10.0, "threshold inverse");
        expectFigure(comp.makeupGain, 1.5848932, "make-up");
        EXPECT_EQ(lim.limCeiling, 1.0);
        EXPECT_EQ(lim.limCeilingInv, 1.0);
        EXPECT_EQ(lim.limAttackIn, 1.0);
        EXPECT_EQ(lim.limAttackMem, 0.0);
        // The two weights of a pair must add up to 1, or a steady input would settle at a level
        // other than its own.
        for (const double pairSum : {comp.compRmsIn + comp.compRmsMem, comp.compReleaseIn + comp.compReleaseMem,
                                     lim.limReleaseIn + lim.limReleaseMem})
            EXPECT_NEAR(pairSum, 1.0, 1e-15);
    }
}

// The expected depths follow max(0.01, 2 * eqAmount - 1): 0.75 gives 0.5, while 0.505 also gives
// 0.01, just where the floor ends.
TEST(ParameterMapping, EqDepthFloorsAtOneHundredth) {
    const struct {
        float eqAmount;
        double depth;
    } cases[] = {{0.0f, 0.01}, {0.25f, 0.01}, {0.5f, 0.01}, {0.505f, 0.01}, {0.75f, 0.5}, {1.0f, 1.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(designFor(0.5f, c.eqAmount, 0.5f, 1.0f).bands.eqDepth, c.depth, 1e-6) << c.eqAmount;

    // Music at eqAmount 0.5: band 1 is designed with 12.8 dB × 0.01.
    const BandCoefficients set = designFor(0.5f, 0.5f, 0.5f, 1.0f).bands;
    // Measures the designed section at its own centre, which shows that the depth reaches the
    // filter and is not merely reported in eqDepth.
    EXPECT_NEAR(set.bandSections[1].responseDb(set.bandFreqHz[1], kRate), 0.128, 1e-4);
}

// The gains follow 40 * (boost - 0.5) dB: 0.75 is +10 dB, a factor of 3.16228, and 0.25 is -10 dB,
// a factor of 0.31623.
TEST(ParameterMapping, BoostGainSpansTwentyDecibelsEachWay) {
    const struct {
        float boost;
        double gain;
    } cases[] = {{0.0f, 0.1}, {0.25f, 0.31623}, {0.5f, 1.0}, {0.75f, 3.16228}, {1.0f, 10.0}};
    for (const auto& c : cases)
        expectFigure(designFor(0.5f, 0.5f, c.boost, 1.0f).limiter.boostGain, c.gain, "boost");
}

// The boundary value 0.5 itself belongs to Music, and anything just below it is Voice.
TEST(ParameterMapping, MusicStartsAtOneHalf) {
    EXPECT_EQ(designFor(0.5f, 0.5f, 0.5f, 0.5f).compressor.musicMode, 1);
    EXPECT_EQ(designFor(0.5f, 0.5f, 0.5f, 0.5f).compressor.compRmsMs, 25.0);
    EXPECT_EQ(designFor(0.5f, 0.5f, 0.5f, 0.4999f).compressor.musicMode, 0);
}

// The lists match the nonzero gains of the mode tables. Full eqAmount is used so that no band is
// left at the floored depth.
TEST(ParameterMapping, EachModeRunsItsBands) {
    const auto running = [](const CoefficientSet& set) {
        std::vector<int> bands;
        for (int k = 0; k < kBandCount; ++k)
            if (set.bands.bandRuns(k)) bands.push_back(k);
        return bands;
    };
    EXPECT_EQ(running(designFor(0.5f, 1.0f, 0.5f, 1.0f)), (std::vector<int>{0, 1, 4, 6, 7, 10}));
    EXPECT_EQ(running(designFor(0.5f, 1.0f, 0.5f, 0.0f)), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 10, 11}));
}

// Equal inputs must give bit-identical results, so the comparisons are exact. b0 and a1 stand in
// for the whole section. An eqAmount of 0.9 gives a depth of 0.8, enough for the Voice bands to
// differ clearly from the identity.
TEST(ParameterMapping, SwitchingModesBackRestoresTheCoefficients) {
    const auto b0Of = [](const CoefficientSet& set) {
        std::array<double, kBandCount> b0;
        for (int k = 0; k < kBandCount; ++k)
            b0[k] = set.bands.bandSections[k].b0;
        return b0;
    };
    const auto a1Of = [](const CoefficientSet& set) {
        std::array<double, kBandCount> a1;
        for (int k = 0; k < kBandCount; ++k)
            a1[k] = set.bands.bandSections[k].a1;
        return a1;
    };
    const CoefficientSet voice = designCoefficients({0.3f, 0.9f, 0.6f, 0.0f}, kRate);
    const CoefficientSet music = designCoefficients({0.3f, 0.9f, 0.6f, 1.0f}, kRate);
    const CoefficientSet musicAgain = designCoefficients({0.3f, 0.9f, 0.6f, 1.0f}, kRate);
    EXPECT_EQ(b0Of(musicAgain), b0Of(music));
    EXPECT_EQ(a1Of(musicAgain), a1Of(music));
    EXPECT_EQ(musicAgain.compressor.compReleaseIn, music.compressor.compReleaseIn);
    // Design is pure: bands Music skips hold the identity, not a Voice design.
    for (int band : {2, 5, 8, 11}) {
        // Confirms that Voice really filters in these bands; otherwise the identity checks on
        // Music below would prove nothing.
        EXPECT_NE(voice.bands.bandSections[band].b0, 1.0) << band;
        EXPECT_EQ(music.bands.bandSections[band].b0, 1.0) << band;
        EXPECT_EQ(music.bands.bandSections[band].a1, 0.0) << band;
    }
}

// Exact equality at each rate shows that the 1 and 0 weights do not come from a rate-dependent
// exponential that merely lands close to them.
TEST(ParameterMapping, InstantAttackAtEveryRate) {
    for (double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        const CoefficientSet set = designFor(0.5f, 0.5f, 0.5f, 1.0f, rate);
        EXPECT_EQ(set.compressor.compAttackIn, 1.0) << rate;
        EXPECT_EQ(set.compressor.compAttackMem, 0.0) << rate;
        EXPECT_EQ(set.limiter.limAttackIn, 1.0) << rate;
        EXPECT_EQ(set.limiter.limAttackMem, 0.0) << rate;
    }
}

TEST(ParameterMapping, BandsStayStableAtEveryRate) {
    // Bands whose frequency lies near or past Nyquist at low rates are
    // designed below it instead of with poles on or outside the unit circle.
    for (double rate : {1000.0, 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 96000.0, 1310000.0}) {
        for (float musicVoice : {0.0f, 1.0f}) {
            // Full depth gives the largest gains. At 1000 Hz, Nyquist is 500 Hz, far below the
            // 16000 Hz band of Music and the upper bands of Voice.
            const BandCoefficients set = designFor(0.5f, 1.0f, 0.5f, musicVoice, rate).bands;
            for (int k = 0; k < kBandCount; ++k) {
                if (!set.bandRuns(k)) continue;
                const BiquadCoefficients& c = set.bandSections[k];
                // Both poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
                EXPECT_LT(std::fabs(c.a2), 1.0 - 1e-9) << rate << " band " << k;
                // The margin has to stay tiny, since at 1310000 Hz the low bands have poles very
                // close to the unit circle.
                EXPECT_LT(std::fabs(c.a1), 1.0 + c.a2 - 1e-9) << rate << " band " << k;
                // Stable poles alone do not rule out a wild response, so a sweep in 5% steps up to
                // Nyquist also limits it to the band's gain plus 0.5 dB.
                for (double f = 10.0; f < rate / 2; f *= 1.05)
                    EXPECT_LT(std::fabs(c.responseDb(f, rate)), std::fabs(set.bandGainDb[k]) + 0.5)
                        << rate << " band " << k;
            }
        }
    }
}

TEST(SampleCounts, RoundHalfUp) {
    // 5 ms at 44100 Hz is 220.5 samples and 25 ms is 1102.5, so both are exact halves that must go
    // up. The other two cases are whole numbers and must stay as they are.
    EXPECT_EQ(samplesForTime(5.0, 44100.0), 221);
    EXPECT_EQ(samplesForTime(25.0, 44100.0), 1103);
    EXPECT_EQ(samplesForTime(5.0, 48000.0), 240);  // 240 + 0.5 truncates to 240
    EXPECT_EQ(samplesForTime(25.0, 96000.0), 2400);
}

}  // namespace
}  // namespace qlumen
