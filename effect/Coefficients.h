// The control side of the enhancer: the four parameter values, the Music and
// Voice tables, and the complete coefficient set the signal path reads.
// Computing a set is a pure function of the parameters and the sample rate
// (apart from skipped bands, which keep their previous design).
#pragma once

#include <array>
#include <cstdint>

namespace qlumen {

constexpr int kBandCount = 12;        // six per channel: 0..5 left, 6..11 right
constexpr int kBandsPerChannel = 6;
constexpr int kAllpassSections = 12;  // on the left channel of the width stage

struct ParameterValues {
  float width = 0.5f;       // "Q-lumen3D"
  float eqAmount = 0.5f;    // "Q-lumenEQ"
  float boost = 0.5f;       // "Q-lumenBoost"
  float musicVoice = 0.5f;  // "Music/Voice": Music at 0.5 and above
};

// One tuning table; every setting is a float in 0..1 mapped by a fixed formula.
struct ModeTable {
  std::array<float, kBandsPerChannel> bandGain;  // 32·s − 16 dB
  std::array<float, kBandsPerChannel> bandFreq;  // band-specific logarithmic range
  std::array<float, kBandsPerChannel> bandQ;     // 10^s
  float compAttack;     // 200·s ms
  float compRelease;    // 50 × 100^s ms
  float compThreshold;  // 40·s − 40 dB
  float makeup;         // 40·s − 20 dB
  float compRatio;      // 0.8 × 25^s
  float limRelease;     // 50 × 100^s ms
  float limCeiling;     // 12·s − 12 dB
  double compRmsMs;     // used directly
};

extern const ModeTable kMusicTable;
extern const ModeTable kVoiceTable;

// Smoothing pair of a one-pole follower: new = In × input + Mem × old.
struct EnvelopePair {
  double in = 0.0;
  double mem = 0.0;
};

// Everything the signal path reads, written only by the control side.
struct CoefficientSet {
  float width = 0.5f;
  std::int16_t musicMode = 1;
  double compLookaheadMs = 5.0;
  double compRmsMs = 25.0;

  std::array<double, kBandCount> bandGainDb{};
  std::array<double, kBandCount> bandFreqHz{};
  std::array<double, kBandCount> bandQ{};
  std::array<std::int16_t, kBandCount> bandEnabled{};
  double eqDepth = 0.01;
  std::array<double, kBandCount> bandB0{};
  std::array<double, kBandCount> bandB1{};
  std::array<double, kBandCount> bandB2{};
  std::array<double, kBandCount> bandA1{};
  std::array<double, kBandCount> bandA2{};

  double compRmsIn = 0.0, compRmsMem = 0.0;
  double compAttackIn = 0.0, compAttackMem = 0.0;
  double compReleaseIn = 0.0, compReleaseMem = 0.0;
  double compKneeLow = 0.0, compKneeHigh = 0.0;
  double compThreshold = 1.0, compThresholdInv = 1.0;
  double compLowerA = 0.0, compLowerB = 0.0, compLowerC = 0.0;
  double compUpperA = 0.0, compUpperB = 0.0, compUpperC = 0.0;
  // Level (dB) where the upper polynomial's interval ends. Beyond it the
  // quadratic no longer describes the curve: it would stop compressing and
  // then expand without bound.
  double compCurveTopDb = 30.0;
  double makeupGain = 1.0;
  double compSlope = 1.0;  // 1 / ratio, kept for inspection

  double boostGain = 1.0;
  double limCeiling = 1.0, limCeilingInv = 1.0;
  double limAttackIn = 1.0, limAttackMem = 0.0;
  double limReleaseIn = 0.0, limReleaseMem = 0.0;

  // True when band k runs in the equaliser.
  bool bandRuns(int k) const { return bandGainDb[k] != 0.0 && bandEnabled[k] != 0; }
};

// 10^(dB/20), computed as a power of ten with the exponent dB × 0.05.
double decibelsToGain(double decibels);

// Pair for a smoothing time of timeMs at sampleRateHz.
EnvelopePair envelopePair(double timeMs, double sampleRateHz);

// A time in milliseconds as a whole number of samples (round half up).
int samplesForTime(double timeMs, double sampleRateHz);

// Recomputes the whole set from the parameters at sampleRateHz. Bands whose
// gain is 0 dB are not designed and keep the coefficients already in `set`.
void computeCoefficients(const ParameterValues& parameters, double sampleRateHz, CoefficientSet& set);

}  // namespace qlumen
