/*
 * Turns gains, frequencies and a sample rate into filter coefficients, and knee settings into
 * slope polynomials. Both shelves get a first-order prototype from designShelfPrototype by way of
 * shelfGeometry, then move its corner by a substitution for z⁻¹; the peak is worked out directly.
 * designKnee places four knots, solves for their second derivatives and only then builds the
 * polynomials, which depend on them.
 */
#include "effect/FilterDesign.h"

#include <cmath>
#include <complex>

namespace qlumen {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPiSquared = 9.869604401089358;
// Reference level of the shelf prototype at its corner: e^−0.3, so the
// response at the corner sits 10·log10(1/T) = 1.30 dB from unity.
constexpr double kShelfReference = 0.740818220681718;
// Shelves below this depth take the pole of a shelf this deep; only their
// zero follows the real gain.
constexpr double kShelfFloorDb = -4.0;

double powerRatio(double decibels) {
    return std::pow(10.0, decibels / 10.0);
}

}  // namespace

// Evaluates H on the unit circle. At 0 Hz z1 is 1, and the result reduces to 20·log10 of |(b0 + b1
// + b2) / (1 + a1 + a2)|.
double BiquadCoefficients::responseDb(double freqHz, double rateHz) const {
    const double omega = kTwoPi * freqHz / rateHz;
    const std::complex<double> z1 = std::polar(1.0, -omega);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> numerator = b0 + b1 * z1 + b2 * z2;
    const std::complex<double> denominator = 1.0 + a1 * z1 + a2 * z2;
    return 20.0 * std::log10(std::abs(numerator / denominator));
}

ShelfPrototype designShelfPrototype(double gainDb, double cosRef) {
    // Designed as a cut; a boost is the exact inverse of the cut of its size.
    const bool boost = gainDb > 0.0;
    double g = boost ? -gainDb : gainDb;
    bool floored = false;
    double realGain = 0.0;
    // The pole formula divides by P − T, which reaches zero at −1.30 dB. Holding g at −4 dB or
    // lower keeps P at 0.398 or less, clear of T = 0.741.
    if (g > kShelfFloorDb) {
        floored = true;
        realGain = g;
        g = kShelfFloorDb;
    }
    const double r = cosRef;
    const double T = kShelfReference;
    const double P = powerRatio(g);
    const double s = std::sqrt(P);
    const double D1 = T - s;
    const double S1 = T + s;
    const double pole =
        (std::sqrt((r + 1.0) * (r * D1 * D1 - S1 * S1 + 2.0 * T * (P + 1.0))) + r * D1 + P - s) / (P - T);
    const double zeroPower = floored ? powerRatio(realGain) : P;
    // Makes the gain at 0 Hz, (1 − zero) / (1 − pole), the square root of zeroPower: −2 dB gives
    // 0.631, hence an amplitude of 0.794. At 0 dB, with the pole below 1, the zero falls on the
    // pole and the section is flat.
    const double zero = 1.0 - std::sqrt(zeroPower * (1.0 - pole) * (1.0 - pole));
    return boost ? ShelfPrototype{pole, zero} : ShelfPrototype{zero, pole};
}

namespace {

// What both shelves share: the prototype for the reference angle at
// fs/2 − 20 Hz, where it is defined, and the angles of corner and reference.
struct ShelfGeometry {
    double A, B;   // prototype zero and pole
    double omega;  // corner
    double theta;  // reference
};

ShelfGeometry shelfGeometry(double gainDb, double freqHz, double sampleRate) {
    // At exactly π the cosine would be −1 and the pole would come out as 1 whatever the gain, with
    // the zero on top of it. At 44100 Hz theta is about 3.1387.
    const double theta = (sampleRate - 40.0) / sampleRate * kPi;
    const ShelfPrototype prototype = designShelfPrototype(gainDb, std::cos(theta));
    return {prototype.zeroCoef, prototype.poleCoef, freqHz * kTwoPi / sampleRate, theta};
}

}  // namespace

