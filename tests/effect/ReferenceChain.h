// A straightforward evaluation of the enhancer's signal chain: every stage a
// plain loop over the block, in the order and form of its definition, with
// the standard library's log10, pow and sqrt. The optimised effect must stay
// within 1e-6 of it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "effect/Coefficients.h"

namespace qlumen::testing {

// Computes the enhancer's output in double precision, as a yardstick for comparing the optimised
// effect. A block is copied to work buffers and passes through width, compressor, the equaliser
// bands and the limiter, in that order, before it is narrowed to float. Coefficients come from the
// same design function the effect's tests use, so this checks the processing and not the design.
// Filter memory, delay lines, envelopes and hold counters live in the object and continue from
// block to block, so a comparison must start with a new object and feed it the stream in order.
class ReferenceChain {
public:
    // rateHz_ is set in the initialiser list because setParameters already needs it. At 44100 Hz
    // the lines get 221 samples each and the hold window 1103. They start zeroed, and the hold
    // countdown starts full, so the first rescan of the window waits for a whole window.
    ReferenceChain(const ParameterValues& parameters, double rateHz) : rateHz_(rateHz) {
        setParameters(parameters);
        compDelayLength_ = samplesForTime(5.0, rateHz);
        limDelayLength_ = samplesForTime(5.0, rateHz);
        limHoldLength_ = samplesForTime(25.0, rateHz);
        compDelayLeft_.assign(compDelayLength_, 0.0);
        compDelayRight_.assign(compDelayLength_, 0.0);
        limDelayLeft_.assign(limDelayLength_, 0.0);
        limDelayRight_.assign(limDelayLength_, 0.0);
        limPeakWindow_.assign(limHoldLength_, 0.0);
        limHoldCountdown_ = limHoldLength_;
    }

    // Replaces the coefficients and leaves the signal state alone, so a change in mid-stream
    // carries on from the current envelopes and delays. The raw width is kept too, because
    // applyWidth works from it directly.
    void setParameters(const ParameterValues& parameters) {
        set = designCoefficients(parameters, rateHz_);
        width = parameters.width;
    }
    // A line of N samples delays by N - 1, as the newest sample is written before the oldest is
    // read: 220 + 220 = 440 at 44.1 kHz.
    int latency() const { return compDelayLength_ - 1 + limDelayLength_ - 1; }

    // The input is copied before anything is written, so input and output may be the same buffers.
    // Any n works, including 0, since state is carried across calls.
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) {
        std::vector<double> left(n), right(n);
        for (int i = 0; i < n; ++i) {
            // The tiny offset keeps digital silence from entering as exact zero. In double
            // precision it is rounded away for samples above roughly 0.01.
            left[i] = static_cast<double>(inLeft[i]) + 1e-18;
            right[i] = static_cast<double>(inRight[i]) + 1e-18;
        }
        applyWidth(left.data(), right.data(), n);
        applyCompressor(left.data(), right.data(), n);
        // Sections 0 to 5 filter the left channel and 6 to 11 the right. A band with exactly 0 dB
        // gain is skipped, and its filter memory stands still until the band is used again.
        for (int k = 0; k < 6; ++k)
            if (set.bands.bandGainDb[k] != 0.0) applyBand(k, left.data(), n);
        for (int k = 6; k < 12; ++k)
            if (set.bands.bandGainDb[k] != 0.0) applyBand(k, right.data(), n);
        applyLimiter(left.data(), right.data(), n);
        for (int i = 0; i < n; ++i) {
            outLeft[i] = static_cast<float>(left[i]);
            outRight[i] = static_cast<float>(right[i]);
        }
    }

    CoefficientSet set;
    float width = 0.5f;

private:
    void applyWidth(double* left, double* right, int n) {
        // p is the pole of each allpass section, so it must stay below 1; a width of 1.0 used
        // directly would put the pole on the unit circle and the memory would not decay.
        const double p = width < 0.9 ? static_cast<double>(width) : 0.9;
        for (int i = 0; i < n; ++i) {
            const double L = left[i], R = right[i];
            const double M = (L + R) * 0.5;
            // With width 0.5 the mix gives back L and R, and with 0 both sides become the mean.
            // For L = 0.8, R = -0.3 and width 1, M = 0.25 and S = 1.1, so right is -0.85 and the
            // chain's input 1.35.
            const double S = (L - R) * width;
            right[i] = M - S;
            double x = M + S;
            // Twelve first-order allpass sections in series, on the left channel alone. They shift
            // phase without changing level; at p = 0 each is a plain one-sample delay.
            for (int j = 0; j < 12; ++j) {
                const double y = p * (allpassPrevOut_[j] - x) + allpassPrevIn_[j];
                allpassPrevIn_[j] = x;
                allpassPrevOut_[j] = y;
                x = y;
            }
            left[i] = x;
        }
    }

