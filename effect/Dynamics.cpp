#include "effect/Dynamics.h"

#include <cmath>

#include "effect/Denormals.h"
#include "effect/FastMath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qlumen {
namespace {

// 20·log10(2): decibels per octave of level.
constexpr double kDecibelsPerOctave = 6.020599913279624;

// Gate of the Voice mode, on the RMS level: shut below −70 dB, then a
// quadratic that opens smoothly and reaches 1 at 0.032 (about −30 dB).
constexpr double kGateShut = 0.0003162;
constexpr double kGateOpen = 0.032;

// Limiter knee edges, ±3 dB around the ceiling, as linear envelope levels.
const double kLimiterKneeLow = std::pow(10.0, -3.0 / 20.0);
const double kLimiterKneeHigh = std::pow(10.0, 3.0 / 20.0);
constexpr double kOneEighteenth = 0.05555555555555555;
constexpr double kOneThird = 0.3333333333333333;

inline int nextPosition(int position, int length) noexcept {
    return position + 1 == length ? 0 : position + 1;
}

inline double gateFactor(double rms) noexcept {
    if (rms < kGateShut) return 0.0;
    if (rms < kGateOpen) return rms * (813.80208 * rms + 5.2083333) - 1.2698176e-15;
    return 1.0;
}

// Largest value of a window. Inlined into each build of the limiter, so the
// AVX2 build scans four lanes per instruction.
QLUMEN_INLINE double peakOf(const double* window, int length) noexcept {
    // Four running maxima, so the scan is not one long chain of dependent
    // comparisons; the largest value is the same in any order.
    double peaks[4] = {0.0, 0.0, 0.0, 0.0};
    int i = 0;
    for (; i + 4 <= length; i += 4)
        for (int lane = 0; lane < 4; ++lane)
            peaks[lane] = window[i + lane] > peaks[lane] ? window[i + lane] : peaks[lane];
    for (; i < length; ++i)
        peaks[0] = window[i] > peaks[0] ? window[i] : peaks[0];
    const double low = peaks[1] > peaks[0] ? peaks[1] : peaks[0];
    const double high = peaks[3] > peaks[2] ? peaks[3] : peaks[2];
    return high > low ? high : low;
}

#if defined(__SSE2__)
// A pair of lanes and of their masks (all ones or all zeros), for selects
// by sign that the wide build turns into blends.
typedef double LanePair __attribute__((vector_size(16)));
typedef long long MaskPair __attribute__((vector_size(16)));

// Which pair an envelope follower moves with: attack while the level rises
// and the envelope lies below it, release while the level does not rise and
// the envelope does not lie below it, otherwise the pair in use stays. The
// choice lives in comparison masks on the low lanes of vector registers, so
// it never becomes a branch (the direction changes from frame to frame and
// would be mispredicted) nor a move between register files. The envelope is
// computed with each pair and the chosen result selected: the products then
// never wait for the choice.
struct BallisticChoice {
    __m128d attacking = _mm_setzero_pd();  // neither: the pair the last block ended with
    __m128d releasing = _mm_setzero_pd();

    static __m128d allOnes() noexcept { return _mm_castsi128_pd(_mm_set1_epi32(-1)); }

    // attacking = attack or (attacking and not release), releasing likewise,
    // arranged so that `below`, which waits on the envelope, enters last.
    QLUMEN_INLINE void follow(__m128d rising, __m128d below) noexcept {
        const __m128d notRising = _mm_andnot_pd(rising, allOnes());
        const __m128d attackingNext =
            _mm_or_pd(_mm_and_pd(below, _mm_or_pd(rising, attacking)), _mm_and_pd(rising, attacking));
        const __m128d releasingNext =
            _mm_or_pd(_mm_andnot_pd(below, _mm_or_pd(notRising, releasing)), _mm_and_pd(notRising, releasing));
        attacking = attackingNext;
        releasing = releasingNext;
    }
    // The two masks never hold together.
    QLUMEN_INLINE __m128d select(__m128d viaAttack, __m128d viaRelease, __m128d viaKept) const noexcept {
        const __m128d kept = _mm_andnot_pd(_mm_or_pd(attacking, releasing), allOnes());
        return _mm_or_pd(_mm_and_pd(attacking, viaAttack),
                         _mm_or_pd(_mm_and_pd(releasing, viaRelease), _mm_and_pd(kept, viaKept)));
    }
    double select(double viaAttack, double viaRelease, double viaKept) const noexcept {
        return _mm_cvtsd_f64(select(_mm_set_sd(viaAttack), _mm_set_sd(viaRelease), _mm_set_sd(viaKept)));
    }
};
#endif

}  // namespace

