// Frequency responses of the effect's presets, measured with steady sines:
// the equaliser curve alone, through the effect's own band design and band
// stage, and the whole chain, through the AEffect record as a render drives
// it. Every value is the level of the output's component at the sine's
// frequency relative to the input's, in dB.
#pragma once

#include <string>
#include <vector>

#include "tools/qlumen/Status.h"

namespace qlumen::cli {

// Peak level of the chain's test sine. Low enough that every preset's
// dynamics hold still, and no lower, so Voice's gate costs as little as it
// can:
// - compressor: the sine's RMS (-48 dB), ripple included, stays under the
//   knee's lower edge at -40 dB RMS (20 dB under the -20 dB threshold), so
//   its gain is exactly 1 in both modes;
// - limiter: the loudest presets (+20 dB boost, +4 dB make-up, the full
//   Music curve's +12.8 dB) peak about 8 dB under the ceiling, and the knee
//   only starts 3 dB under it, so its gain is exactly 1;
// - Voice's gate mutes under -70 dB RMS and opens fully only at -30 dB RMS,
//   where the compressor's knee has begun and a +20 dB boost would drive
//   the limiter. No level keeps both of those still and the gate open, so
//   the sine sits well above the mute threshold, on the gate's ramp, where
//   a steady sine gets a steady gate gain (about -30 dB): the Voice
//   presets' chain curves carry it as a constant offset.
constexpr double kDefaultResponseLevelDbfs = -45.0;
constexpr double kDefaultResponseRateHz = 44100.0;
constexpr int kDefaultPointsPerOctave = 12;

// The measured band: 20 Hz up to 20 kHz, or at low rates up to 0.475 × the
// rate, short of Nyquist, where a sine's fit would be ill-conditioned.
constexpr double kResponseLowestHz = 20.0;
constexpr double kResponseHighestHz = 20000.0;
constexpr double kResponseHighestFraction = 0.475;

struct ResponseSettings {
    double sampleRateHz = kDefaultResponseRateHz;
    int pointsPerOctave = kDefaultPointsPerOctave;
    double levelDbfs = kDefaultResponseLevelDbfs;  // the chain's test sine, peak
};

// Log-spaced from 20 Hz to the top of the band, both ends included, at
// least pointsPerOctave per octave.
std::vector<double> responseFrequencies(int pointsPerOctave, double sampleRateHz);

struct PresetResponse {
    std::string name;  // as the effect names the program
    bool music = true;
    std::string boostText;        // the boost's display, e.g. "20.0000 dB"
    std::vector<double> eqDb;     // per frequency
    std::vector<double> chainDb;  // per frequency
};

struct ResponseTable {
    ResponseSettings settings;
    std::vector<double> frequenciesHz;
    int latencyFrames = 0;
    // Each value is the mean of the two output channels' levels; this is the
    // largest difference between the two seen anywhere.
    double largestChannelDifferenceDb = 0.0;
    std::vector<PresetResponse> presets;  // every program, in the effect's order
};

// Settling before each measurement, and the least measuring time.
constexpr double kEqSettleSeconds = 0.25;
constexpr double kChainSettleSeconds = 0.5;
constexpr double kMeasureSeconds = 0.25;

// Measures every preset at the given frequencies (each above 0 and under
// half the rate). [any thread]
[[nodiscard]] Status measureResponses(const ResponseSettings& settings, const std::vector<double>& frequenciesHz,
                                      ResponseTable& table);

// Amplitude of the component at cyclesPerSample in samples, by a least
// squares fit of a sine and a cosine of that frequency.
double sineAmplitude(const float* samples, int count, double cyclesPerSample);
double sineAmplitude(const double* samples, int count, double cyclesPerSample);

}  // namespace qlumen::cli