BiquadCoefficients designLowShelf(double gainDb, double freqHz, double sampleRate) {
    const auto [A, B, omega, theta] = shelfGeometry(gainDb, freqHz, sampleRate);
    // Replaces z⁻¹ in the prototype by (z⁻¹ − k) / (1 − k·z⁻¹). This maps 0 Hz to itself, so the
    // full gain stays there, and this k puts the corner on the prototype's angle π − theta, which
    // corresponds to 20 Hz.
    const double k = std::cos((omega + theta) / 2.0) / std::cos((theta - omega) / 2.0);
    const double n = 1.0 + k * B;
    BiquadCoefficients c;
    c.b0 = (1.0 + k * A) / n;
    c.b1 = -(k + A) / n;
    // Exact zeros matter: PairedCascade::firstOrderSections compares b2 and a2 with 0.0 to choose
    // the loop that skips their products.
    c.b2 = 0.0;
    c.a1 = -(k + B) / n;
    c.a2 = 0.0;
    return c;
}

BiquadCoefficients designHighShelf(double gainDb, double freqHz, double sampleRate) {
    const auto [A, B, omega, theta] = shelfGeometry(gainDb, freqHz, sampleRate);
    // The low shelf's substitution with its sign reversed, so Nyquist lands on the prototype's 0
    // Hz and receives the full gain. The numerator terms and n are both negated, which cancels.
    const double k = std::sin((theta - omega) / 2.0) / std::sin((theta + omega) / 2.0);
    const double n = k * B - 1.0;
    BiquadCoefficients c;
    c.b0 = (k * A - 1.0) / n;
    c.b1 = (k - A) / n;
    c.b2 = 0.0;
    c.a1 = (k - B) / n;
    c.a2 = 0.0;
    return c;
}

// Designs a boost of |gainDb| and, for a cut, exchanges numerator and denominator at the end.
// gainDb must not be 0: G2 and GB2 would both be 1 and F would be 0/0.
BiquadCoefficients designPeak(double gainDb, double freqHz, double bandwidthHz, double sampleRate) {
    const double w0 = kTwoPi * freqHz / sampleRate;
    const double dw = kTwoPi * bandwidthHz / sampleRate;
    const double g = std::fabs(gainDb);
    const bool boost = gainDb > 0.0;

    const double G = std::pow(10.0, g / 20.0);
    // Gain at the band edges: a 4 dB peak is measured at 2 dB, a 12 dB peak at 9 dB. Both rules
    // give 3 dB at 6 dB, so the switch causes no jump.
    const double GB = g <= 6.0 ? std::pow(10.0, g / 40.0) : std::pow(10.0, (g - 3.0) / 20.0);
    const double G2 = G * G;
    const double GB2 = GB * GB;
    const double F = (GB2 - 1.0) * dw * dw * kPiSquared / (G2 - GB2);
    const double w0pi = w0 * w0 - kPiSquared;
    // Nyquist gain, a weighted mean of the powers G2 and 1. Its weight shifts towards G2 as w0
    // nears π. G1 stays between 1 and G, so G2 − G12 is not negative under the roots below.
    const double G1 = std::sqrt((F * G2 + w0pi * w0pi) / (F + w0pi * w0pi));
    const double G12 = G1 * G1;
    const double t = std::tan(w0 / 2.0);
    const double dW =
        std::tan(dw / 2.0) * (1.0 + std::sqrt((G2 - G12) * (GB2 - 1.0) / (std::fabs(GB2 - G12) * (G2 - 1.0))) * t * t);
    // The ratio multiplies t before squaring (not the square-root form used
    // for dW): this places the peak of high bands slightly below f0.
    const double ratio = (G2 - G12) / (G2 - 1.0) * t;
    const double W2 = ratio * ratio;
    // G1 enters unsquared here: the design's reference gain is 1.
    const double E1 = std::fabs(GB2 - G12) * dW * dW -
                      2.0 * W2 * (std::fabs(GB2 - G1) - std::sqrt((GB2 - 1.0) * std::fabs(GB2 - G12)));
    const double E2 = 2.0 * W2 * (std::fabs(G2 - G1) - std::sqrt((G2 - G12) * (G2 - 1.0)));
    const double A = std::sqrt((E1 + E2) / std::fabs(G2 - GB2));
    const double B = std::sqrt((G2 * E1 + GB2 * E2) / std::fabs(G2 - GB2));

    BiquadCoefficients c;
    if (boost) {
        // At 0 Hz numerator and denominator both sum to 4·W2 / n, giving unity; at Nyquist the
        // quotient is G1. Dividing by n makes the leading denominator coefficient 1.
        const double n = 1.0 + W2 + A;
        c.b0 = (G1 + W2 + B) / n;
        c.b1 = -2.0 * (G1 - W2) / n;
        c.b2 = (G1 + W2 - B) / n;
        c.a1 = -2.0 * (1.0 - W2) / n;
        c.a2 = (1.0 + W2 - A) / n;
    } else {
        const double m = G1 + W2 + B;
        c.b0 = (1.0 + W2 + A) / m;
        c.b1 = -2.0 * (1.0 - W2) / m;
        c.b2 = (1.0 + W2 - A) / m;
        c.a1 = -2.0 * (G1 - W2) / m;
        c.a2 = (G1 + W2 - B) / m;
    }
    return c;
}