// --- Compressor ---------------------------------------------------------------

bool Compressor::allocate(int length) noexcept {
    if (!compDelayLeft_.allocate(length) || !compDelayRight_.allocate(length)) {
        release();
        return false;
    }
    return true;
}

void Compressor::release() noexcept {
    compDelayLeft_.release();
    compDelayRight_.release();
}

void Compressor::reset() noexcept {
    compDelayLeft_.clear();
    compDelayRight_.clear();
    compMeanSquare_ = compRms_ = compRmsPrev_ = compEnvelope_ = 0.0;
    compBallisticIn_ = compBallisticMem_ = 0.0;
}

void Compressor::process(VectorBuild build, const CompressorCoefficients& coefficients, double* left, double* right,
                         int frames, double* scratch) noexcept {
    if (frames <= 0 || !ready()) return;
    runInBuild(build, [&](auto) QLUMEN_PASS {
        double* level = scratch;          // RMS level per frame
        double* gain = scratch + frames;  // envelope, then gain, per frame
        bool aboveKnee = false;           // any frame in this block past the knee's start

        // Detector, RMS and envelope. The mean square and the envelope are the
        // stage's two recurrences; one loop lets them overlap. The envelope
        // follows with the attack pair while the level rises above it, with the
        // release pair while the level falls below it, and otherwise with the
        // pair in use (BallisticChoice).
        {
            const double in = coefficients.compRmsIn;
            const double mem = coefficients.compRmsMem;
            const double keptIn = compBallisticIn_, keptMem = compBallisticMem_;
            const double attackIn = coefficients.compAttackIn, attackMem = coefficients.compAttackMem;
            const double releaseIn = coefficients.compReleaseIn, releaseMem = coefficients.compReleaseMem;
            double meanSquare = compMeanSquare_;
            double previous = compRms_;
            double envelope = compEnvelope_;
#if defined(__SSE2__)
            // The same operations on the low lanes of vector registers, beside the
            // choice of the envelope's pair.
            {
                const __m128d inV = _mm_set_sd(in), memV = _mm_set_sd(mem), guardV = _mm_set_sd(kDenormalGuard);
                const __m128d keptInV = _mm_set_sd(keptIn), keptMemV = _mm_set_sd(keptMem);
                const __m128d attackInV = _mm_set_sd(attackIn), attackMemV = _mm_set_sd(attackMem);
                const __m128d releaseInV = _mm_set_sd(releaseIn), releaseMemV = _mm_set_sd(releaseMem);
                BallisticChoice choice;
                __m128d meanSquareV = _mm_set_sd(meanSquare), previousV = _mm_set_sd(previous);
                __m128d envelopeV = _mm_set_sd(envelope);
                auto levelOf = [&](int i) QLUMEN_PASS {
                    const __m128d x =
                        _mm_max_sd(_mm_load_sd(&left[i]), _mm_load_sd(&right[i]));  // left > right ? left : right
                    meanSquareV = _mm_add_sd(
                        _mm_add_sd(_mm_mul_sd(inV, _mm_mul_sd(x, x)), _mm_mul_sd(memV, meanSquareV)), guardV);
                    const __m128d rms = _mm_sqrt_sd(meanSquareV, meanSquareV);
                    _mm_store_sd(&level[i], rms);
                    return rms;
                };
                int i = 0;
                bool triggered = false;
                for (; i < frames && !triggered; ++i) {
                    const __m128d rms = levelOf(i);
                    choice.follow(_mm_cmplt_sd(previousV, rms), _mm_cmplt_sd(envelopeV, rms));
                    const __m128d viaKept = _mm_add_sd(_mm_mul_sd(rms, keptInV), _mm_mul_sd(envelopeV, keptMemV));
                    const __m128d viaAttack = _mm_add_sd(_mm_mul_sd(rms, attackInV), _mm_mul_sd(envelopeV, attackMemV));
                    const __m128d viaRelease =
                        _mm_add_sd(_mm_mul_sd(rms, releaseInV), _mm_mul_sd(envelopeV, releaseMemV));
                    envelopeV = choice.select(viaAttack, viaRelease, viaKept);
                    _mm_store_sd(&gain[i], envelopeV);
                    previousV = rms;
                    triggered = (_mm_movemask_pd(_mm_or_pd(choice.attacking, choice.releasing)) & 1) != 0;
                }
                // Once attack or release has applied, one of them always does: the
                // rest of the block chooses between those two alone, with one mask.
                if (triggered) {
                    __m128d attacking = choice.attacking;
                    for (; i < frames; ++i) {
                        const __m128d rms = levelOf(i);
                        const __m128d rising = _mm_cmplt_sd(previousV, rms);
                        const __m128d below = _mm_cmplt_sd(envelopeV, rms);
                        const __m128d viaAttack =
                            _mm_add_sd(_mm_mul_sd(rms, attackInV), _mm_mul_sd(envelopeV, attackMemV));
                        const __m128d viaRelease =
                            _mm_add_sd(_mm_mul_sd(rms, releaseInV), _mm_mul_sd(envelopeV, releaseMemV));
                        // As BallisticChoice::follow with releasing = not attacking, as
                        // selects that the wide build makes single blends, which
                        // shortens the envelope's chain from frame to frame.
                        const MaskPair risingMask = (MaskPair)rising;
                        const MaskPair belowMask = (MaskPair)below;
                        const MaskPair attackingMask = (MaskPair)attacking;
                        const MaskPair attackingNext =
                            risingMask < 0 ? (belowMask | attackingMask) : (belowMask & attackingMask);
                        attacking = (__m128d)attackingNext;
                        const LanePair chosen = attackingNext < 0 ? (LanePair)viaAttack : (LanePair)viaRelease;
                        envelopeV = (__m128d)chosen;
                        _mm_store_sd(&gain[i], envelopeV);
                        previousV = rms;
                    }
                    choice.attacking = attacking;
                    choice.releasing = _mm_andnot_pd(attacking, BallisticChoice::allOnes());
                }
                meanSquare = _mm_cvtsd_f64(meanSquareV);
                previous = _mm_cvtsd_f64(previousV);
                envelope = _mm_cvtsd_f64(envelopeV);
                compBallisticIn_ = choice.select(attackIn, releaseIn, keptIn);
                compBallisticMem_ = choice.select(attackMem, releaseMem, keptMem);
            }
#else
      bool attacking = false;  // neither: the pair the last block ended with
      bool releasing = false;
      for (int i = 0; i < frames; ++i) {
        const double x = right[i] < left[i] ? left[i] : right[i];
        meanSquare = in * (x * x) + mem * meanSquare + kDenormalGuard;
        const double rms = std::sqrt(meanSquare);
        level[i] = rms;
        const bool rising = rms > previous;
        const bool below = envelope < rms;
        const bool attack = rising && below;
        const bool release = !rising && !below;
        attacking = attack || (attacking && !release);
        releasing = release || (releasing && !attack);
        const double viaKept = rms * keptIn + envelope * keptMem;
        const double viaAttack = rms * attackIn + envelope * attackMem;
        const double viaRelease = rms * releaseIn + envelope * releaseMem;
        envelope = attacking ? viaAttack : (releasing ? viaRelease : viaKept);
        gain[i] = envelope;
        previous = rms;
      }
      compBallisticIn = attacking ? attackIn : (releasing ? releaseIn : keptIn);
      compBallisticMem = attacking ? attackMem : (releasing ? releaseMem : keptMem);
#endif
            // Only whether the largest envelope passes the knee matters, so it is
            // found in a pass of its own, four lanes at a time.
            aboveKnee = peakOf(gain, frames) > coefficients.compKneeLow;
            compMeanSquare_ = meanSquare;
            compRmsPrev_ = frames >= 2 ? level[frames - 2] : compRms_;
            compRms_ = previous;
            compEnvelope_ = envelope;
        }

        // Gain curve: unity up to the knee, then the envelope over the threshold
        // raised to a power that is a quadratic in the envelope's level in dB;
        // with d = K·log2(e) that quadratic is taken directly in log2(e).
        double* log2Envelopes = scratch + 2 * frames;
        if (aboveKnee) {
            // Logarithms first, in a loop of their own: two short dependency chains
            // per frame overlap far better than one long one.
            for (int i = 0; i < frames; ++i)
                log2Envelopes[i] = fastLog2(gain[i]);
            const double kneeLow = coefficients.compKneeLow, kneeHigh = coefficients.compKneeHigh;
            const double k2 = kDecibelsPerOctave * kDecibelsPerOctave;
            const double lowerA = coefficients.compLowerA * k2, lowerB = coefficients.compLowerB * kDecibelsPerOctave,
                         lowerC = coefficients.compLowerC;
            const double upperA = coefficients.compUpperA * k2, upperB = coefficients.compUpperB * kDecibelsPerOctave,
                         upperC = coefficients.compUpperC;
            const double log2ThresholdInv = coefficients.compLog2ThresholdInv;
            // Above the curve's top the exponent stays at its value there (the
            // ratio's slope), so no envelope, however large, turns the gain into
            // an amplification; below it nothing changes.
            const double log2Top = coefficients.compCurveTopDb / kDecibelsPerOctave;
            for (int i = 0; i < frames; ++i) {
                const double envelope = gain[i];
                const double log2Envelope = log2Envelopes[i];
                const double log2Curve = log2Envelope < log2Top ? log2Envelope : log2Top;
                const bool upper = envelope > kneeHigh;
                const double a = upper ? upperA : lowerA;
                const double b = upper ? upperB : lowerB;
                const double c = upper ? upperC : lowerC;
                const double power = (a * log2Curve + b) * log2Curve + c;
                const double curve = fastExp2(power * (log2Envelope + log2ThresholdInv));
                gain[i] = envelope > kneeLow ? curve : 1.0;
            }
        } else {
            for (int i = 0; i < frames; ++i)
                gain[i] = 1.0;
        }

        // The gain applies to the look-ahead delayed signal, with make-up and, in
        // Voice mode, the gate of the current level.
        compDelayLeft_.process(left, frames, log2Envelopes);
        compDelayRight_.process(right, frames, log2Envelopes);
        const double makeup = coefficients.makeupGain;
        if (coefficients.musicMode != 0) {
            for (int i = 0; i < frames; ++i) {
                left[i] = left[i] * gain[i] * makeup;
                right[i] = right[i] * gain[i] * makeup;
            }
        } else {
            for (int i = 0; i < frames; ++i) {
                const double gate = gateFactor(level[i]) * makeup;
                left[i] = gate * (left[i] * gain[i]);
                right[i] = gate * (right[i] * gain[i]);
            }
        }
    });
}