    void applyBand(int band, double* buffer, int n) {
        double s1 = bandState1_[band], s2 = bandState2_[band];
        for (int i = 0; i < n; ++i) {
            // Direct form II: the feedback terms are subtracted to form w, and w and its two
            // predecessors then give the output. s2 must take the old s1 before s1 is overwritten.
            const double w =
                (buffer[i] + 1e-18) - (set.bands.bandSections[band].a1 * s1 + set.bands.bandSections[band].a2 * s2);
            buffer[i] = set.bands.bandSections[band].b0 * w + set.bands.bandSections[band].b1 * s1 +
                        set.bands.bandSections[band].b2 * s2;
            s2 = s1;
            s1 = w;
        }
        bandState1_[band] = s1;
        bandState2_[band] = s2;
    }

    void applyCompressor(double* left, double* right, int n) {
        const int delaySamples = compDelayLength_ - 1;
        for (int i = 0; i < n; ++i) {
            const double L = left[i], R = right[i];
            compDelayLeft_[compWritePos_] = L;
            compDelayRight_[compWritePos_] = R;
            // Reads the oldest sample in the ring. With 221 samples and write position 0, 0 - 220
            // + 221 = 1, the slot that will be overwritten next.
            int r = compWritePos_ - delaySamples;
            if (r < 0) r += compDelayLength_;
            const double dL = compDelayLeft_[r], dR = compDelayRight_[r];
            const double x = R < L ? L : R;
            compRmsPrev_ = compRms_;
            // A one-pole average of the squared level. The added 1e-18 keeps the RMS at about 1e-9
            // or more, so the envelope does not settle at zero before the logarithm.
            compMeanSquare_ = set.compressor.compRmsIn * (x * x) + set.compressor.compRmsMem * compMeanSquare_ + 1e-18;
            compRms_ = std::sqrt(compMeanSquare_);
            if (++compWritePos_ == compDelayLength_) compWritePos_ = 0;
            // Attack needs a rising level above the envelope, release a level that is not rising
            // and an envelope at or above it. In the mixed cases neither branch runs and the
            // previous pair stays in use, which is why the pair is a member.
            if (compRms_ > compRmsPrev_ && compEnvelope_ < compRms_) {
                compBallisticIn_ = set.compressor.compAttackIn;
                compBallisticMem_ = set.compressor.compAttackMem;
            } else if (compRms_ <= compRmsPrev_ && compEnvelope_ >= compRms_) {
                compBallisticIn_ = set.compressor.compReleaseIn;
                compBallisticMem_ = set.compressor.compReleaseMem;
            }
            compEnvelope_ = compRms_ * compBallisticIn_ + compEnvelope_ * compBallisticMem_;
            const double e = compEnvelope_;
            const double d = 20.0 * std::log10(e);
            const double v = e * set.compressor.compThresholdInv;
            // The gain is the envelope over threshold raised to an exponent that is quadratic in
            // decibels. Below the knee it is 1, inside the knee the lower curve applies, and above
            // it the upper curve, whose exponent stops changing at compCurveTopDb.
            double g;
            if (e <= set.compressor.compKneeLow)
                g = 1.0;
            else if (e <= set.compressor.compKneeHigh)
                g = std::pow(
                    v, (set.compressor.compLowerA * d + set.compressor.compLowerB) * d + set.compressor.compLowerC);
            else
                g = std::pow(v, (set.compressor.compUpperA * std::min(d, set.compressor.compCurveTopDb) +
                                 set.compressor.compUpperB) *
                                        std::min(d, set.compressor.compCurveTopDb) +
                                    set.compressor.compUpperC);
            if (set.compressor.musicMode != 0) {
                left[i] = dL * g * set.compressor.makeupGain;
                right[i] = dR * g * set.compressor.makeupGain;
            } else {
                // Outside music mode, quiet passages are faded by the RMS, not by the envelope. At
                // 0.01 the factor is about 0.133, and at 0.032 the polynomial reaches 1, so it
                // joins the upper branch without a step.
                double q;
                if (compRms_ < 0.0003162)
                    q = 0.0;
                else if (compRms_ < 0.032)
                    q = compRms_ * (813.80208 * compRms_ + 5.2083333) - 1.2698176e-15;
                else
                    q = 1.0;
                left[i] = (q * set.compressor.makeupGain) * (dL * g);
                right[i] = (q * set.compressor.makeupGain) * (dR * g);
            }
        }
    }

