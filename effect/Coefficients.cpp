#include "effect/Coefficients.h"

#include <algorithm>
#include <cmath>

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

// Bands are designed no higher than this fraction of the sample rate. At
// 44.1 kHz and above every band lies below it; at lower rates the Music
// 16 kHz peak and the Voice 6.1 kHz shelf would sit at or past Nyquist,
// where their designs have poles on or outside the unit circle.
constexpr double kHighestDesignFraction = 0.45;

double bandFrequencyHz(int band, double setting) noexcept {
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

double decibelsToGain(double decibels) noexcept {
    return std::pow(10.0, decibels * 0.05);
}

EnvelopePair envelopePair(double timeMs, double sampleRateHz) noexcept {
    const double e = std::exp(-2.2 / (sampleRateHz * timeMs * 0.001));
    return {1.0 - e, e};
}

int samplesForTime(double timeMs, double sampleRateHz) noexcept {
    return static_cast<int>(timeMs * sampleRateHz * 0.001 + 0.5);
}

bool isMusicMode(float musicVoice) noexcept {
    return musicVoice >= 0.5f;
}

const ModeTable& modeTableFor(float musicVoice) noexcept {
    return isMusicMode(musicVoice) ? kMusicTable : kVoiceTable;
}

WidthCoefficients designWidth(float width) noexcept {
    // The allpass coefficient stops at 0.9 while the side gain keeps growing.
    return {static_cast<double>(width), width < 0.9 ? static_cast<double>(width) : 0.9};
}

BandCoefficients designBands(const ModeTable& table, float eqAmount, double sampleRateHz) noexcept {
    BandCoefficients bands;
    for (int k = 0; k < kBandsPerChannel; ++k) {
        const double gainDb = 32.0 * static_cast<double>(table.bandGainSetting[k]) - 16.0;
        const double freqHz = bandFrequencyHz(k, table.bandFreqSetting[k]);
        const double q = std::exp(kLn10 * static_cast<double>(table.bandQSetting[k]));
        for (const int band : {k, k + kBandsPerChannel}) {
            bands.bandGainDb[band] = gainDb;
            bands.bandFreqHz[band] = freqHz;
            bands.bandQ[band] = q;
        }
    }

    double eqDepth = (static_cast<double>(eqAmount) - 0.5) * 2.0;
    if (!(eqDepth >= 0.01)) eqDepth = 0.01;
    bands.eqDepth = eqDepth;

    for (int band = 0; band < kBandCount; ++band) {
        if (!bands.bandRuns(band)) continue;  // not run; keeps the identity
        const double gainDb = bands.bandGainDb[band] * eqDepth;
        const double freqHz = std::min(bands.bandFreqHz[band], kHighestDesignFraction * sampleRateHz);
        const int position = band % kBandsPerChannel;
        if (position == 0)
            bands.bandSections[band] = designLowShelf(gainDb, freqHz, sampleRateHz);
        else if (position == kBandsPerChannel - 1)
            bands.bandSections[band] = designHighShelf(gainDb, freqHz, sampleRateHz);
        else
            bands.bandSections[band] = designPeak(gainDb, freqHz, freqHz / bands.bandQ[band], sampleRateHz);
    }
    return bands;
}

CompressorCoefficients designCompressor(const ModeTable& table, bool musicMode, double sampleRateHz) noexcept {
    CompressorCoefficients comp;
    comp.musicMode = musicMode ? 1 : 0;
    comp.compLookaheadMs = kLookaheadMs;
    comp.compRmsMs = table.compRmsMs;

    const double attackMs = 200.0 * static_cast<double>(table.compAttackSetting);
    const double releaseMs = 50.0 * std::exp(kLn100 * static_cast<double>(table.compReleaseSetting));
    const double thresholdDb = 40.0 * static_cast<double>(table.compThresholdSetting) - 40.0;
    const double makeupDb = 40.0 * static_cast<double>(table.makeupSetting) - 20.0;
    const double ratio = 0.8 * std::exp(kLn25 * static_cast<double>(table.compRatioSetting));
    const double slope = 1.0 / ratio;
    comp.compKneeLow = decibelsToGain(thresholdDb - kKneeBelowDb);
    comp.compKneeHigh = decibelsToGain(thresholdDb + kKneeUpperSwitchDb);
    // The knee polynomials are slopes of the output curve; minus one makes
    // them the slope of the gain, which the compressor applies as an exponent.
    const std::array<SlopePolynomial, 3> knee = designKnee(slope, thresholdDb, kKneeBelowDb, kKneeAboveDb, kKneeTopDb);
    comp.compLowerA = knee[1].p2;
    comp.compLowerB = knee[1].p1;
    comp.compLowerC = knee[1].p0 - 1.0;
    comp.compUpperA = knee[2].p2;
    comp.compUpperB = knee[2].p1;
    comp.compUpperC = knee[2].p0 - 1.0;
    comp.compCurveTopDb = kKneeTopDb;
    comp.makeupGain = decibelsToGain(makeupDb);
    comp.compThreshold = decibelsToGain(thresholdDb);
    comp.compThresholdInv = 1.0 / comp.compThreshold;
    comp.compLog2ThresholdInv = std::log2(comp.compThresholdInv);
    const EnvelopePair attack = attackMs == 0.0 ? EnvelopePair{1.0, 0.0} : envelopePair(attackMs, sampleRateHz);
    comp.compAttackIn = attack.in;
    comp.compAttackMem = attack.mem;
    const EnvelopePair release = envelopePair(releaseMs, sampleRateHz);
    comp.compReleaseIn = release.in;
    comp.compReleaseMem = release.mem;
    const EnvelopePair rms = envelopePair(comp.compRmsMs, sampleRateHz);
    comp.compRmsIn = rms.in;
    comp.compRmsMem = rms.mem;
    return comp;
}

LimiterCoefficients designLimiter(const ModeTable& table, float boost, double sampleRateHz) noexcept {
    LimiterCoefficients lim;
    // The attack is instantaneous.
    const double releaseMs = 50.0 * std::exp(kLn100 * static_cast<double>(table.limReleaseSetting));
    lim.limAttackIn = 1.0;
    lim.limAttackMem = 0.0;
    const EnvelopePair release = envelopePair(releaseMs, sampleRateHz);
    lim.limReleaseIn = release.in;
    lim.limReleaseMem = release.mem;
    lim.boostGain = decibelsToGain(40.0 * static_cast<double>(boost) - 20.0);
    lim.limCeiling = decibelsToGain(12.0 * static_cast<double>(table.limCeilingSetting) - 12.0);
    lim.limCeilingInv = 1.0 / lim.limCeiling;
    return lim;
}

CoefficientSet designCoefficients(const ParameterValues& parameters, double sampleRateHz) noexcept {
    const ModeTable& table = modeTableFor(parameters.musicVoice);
    return {designWidth(parameters.width), designCompressor(table, isMusicMode(parameters.musicVoice), sampleRateHz),
            designBands(table, parameters.eqAmount, sampleRateHz),
            designLimiter(table, parameters.boost, sampleRateHz)};
}

}  // namespace qlumen
