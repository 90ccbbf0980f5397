// Section and curve designs: pure functions from settings and a sample rate
// to coefficients. Nothing here keeps state or touches audio.
#pragma once

#include <array>

namespace qlumen {

// H(z) = (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²)
struct BiquadCoefficients {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    // Magnitude response at freqHz, in dB.
    double responseDb(double freqHz, double rateHz) const;
};

// First-order shelf prototype (1 − zeroCoef·z⁻¹) / (1 − poleCoef·z⁻¹) with
// gainDb at 0 Hz, for the reference angle whose cosine is cosRef.
struct ShelfPrototype {
    double zeroCoef;
    double poleCoef;
};
ShelfPrototype designShelfPrototype(double gainDb, double cosRef);

// First-order shelves: full gain at 0 Hz (low) or at Nyquist (high).
BiquadCoefficients designLowShelf(double gainDb, double freqHz, double sampleRate);
BiquadCoefficients designHighShelf(double gainDb, double freqHz, double sampleRate);

// Second-order peaking section with a prescribed Nyquist gain.
BiquadCoefficients designPeak(double gainDb, double freqHz, double bandwidthHz, double sampleRate);

// Slope of a cubic spline segment: S′(x) = p2·x² + p1·x + p0, x in dB.
struct SlopePolynomial {
    double p2, p1, p0;
    double operator()(double x) const { return (p2 * x + p1) * x + p0; }
};

// Knee curve of the compressor: identity below the knee, slope `slope`
// through (thresholdDb, thresholdDb) above it. One polynomial per interval
// [−70, D − below], [D − below, D + above], [D + above, top].
std::array<SlopePolynomial, 3> designKnee(double slope, double thresholdDb, double kneeBelowDb, double kneeAboveDb,
                                          double topDb);

// Clamped cubic spline through n knots (x increasing). Arrays are 0-based
// here; m receives the second derivatives at the knots. n ≤ kMaxKnots.
constexpr int kMaxKnots = 5;
void splineSecondDerivatives(const double* x, const double* y, int n, double slopeStart, double slopeEnd, double* m);
// One slope polynomial per interval, n − 1 in all, into out.
void splineSlopePolynomials(const double* x, const double* y, const double* m, int n, SlopePolynomial* out);

}  // namespace qlumen