    // Scans the whole window, whatever the write position, so the cost grows with the hold length.
    // Slots not yet written hold 0 and cannot win.
    double windowMax() const {
        double peak = 0.0;
        for (double value : limPeakWindow_)
            peak = value > peak ? value : peak;
        return peak;
    }

    void applyLimiter(double* left, double* right, int n) {
        const int delaySamples = limDelayLength_ - 1;
        for (int i = 0; i < n; ++i) {
            // Scales the signal so that the ceiling sits at 1.0, or 0 dB, for the detector and the
            // knee. The ceiling is multiplied back at the output, while the boost remains.
            const double k = set.limiter.limCeilingInv * set.limiter.boostGain;
            const double sL = left[i] * k, sR = right[i] * k;
            limDelayLeft_[limWritePos_] = sL;
            limDelayRight_[limWritePos_] = sR;
            int r = limWritePos_ - delaySamples;
            if (r < 0) r += limDelayLength_;
            const double dL = limDelayLeft_[r], dR = limDelayRight_[r];
            // Peak detector on the larger magnitude of the two channels.
            const double x = std::fmax(std::fabs(sL), std::fabs(sR));
            limPeakPrev_ = limPeak_;
            // Stored before any rescan, so the window maximum includes the current sample.
            limPeakWindow_[limWindowPos_] = x;
            if (x > limPeakPrev_) {
                limPeak_ = x;
                if (limHoldCountdown_ == 0) limPeak_ = windowMax();
                limHoldCountdown_ = limHoldLength_;
            } else if (limHoldCountdown_ != 0) {
                // The peak is held while the countdown runs, 1103 samples at 44.1 kHz from the
                // last new peak. After that it drops to the largest value still in the window, not
                // straight to the current sample.
                --limHoldCountdown_;
            } else {
                limPeak_ = windowMax();
                limHoldCountdown_ = limHoldLength_;
            }
            if (++limWritePos_ == limDelayLength_) limWritePos_ = 0;
            if (++limWindowPos_ == limHoldLength_) limWindowPos_ = 0;
            // The same rule as in the compressor, with the held peak in place of the RMS; the last
            // chosen pair persists in the mixed cases.
            if (limPeak_ > limPeakPrev_ && limEnvelope_ < limPeak_) {
                limBallisticIn_ = set.limiter.limAttackIn;
                limBallisticMem_ = set.limiter.limAttackMem;
            } else if (limPeak_ <= limPeakPrev_ && limEnvelope_ >= limPeak_) {
                limBallisticIn_ = set.limiter.limReleaseIn;
                limBallisticMem_ = set.limiter.limReleaseMem;
            }
            limEnvelope_ = limBallisticMem_ * limEnvelope_ + limBallisticIn_ * limPeak_;
            const double e = limEnvelope_;
            const double d = 20.0 * std::log10(e);
            // The pieces meet: at -3 dB the exponent is 0, at 0 dB both curves give -0.5, and at 3
            // dB it is -1, the same as 1 / e. At 1.5 dB it is -0.875, which leaves about 0.19 dB
            // above the ceiling. The test for zero covers an envelope with no logarithm.
            double g;
            if (e == 0.0 || d <= -3.0)
                g = 1.0;
            else if (d <= 0.0)
                g = std::pow(e, -((d + 3.0) * (d + 3.0)) * 0.05555555555555555);
            else if (d <= 3.0)
                g = std::pow(e, (d * 0.05555555555555555 - 0.3333333333333333) * d - 0.5);
            else
                g = 1.0 / e;
            // The gain comes from the undelayed signal but is applied to the delayed one, so it
            // starts to fall before the peak arrives.
            left[i] = dL * set.limiter.limCeiling * g;
            right[i] = dR * set.limiter.limCeiling * g;
        }
    }

    double rateHz_;
    // The allpass arrays are indexed by section in the chain, the band arrays by band number.
    std::array<double, 12> allpassPrevIn_{}, allpassPrevOut_{}, bandState1_{}, bandState2_{};
    std::vector<double> compDelayLeft_, compDelayRight_, limDelayLeft_, limDelayRight_, limPeakWindow_;
    int compDelayLength_ = 0, compWritePos_ = 0, limDelayLength_ = 0, limWritePos_ = 0;
    int limHoldLength_ = 0, limWindowPos_ = 0, limHoldCountdown_ = 0;
    double compMeanSquare_ = 0, compRms_ = 0, compRmsPrev_ = 0, compEnvelope_ = 0, compBallisticIn_ = 0,
           compBallisticMem_ = 0;
    double limPeak_ = 0, limPeakPrev_ = 0, limEnvelope_ = 0, limBallisticIn_ = 0, limBallisticMem_ = 0;
};

}  // namespace qlumen::testing
