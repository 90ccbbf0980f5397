/*
 * Tests the filter and knee design functions against reference figures at 44100 Hz. The shelf and
 * peak designs return a biquad section, and the tests judge it by its response in dB at chosen
 * frequencies, not by its raw coefficients. A parameterised table covers single points, a sweep
 * locates the peaks, and paired designs show that cut and boost cancel. The knee test first checks
 * the spline solver on hand-built knots, then the slopes of the pieces that designKnee returns for
 * the same curve.
 */
#include "effect/FilterDesign.h"

#include <gtest/gtest.h>

#include <vector>

namespace qlumen {
namespace {

constexpr double kRate = 44100.0;
constexpr double kNyquist = kRate / 2.0;
// Figures are given to two decimals.
constexpr double kDbTolerance = 0.005;

enum class Kind { LowShelf, HighShelf, Peak };

// Lets one table drive all three designs. Shelves ignore bandwidthHz, so their rows pass 0.
BiquadCoefficients design(Kind kind, double gainDb, double freqHz, double bandwidthHz) {
    switch (kind) {
        case Kind::LowShelf:
            return designLowShelf(gainDb, freqHz, kRate);
        case Kind::HighShelf:
            return designHighShelf(gainDb, freqHz, kRate);
        case Kind::Peak:
            return designPeak(gainDb, freqHz, bandwidthHz, kRate);
    }
    // Not reached for the three enumerators; it gives the function a return value on the path
    // after the switch.
    return {};
}

struct ResponseCase {
    const char* what;
    Kind kind;
    double gainDb, freqHz, bandwidthHz;
    double atHz, expectedDb;
};

// Empty because it just carries the parameter type that GetParam returns.
class ResponseFigures : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ResponseFigures, MatchTheReferenceResponse) {
    const ResponseCase& c = GetParam();
    const BiquadCoefficients section = design(c.kind, c.gainDb, c.freqHz, c.bandwidthHz);
    EXPECT_NEAR(section.responseDb(c.atHz, kRate), c.expectedDb, kDbTolerance) << c.what << " at " << c.atHz << " Hz";
}

// Peak bandwidth is frequency divided by Q: 16000 / 6369.7147 is 2.5119. The shelves are gentle
// and are not at half gain at their nominal frequency: the -16 dB one reads -1.30 dB there and
// still -10.56 dB at 10 Hz. The 16 kHz peak keeps 7.43 dB at Nyquist, where a plain bilinear
// design would fall to 0 dB, so replacing the design method would break these rows.
INSTANTIATE_TEST_SUITE_P(
    AtFortyFourOne, ResponseFigures,
    ::testing::Values(ResponseCase{"peak +12.8 @72.8", Kind::Peak, 12.8, 72.8226, 72.8226, 72.8226, 12.80},
                      ResponseCase{"peak +12.8 @72.8", Kind::Peak, 12.8, 72.8226, 72.8226, kNyquist, 0.00},
                      ResponseCase{"peak +12.8 @16k", Kind::Peak, 12.8, 16000, 6369.7147, 16000, 12.47},
                      ResponseCase{"peak +12.8 @16k", Kind::Peak, 12.8, 16000, 6369.7147, kNyquist, 7.43},
                      ResponseCase{"peak -16 @800", Kind::Peak, -16, 800, 252.9822, 800, -16.00},
                      ResponseCase{"peak +16 @3.58k", Kind::Peak, 16, 3577.7088, 3577.7088, 3577.7088, 15.99},
                      ResponseCase{"peak +16 @3.58k", Kind::Peak, 16, 3577.7088, 3577.7088, kNyquist, 3.01},
                      ResponseCase{"low shelf -16", Kind::LowShelf, -16, 63.2456, 0, 10, -10.56},
                      ResponseCase{"low shelf -16", Kind::LowShelf, -16, 63.2456, 0, 20, -6.28},
                      ResponseCase{"low shelf -16", Kind::LowShelf, -16, 63.2456, 0, 63.2456, -1.30},
                      ResponseCase{"low shelf -16", Kind::LowShelf, -16, 63.2456, 0, 253, -0.09},
                      ResponseCase{"low shelf -16", Kind::LowShelf, -16, 63.2456, 0, 1000, 0.00},
                      ResponseCase{"high shelf -8", Kind::HighShelf, -8, 6143.0173, 0, 100, 0.00},
                      ResponseCase{"high shelf -8", Kind::HighShelf, -8, 6143.0173, 0, 6143, -1.30},
                      ResponseCase{"high shelf -8", Kind::HighShelf, -8, 6143.0173, 0, 20000, -7.76},
                      ResponseCase{"high shelf -8", Kind::HighShelf, -8, 6143.0173, 0, kNyquist, -8.00},
                      ResponseCase{"low shelf +2 (floored pole)", Kind::LowShelf, 2, 1000, 0, 10, 2.00},
                      ResponseCase{"low shelf +2 (floored pole)", Kind::LowShelf, 2, 1000, 0, 1000, 0.75},
                      ResponseCase{"low shelf +0.16", Kind::LowShelf, 0.16, 1000, 0, 10, 0.16},
                      ResponseCase{"low shelf +0.16", Kind::LowShelf, 0.16, 1000, 0, 1000, 0.07}));

struct Maximum {
    double freqHz;
    double gainDb;
};

// Finds the peak by brute force in steps of 0.05%, about 7 Hz near 14770 Hz, which is finer than
// the tolerances of the callers. On a tie the lowest frequency wins. It suits boosts; for a cut it
// would return a point away from the centre.
Maximum responseMaximum(const BiquadCoefficients& section) {
    Maximum best{0, -1e9};
    for (double f = 10.0; f < kNyquist; f *= 1.0005) {
        const double db = section.responseDb(f, kRate);
        if (db > best.gainDb) best = {f, db};
    }
    return best;
}

TEST(PeakDesign, MaximaLieWhereTheReferenceSays) {
    const Maximum low = responseMaximum(designPeak(12.8, 72.8226, 72.8226, kRate));
    EXPECT_NEAR(low.gainDb, 12.80, kDbTolerance);
    EXPECT_NEAR(low.freqHz, 72.8226, 72.8226 * 0.002);

    // The high band's peak sits below its nominal centre.
    const Maximum high = responseMaximum(designPeak(12.8, 16000, 6369.7147, kRate));
    // The full 12.80 dB is reached here, while the table expects 12.47 dB at the nominal 16000 Hz.
    EXPECT_NEAR(high.gainDb, 12.80, kDbTolerance);
    EXPECT_NEAR(high.freqHz, 14770, 30);

    const Maximum mid = responseMaximum(designPeak(16, 3577.7088, 3577.7088, kRate));
    EXPECT_NEAR(mid.gainDb, 16.00, kDbTolerance);
    // This peak also lies below its nominal 3577.7 Hz, though by far less than the high band's.
    EXPECT_NEAR(mid.freqHz, 3510, 10);
}

TEST(PeakDesign, CutStaysNearUnityFarFromCentre) {
    const BiquadCoefficients cut = designPeak(-16, 800, 252.9822, kRate);
    // "Within 0.02 dB" read to the figure's two decimals: the Nyquist gain is −0.021.
    EXPECT_NEAR(cut.responseDb(20, kRate), 0.0, 0.025);
    EXPECT_NEAR(cut.responseDb(kNyquist, kRate), 0.0, 0.025);
}

// Gains in dB add when sections run in series, so a sum of 0 means that the cut undoes the boost.
// The 1e-9 tolerance demands a true inverse, not two designs that each meet the reference to two
// decimals.
TEST(SectionDesigns, CutAndBoostOfOneSizeAreInverses) {
    const struct {
        Kind kind;
        double gainDb, freqHz, bandwidthHz;
    } cases[] = {{Kind::Peak, 16, 800, 252.9822},      {Kind::Peak, 5, 3000, 3000},
                 {Kind::Peak, 12.8, 16000, 6369.7147}, {Kind::LowShelf, 16, 63.2456, 0},
                 {Kind::HighShelf, 8, 6143.0173, 0},   {Kind::LowShelf, 2, 1000, 0}};
    for (const auto& c : cases) {
        const BiquadCoefficients boost = design(c.kind, c.gainDb, c.freqHz, c.bandwidthHz);
        const BiquadCoefficients cut = design(c.kind, -c.gainDb, c.freqHz, c.bandwidthHz);
        for (double f : {20.0, 100.0, 1000.0, 5000.0, 15000.0, 21000.0})
            EXPECT_NEAR(boost.responseDb(f, kRate) + cut.responseDb(f, kRate), 0.0, 1e-9) << c.freqHz << " at " << f;
    }
}

TEST(KneeDesign, SplineThroughTheCompressorCurve) {
    const double V = 0.344932, D = -20.0;
    // With D at -20 the knots are -70, -40, 0 and 30 dB. Output equals input up to -40, then lies
    // on the line of slope V through the threshold: at 0 dB that is 0.655068 * -20 = -13.1014.
    const double x[4] = {-70, D - 20, D + 20, 30};
    const double y[4] = {-70, D - 20, (1 - V) * D + (D + 20) * V, V * 30 + (1 - V) * D};
    EXPECT_NEAR(y[2], -13.1014, 5e-5);
    EXPECT_NEAR(y[3], -2.7534, 5e-5);

    double m[4];
    // The 1.0 and V arguments fix the slopes at the two end knots. The result is one second
    // derivative per knot, written to m.
    splineSecondDerivatives(x, y, 4, 1.0, V, m);
    const double expected[4] = {0.005955, -0.011910, -0.011910, 0.005955};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(m[i], expected[i], 5e-7) << "knot " << i;

    // The pieces return the slope of the curve, not its level. The second derivatives above
    // confirm the values: over the first 30 dB they average -0.0029775, so the slope falls from 1
    // to 0.9107, and 40 dB at -0.01191 brings it to 0.4343.
    const auto knee = designKnee(V, D, 20, 20, 30);
    EXPECT_NEAR(knee[0](-70), 1.0, 5e-5);
    EXPECT_NEAR(knee[0](-40), 0.9107, 5e-5);
    EXPECT_NEAR(knee[1](-40), 0.9107, 5e-5);
    EXPECT_NEAR(knee[1](0), 0.4343, 5e-5);
    EXPECT_NEAR(knee[2](0), 0.4343, 5e-5);
    EXPECT_NEAR(knee[2](30), 0.3449, 5e-5);
    // The slope is continuous across knots, not only to four digits.
    EXPECT_NEAR(knee[0](-40), knee[1](-40), 1e-12);
    // Neighbouring pieces must agree at the knot they share, or the compressor's slope would jump
    // as the level crosses it.
    EXPECT_NEAR(knee[1](0), knee[2](0), 1e-12);
}

}  // namespace
}  // namespace qlumen
