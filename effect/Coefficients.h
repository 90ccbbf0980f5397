// The control side of the enhancer: the four parameter values, the Music and
// Voice tables, and one coefficient record per stage of the signal path.
// Each record is built by a free design function, a pure function of the
// parameters and the sample rate; each stage's processing reads only its own
// record.
#pragma once

#include <array>
#include <cstdint>

#include "effect/FilterDesign.h"

namespace qlumen {

constexpr int kBandCount = 12;  // six per channel: 0..5 left, 6..11 right
constexpr int kBandsPerChannel = 6;
constexpr int kAllpassSections = 12;  // on the left channel of the width stage

// Look-ahead of both dynamics stages, and the limiter's peak hold.
constexpr double kLookaheadMs = 5.0;
constexpr double kLimiterHoldMs = 25.0;

struct ParameterValues {
    float width = 0.5f;       // "Q-lumen3D"
    float eqAmount = 0.5f;    // "Q-lumenEQ"
    float boost = 0.5f;       // "Q-lumenBoost"
    float musicVoice = 0.5f;  // "Music/Voice": Music at 0.5 and above
};

// One tuning table; every setting is a float in 0..1 mapped by a fixed formula.
struct ModeTable {
    std::array<float, kBandsPerChannel> bandGainSetting;  // 32·s − 16 dB
    std::array<float, kBandsPerChannel> bandFreqSetting;  // band-specific logarithmic range
    std::array<float, kBandsPerChannel> bandQSetting;     // 10^s
    float compAttackSetting;                              // 200·s ms
    float compReleaseSetting;                             // 50 × 100^s ms
    float compThresholdSetting;                           // 40·s − 40 dB
    float makeupSetting;                                  // 40·s − 20 dB
    float compRatioSetting;                               // 0.8 × 25^s
    float limReleaseSetting;                              // 50 × 100^s ms
    float limCeilingSetting;                              // 12·s − 12 dB
    double compRmsMs;                                     // used directly
};

extern const ModeTable kMusicTable;
extern const ModeTable kVoiceTable;

// Music at 0.5 and above, Voice below.
[[nodiscard]] bool isMusicMode(float musicVoice) noexcept;
[[nodiscard]] const ModeTable& modeTableFor(float musicVoice) noexcept;

// Smoothing pair of a one-pole follower: new = In × input + Mem × old.
struct EnvelopePair {
    double in = 0.0;
    double mem = 0.0;
};

// The width stage: mid/side width, then the allpass chain on the left.
struct WidthCoefficients {
    double sideGain = 0.5;            // gain of the channel difference
    double allpassCoefficient = 0.5;  // of every allpass section
};

// The band equaliser, bands 0..5 on the left channel and 6..11 on the right.
struct BandCoefficients {
    std::array<double, kBandCount> bandGainDb{};  // before eqDepth scaling
    std::array<double, kBandCount> bandFreqHz{};
    std::array<double, kBandCount> bandQ{};
    double eqDepth = 0.01;
    // Designed sections; a band that does not run holds the identity.
    std::array<BiquadCoefficients, kBandCount> bandSections{};

    // True when band k runs in the equaliser: a band of 0 dB is skipped.
    bool bandRuns(int k) const noexcept { return bandGainDb[k] != 0.0; }
};

// The RMS compressor and, in Voice mode, its level gate. Levels are linear.
struct CompressorCoefficients {
    std::int16_t musicMode = 1;  // 0: Voice, which gates
    double compLookaheadMs = kLookaheadMs;
    double compRmsMs = 25.0;
    double compRmsIn = 0.0, compRmsMem = 0.0;
    double compAttackIn = 0.0, compAttackMem = 0.0;
    double compReleaseIn = 0.0, compReleaseMem = 0.0;
    double compKneeLow = 0.0, compKneeHigh = 0.0;
    double compThreshold = 1.0, compThresholdInv = 1.0;
    double compLog2ThresholdInv = 0.0;  // log2(compThresholdInv), for the gain curve
    double compLowerA = 0.0, compLowerB = 0.0, compLowerC = 0.0;
    double compUpperA = 0.0, compUpperB = 0.0, compUpperC = 0.0;
    // Level (dB) where the upper polynomial's interval ends. Beyond it the
    // quadratic no longer describes the curve: it would stop compressing and
    // then expand without bound.
    double compCurveTopDb = 30.0;
    double makeupGain = 1.0;
};

// The boost into the look-ahead peak limiter. Gains are linear.
struct LimiterCoefficients {
    double boostGain = 1.0;
    double limCeiling = 1.0, limCeilingInv = 1.0;
    double limAttackIn = 1.0, limAttackMem = 0.0;
    double limReleaseIn = 0.0, limReleaseMem = 0.0;
};

// Everything the signal path reads: what the control side publishes.
struct CoefficientSet {
    WidthCoefficients width;
    CompressorCoefficients compressor;
    BandCoefficients bands;
    LimiterCoefficients limiter;
};

// 10^(dB/20), computed as a power of ten with the exponent dB × 0.05.
[[nodiscard]] double decibelsToGain(double decibels) noexcept;

// Pair for a smoothing time of timeMs at sampleRateHz.
[[nodiscard]] EnvelopePair envelopePair(double timeMs, double sampleRateHz) noexcept;

// A time in milliseconds as a whole number of samples (round half up).
[[nodiscard]] int samplesForTime(double timeMs, double sampleRateHz) noexcept;

// The stages' designs.
[[nodiscard]] WidthCoefficients designWidth(float width) noexcept;
[[nodiscard]] BandCoefficients designBands(const ModeTable& table, float eqAmount, double sampleRateHz) noexcept;
[[nodiscard]] CompressorCoefficients designCompressor(const ModeTable& table, bool musicMode,
                                                      double sampleRateHz) noexcept;
[[nodiscard]] LimiterCoefficients designLimiter(const ModeTable& table, float boost, double sampleRateHz) noexcept;

// Every stage's record for the parameters at sampleRateHz.
[[nodiscard]] CoefficientSet designCoefficients(const ParameterValues& parameters, double sampleRateHz) noexcept;

}  // namespace qlumen
