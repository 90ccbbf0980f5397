#include "effect/Coefficients.h"

#include <algorithm>
#include <cmath>

#include "effect/FilterDesign.h"

namespace qlumen {
namespace {

// Natural logarithms of the ranges of the logarithmic mappings.
constexpr double kLn100 = 4.605170185988092;
constexpr double kLn400 = 5.991464547107982;
constexpr double kLn36 = 3.58351893845611;
constexpr double kLn10 = 2.302585092994046;
constexpr double kLn25 = 3.218875824868201;

// Knee geometry of the compressor's static curve, in dB around the threshold.
constexpr double kKneeBelowDb = 20.0;
constexpr double kKneeAboveDb = 20.0;
constexpr double kKneeTopDb = 30.0;
// The gain curve switches to its upper polynomial this far above the threshold.
constexpr double kKneeUpperSwitchDb = 3.0;

constexpr double kLookaheadMs = 5.0;

// Bands are designed no higher than this fraction of the sample rate. At
// 44.1 kHz and above every band lies below it; at lower rates the Music
// 16 kHz peak and the Voice 6.1 kHz shelf would sit at or past Nyquist,
// where their designs have poles on or outside the unit circle.
constexpr double kHighestDesignFraction = 0.45;

double bandFrequencyHz(int band, double setting) {
  if (band == 0) return 20.0 * std::exp(kLn100 * setting);
  if (band == kBandsPerChannel - 1) return 500.0 * std::exp(kLn36 * setting);
  return 40.0 * std::exp(kLn400 * setting);
}

}  // namespace

const ModeTable kMusicTable = {
    {0.0f, 0.9f, 0.5f, 0.5f, 0.9f, 0.5f},   // band gains
    {0.25f, 0.1f, 0.5f, 0.5f, 1.0f, 0.5f},  // band frequencies
    {0.5f, 0.0f, 0.5f, 0.5f, 0.4f, 0.5f},   // band Q
    0.0f,                                   // compressor attack
    0.3f,                                   // compressor release
    0.5f,                                   // compressor threshold
    0.6f,                                   // make-up gain
    0.4f,                                   // compressor ratio
    0.75f,                                  // limiter release
    1.0f,                                   // limiter ceiling
    25.0,                                   // RMS time, ms
};

const ModeTable kVoiceTable = {
    {0.25f, 0.75f, 0.75f, 0.5f, 1.0f, 0.25f},
    {0.3f, 0.306f, 0.422f, 0.5f, 0.75f, 0.7f},
    {0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f},
    0.0761335f,
    0.0f,
    0.5f,
    0.6f,
    0.347945f,
    0.3f,
    1.0f,
    80.0,
};

double decibelsToGain(double decibels) { return std::pow(10.0, decibels * 0.05); }

EnvelopePair envelopePair(double timeMs, double sampleRateHz) {
  const double e = std::exp(-2.2 / (sampleRateHz * timeMs * 0.001));
  return {1.0 - e, e};
}

int samplesForTime(double timeMs, double sampleRateHz) {
  return static_cast<int>(timeMs * sampleRateHz * 0.001 + 0.5);
}

void computeCoefficients(const ParameterValues& parameters, double sampleRateHz, CoefficientSet& set) {
  set.width = parameters.width;
  set.musicMode = parameters.musicVoice >= 0.5f ? 1 : 0;
  set.compLookaheadMs = kLookaheadMs;
  const ModeTable& table = set.musicMode != 0 ? kMusicTable : kVoiceTable;
  set.compRmsMs = table.compRmsMs;

  for (int k = 0; k < kBandsPerChannel; ++k) {
    const double gainDb = 32.0 * static_cast<double>(table.bandGain[k]) - 16.0;
    const double freqHz = bandFrequencyHz(k, table.bandFreq[k]);
    const double q = std::exp(kLn10 * static_cast<double>(table.bandQ[k]));
    for (const int band : {k, k + kBandsPerChannel}) {
      set.bandGainDb[band] = gainDb;
      set.bandFreqHz[band] = freqHz;
      set.bandQ[band] = q;
      set.bandEnabled[band] = 1;
    }
  }

  double eqDepth = (static_cast<double>(parameters.eqAmount) - 0.5) * 2.0;
  if (!(eqDepth >= 0.01)) eqDepth = 0.01;
  set.eqDepth = eqDepth;

  for (int band = 0; band < kBandCount; ++band) {
    if (set.bandGainDb[band] == 0.0) continue;  // not run; keeps its last design
    const double gainDb = set.bandGainDb[band] * eqDepth;
    const double freqHz = std::min(set.bandFreqHz[band], kHighestDesignFraction * sampleRateHz);
    const int position = band % kBandsPerChannel;
    BiquadCoefficients c;
    if (position == 0)
      c = designLowShelf(gainDb, freqHz, sampleRateHz);
    else if (position == kBandsPerChannel - 1)
      c = designHighShelf(gainDb, freqHz, sampleRateHz);
    else
      c = designPeak(gainDb, freqHz, freqHz / set.bandQ[band], sampleRateHz);
    set.bandB0[band] = c.b0;
    set.bandB1[band] = c.b1;
    set.bandB2[band] = c.b2;
    set.bandA1[band] = c.a1;
    set.bandA2[band] = c.a2;
  }

  // Compressor.
  const double attackMs = 200.0 * static_cast<double>(table.compAttack);
  const double releaseMs = 50.0 * std::exp(kLn100 * static_cast<double>(table.compRelease));
  const double thresholdDb = 40.0 * static_cast<double>(table.compThreshold) - 40.0;
  const double makeupDb = 40.0 * static_cast<double>(table.makeup) - 20.0;
  const double ratio = 0.8 * std::exp(kLn25 * static_cast<double>(table.compRatio));
  const double slope = 1.0 / ratio;
  set.compSlope = slope;
  set.compKneeLow = decibelsToGain(thresholdDb - kKneeBelowDb);
  set.compKneeHigh = decibelsToGain(thresholdDb + kKneeUpperSwitchDb);
  // The knee polynomials are slopes of the output curve; minus one makes
  // them the slope of the gain, which the compressor applies as an exponent.
  const std::array<SlopePolynomial, 3> knee = designKnee(slope, thresholdDb, kKneeBelowDb, kKneeAboveDb, kKneeTopDb);
  set.compLowerA = knee[1].p2;
  set.compLowerB = knee[1].p1;
  set.compLowerC = knee[1].p0 - 1.0;
  set.compUpperA = knee[2].p2;
  set.compUpperB = knee[2].p1;
  set.compUpperC = knee[2].p0 - 1.0;
  set.compCurveTopDb = kKneeTopDb;
  set.makeupGain = decibelsToGain(makeupDb);
  set.compThreshold = decibelsToGain(thresholdDb);
  set.compThresholdInv = 1.0 / set.compThreshold;
  const EnvelopePair attack = attackMs == 0.0 ? EnvelopePair{1.0, 0.0} : envelopePair(attackMs, sampleRateHz);
  set.compAttackIn = attack.in;
  set.compAttackMem = attack.mem;
  const EnvelopePair release = envelopePair(releaseMs, sampleRateHz);
  set.compReleaseIn = release.in;
  set.compReleaseMem = release.mem;
  const EnvelopePair rms = envelopePair(set.compRmsMs, sampleRateHz);
  set.compRmsIn = rms.in;
  set.compRmsMem = rms.mem;

  // Limiter: attack is instantaneous.
  const double limReleaseMs = 50.0 * std::exp(kLn100 * static_cast<double>(table.limRelease));
  set.limAttackIn = 1.0;
  set.limAttackMem = 0.0;
  const EnvelopePair limRelease = envelopePair(limReleaseMs, sampleRateHz);
  set.limReleaseIn = limRelease.in;
  set.limReleaseMem = limRelease.mem;
  set.boostGain = decibelsToGain(40.0 * static_cast<double>(parameters.boost) - 20.0);
  set.limCeiling = decibelsToGain(12.0 * static_cast<double>(table.limCeiling) - 12.0);
  set.limCeilingInv = 1.0 / set.limCeiling;
}

}  // namespace qlumen