// Solves a tridiagonal system in two passes. Going forward, m holds elimination factors and u the
// reduced right-hand side; only the backward pass turns m into second derivatives. n must be at
// least 2.
void splineSecondDerivatives(const double* x, const double* y, int n, double slopeStart, double slopeEnd, double* m) {
    double u[kMaxKnots];
    m[0] = -0.5;
    u[0] = (3.0 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - slopeStart);
    for (int i = 1; i < n - 1; ++i) {
        const double sigma = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sigma * m[i - 1] + 2.0;
        m[i] = (sigma - 1.0) / p;
        u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0 * u[i] / (x[i + 1] - x[i - 1]) - sigma * u[i - 1]) / p;
    }
    const double e = 0.5;
    const double w = (3.0 / (x[n - 1] - x[n - 2])) * (slopeEnd - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
    m[n - 1] = (w - e * u[n - 2]) / (e * m[n - 2] + 1.0);
    // Runs downwards because m[k] needs the finished m[k + 1].
    for (int k = n - 2; k >= 0; --k)
        m[k] = m[k] * m[k + 1] + u[k];
}

void splineSlopePolynomials(const double* x, const double* y, const double* m, int n, SlopePolynomial* out) {
    for (int j = 0; j + 1 < n; ++j) {
        const double a = x[j];
        const double b = x[j + 1];
        const double h = b - a;
        // The coefficients are in absolute x, not distance from the knot, so a level in dB can be
        // passed straight to the polynomial.
        out[j].p2 = (m[j + 1] - m[j]) / (2.0 * h);
        out[j].p1 = (m[j] * b - m[j + 1] * a) / h;
        out[j].p0 = ((2.0 * b * b + 2.0 * a * b - a * a) * m[j] + (b * b - 2.0 * a * a - 2.0 * a * b) * m[j + 1] +
                     6.0 * (y[j] - y[j + 1])) /
                    (-6.0 * h);
    }
}

std::array<SlopePolynomial, 3> designKnee(double slope, double thresholdDb, double kneeBelowDb, double kneeAboveDb,
                                          double topDb) {
    const double V = slope;
    const double D = thresholdDb;
    // The knots must increase strictly, so the knee has to lie between −70 and topDb. With slope
    // 0.25, threshold −20, 5 dB either side and top 0, x is −70, −25, −15, 0 and y is −70, −25,
    // −18.75, −15.
    const double x[4] = {-70.0, D - kneeBelowDb, D + kneeAboveDb, topDb};
    const double y[4] = {-70.0, D - kneeBelowDb, (1.0 - V) * D + (D + kneeAboveDb) * V, V * topDb + (1.0 - V) * D};
    double m[4];
    splineSecondDerivatives(x, y, 4, 1.0, V, m);
    std::array<SlopePolynomial, 3> polynomials;
    splineSlopePolynomials(x, y, m, 4, polynomials.data());
    return polynomials;
}

}  // namespace qlumen