// --- Limiter --------------------------------------------------------------------

bool Limiter::allocate(int delayLength, int holdLength) noexcept {
    release();
    if (holdLength <= 0 || !limDelayLeft_.allocate(delayLength) || !limDelayRight_.allocate(delayLength) ||
        !limPeakWindow_.allocate(static_cast<std::size_t>(holdLength))) {
        release();
        return false;
    }
    limHoldLength_ = holdLength;
    return true;
}

void Limiter::release() noexcept {
    limDelayLeft_.release();
    limDelayRight_.release();
    limPeakWindow_.release();
    limHoldLength_ = 0;
    limWindowPos_ = limHoldCountdown_ = 0;
}

void Limiter::reset() noexcept {
    limDelayLeft_.clear();
    limDelayRight_.clear();
    limPeak_ = limPeakPrev_ = limEnvelope_ = 0.0;
    limBallisticIn_ = limBallisticMem_ = 0.0;
    limWindowPos_ = 0;
    limHoldCountdown_ = limHoldLength_;
}

void Limiter::process(VectorBuild build, const LimiterCoefficients& coefficients, double* left, double* right,
                      int frames, double* scratch) noexcept {
    if (frames <= 0 || !ready()) return;
    runInBuild(build, [&](auto) QLUMEN_PASS {
        double* gain = scratch;  // envelope, then gain, per frame
        bool inKnee = false;     // any frame of this block within ±3 dB of the ceiling

        // Boost and scale into the limiter's domain (1.0 = ceiling).
        const double scale = coefficients.limCeilingInv * coefficients.boostGain;
        for (int i = 0; i < frames; ++i) {
            left[i] = left[i] * scale;
            right[i] = right[i] * scale;
        }

        // Follow the held peak of the larger magnitude of the two channels.
        {
            const double attackIn = coefficients.limAttackIn, attackMem = coefficients.limAttackMem;
            const double releaseIn = coefficients.limReleaseIn, releaseMem = coefficients.limReleaseMem;
            double* window = limPeakWindow_.data();
            const int holdLength = limHoldLength_;
            int windowPos = limWindowPos_;
            int countdown = limHoldCountdown_;
            double peak = limPeak_;
            double peakPrev = limPeakPrev_;
            double envelope = limEnvelope_;
            double ballisticIn = limBallisticIn_, ballisticMem = limBallisticMem_;
            bool knee = false;
            for (int i = 0; i < frames; ++i) {
                const double magnitudeLeft = std::fabs(left[i]);
                const double magnitudeRight = std::fabs(right[i]);
                const double x = magnitudeRight < magnitudeLeft ? magnitudeLeft : magnitudeRight;
                peakPrev = peak;
                window[windowPos] = x;
                if (x > peakPrev) {
                    peak = x;
                    if (countdown == 0) peak = peakOf(window, holdLength);
                    countdown = holdLength;
                } else if (countdown != 0) {
                    --countdown;
                } else {
                    peak = peakOf(window, holdLength);
                    countdown = holdLength;
                }
                windowPos = nextPosition(windowPos, holdLength);

                if (peak > peakPrev && envelope < peak) {
                    ballisticIn = attackIn;
                    ballisticMem = attackMem;
                } else if (peak <= peakPrev && envelope >= peak) {
                    ballisticIn = releaseIn;
                    ballisticMem = releaseMem;
                }
                envelope = ballisticMem * envelope + ballisticIn * peak;
                gain[i] = envelope;
            }
            // Whether any envelope lies within the knee, in a pass of its own:
            // bitwise, so that it vectorises.
            {
                const double kneeLow = kLimiterKneeLow, kneeHigh = kLimiterKneeHigh;
                long long within = 0;
                for (int i = 0; i < frames; ++i)
                    within |= -static_cast<long long>((gain[i] > kneeLow) & (gain[i] <= kneeHigh));
                knee = within != 0;
            }
            inKnee = knee;
            limWindowPos_ = windowPos;
            limHoldCountdown_ = countdown;
            limPeak_ = peak;
            limPeakPrev_ = peakPrev;
            limEnvelope_ = envelope;
            limBallisticIn_ = ballisticIn;
            limBallisticMem_ = ballisticMem;
        }

        // Soft knee 6 dB wide around the ceiling, then 1/e above it.
        if (inKnee) {
            double* log2Envelopes = scratch + frames;
            for (int i = 0; i < frames; ++i)
                log2Envelopes[i] = fastLog2(gain[i]);
            for (int i = 0; i < frames; ++i) {
                const double e = gain[i];
                const double log2Envelope = log2Envelopes[i];
                const double d = log2Envelope * kDecibelsPerOctave;
                const double below = d + 3.0;
                const double power =
                    d <= 0.0 ? -(below * below) * kOneEighteenth : (d * kOneEighteenth - kOneThird) * d - 0.5;
                const double knee = fastExp2(power * log2Envelope);
                gain[i] = e <= kLimiterKneeLow ? 1.0 : (e > kLimiterKneeHigh ? 1.0 / e : knee);
            }
        } else {
            for (int i = 0; i < frames; ++i) {
                const double e = gain[i];
                gain[i] = e <= kLimiterKneeLow ? 1.0 : 1.0 / e;
            }
        }

        limDelayLeft_.process(left, frames, scratch + frames);
        limDelayRight_.process(right, frames, scratch + frames);
        const double ceiling = coefficients.limCeiling;
        for (int i = 0; i < frames; ++i) {
            left[i] = left[i] * ceiling * gain[i];
            right[i] = right[i] * ceiling * gain[i];
        }
    });
}

}  // namespace qlumen
