/*
 * Measures how loud each of the effect's programs passes steady sines, once through the equaliser
 * stage alone and once through the whole effect. For each program and frequency it generates a
 * sine, runs it, skips the settling time, and compares the fitted amplitude of output and input
 * over a window of whole cycles. One EffectHost serves all the chain measurements and is suspended
 * and resumed before each sine. The results go into a table whose per-preset curves line up index
 * by index with the list of frequencies.
 */
#include "tools/qlumen/Response.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effect/Coefficients.h"
#include "effect/SignalStages.h"
#include "hosting/EffectHost.h"

namespace qlumen::cli {
namespace {

// Both the block size announced to the effect and the most frames that measureChain hands to one
// process call, so the two must stay the same constant.
constexpr int kBlockFrames = 4096;

// Fits a cosine and a sine at one known frequency and returns their joint amplitude, whatever the
// phase. Components at other frequencies, such as distortion, largely stay out of the result.
template <class Sample>
double fitAmplitude(const Sample* samples, int count, double cyclesPerSample) {
    // Normal equations of x[n] ≈ a·cos(ωn) + b·sin(ωn): exact for a pure
    // sine over any window, so the window need not hold whole cycles.
    const double omega = 2.0 * std::numbers::pi * cyclesPerSample;
    double cc = 0.0, ss = 0.0, cs = 0.0, xc = 0.0, xs = 0.0;
    for (int n = 0; n < count; ++n) {
        const double c = std::cos(omega * n);
        const double s = std::sin(omega * n);
        const double x = static_cast<double>(samples[n]);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += x * c;
        xs += x * s;
    }
    const double determinant = cc * ss - cs * cs;
    // The determinant is zero for an empty window, or at frequency 0, where the sine terms vanish
    // and the two unknowns cannot be told apart. Written as a negation, the test also catches NaN.
    if (!(determinant > 0.0)) return 0.0;
    const double a = (xc * ss - xs * cs) / determinant;
    const double b = (xs * cc - xc * cs) / determinant;
    // The phase only shifts weight between a and b: 3 and 4 give an amplitude of 5.
    return std::hypot(a, b);
}

double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

// Whole cycles lasting at least kMeasureSeconds, so what the dynamics do
// once per cycle averages out evenly.
int measureFrames(double frequencyHz, double sampleRateHz) {
    // At 44100 Hz, 20 Hz gives 5 cycles in 11025 frames. 1001 Hz gives 250.25 cycles, rounded up
    // to 251, in 11058 frames; the last cycle is whole to the nearest frame, which the fit
    // tolerates.
    const double cycles = std::ceil(kMeasureSeconds * frequencyHz);
    return static_cast<int>(std::lround(cycles * sampleRateHz / frequencyHz));
}

int secondsToFrames(double seconds, double sampleRateHz) {
    return static_cast<int>(std::lround(seconds * sampleRateHz));
}

// Output level relative to the input, per output channel; 0 dB means unchanged.
struct ChannelLevels {
    double leftDb;
    double rightDb;
};

// The preset's equaliser alone: the effect's coefficient design for its
// four values, run by the effect's band stage on both channels.
ChannelLevels measureEqCurve(const ParameterValues& values, double sampleRateHz, double frequencyHz) {
    // Width and boost are not passed on, so they play no part in this curve. The test sine has a
    // peak of 1 here, whatever the level in the settings.
    const BandCoefficients bands = designBands(modeTableFor(values.musicVoice), values.eqAmount, sampleRateHz);
    // A new state for each call keeps one sine's tail out of the next one's measurement.
    BandState state;
    const int settle = secondsToFrames(kEqSettleSeconds, sampleRateHz);
    const int measured = measureFrames(frequencyHz, sampleRateHz);
    const int total = settle + measured;
    const double cyclesPerSample = frequencyHz / sampleRateHz;
    const double omega = 2.0 * std::numbers::pi * cyclesPerSample;
    std::vector<double> input(static_cast<std::size_t>(total));
    for (int n = 0; n < total; ++n)
        input[static_cast<std::size_t>(n)] = std::sin(omega * n);
    // The band stage works in place, so it gets copies and the input stays intact as the reference
    // for the ratio.
    std::vector<double> left = input;
    std::vector<double> right = input;
    processBands(bands, state, left.data(), right.data(), total);
    const double in = sineAmplitude(input.data() + settle, measured, cyclesPerSample);
    return {decibels(sineAmplitude(left.data() + settle, measured, cyclesPerSample) / in),
            decibels(sineAmplitude(right.data() + settle, measured, cyclesPerSample) / in)};
}

// The whole chain from a freshly resumed effect: the same sine into both
// inputs, block by block, until the latency and the settling are past and
// the measuring window is full.
ChannelLevels measureChain(EffectHost& effect, double sampleRateHz, double amplitude, double frequencyHz) {
    // Both calls come before each sine, so that a measurement does not start from what the
    // previous frequency left in the dynamics and the delay lines.
    effect.suspend();
    effect.resumeAt(static_cast<std::uint32_t>(sampleRateHz), EffectHost::Resume::ifSuspended);
    const int latency = static_cast<int>(effect.latencyFrames());
    // The input's window later starts at skipped - latency, which is just the settling time, so it
    // cannot begin before the buffer. At 44100 Hz the settling is 22050 frames.
    const int skipped = latency + secondsToFrames(kChainSettleSeconds, sampleRateHz);
    const int measured = measureFrames(frequencyHz, sampleRateHz);
    const int total = skipped + measured;
    const double cyclesPerSample = frequencyHz / sampleRateHz;
    const double omega = 2.0 * std::numbers::pi * cyclesPerSample;

    std::vector<float> input(static_cast<std::size_t>(total));
    for (int n = 0; n < total; ++n)
        input[static_cast<std::size_t>(n)] = static_cast<float>(amplitude * std::sin(omega * n));
    std::vector<float> left(static_cast<std::size_t>(total));
    std::vector<float> right(static_cast<std::size_t>(total));
    for (int start = 0; start < total; start += kBlockFrames) {
        // The last block is usually shorter: 33075 frames make eight full blocks and one of 307.
        const int frames = std::min(kBlockFrames, total - start);
        // The effect reads both inputs before writing, and never writes them.
        float* inputs[2] = {input.data() + start, input.data() + start};
        float* outputs[2] = {left.data() + start, right.data() + start};
        effect.process(inputs, outputs, static_cast<std::uint32_t>(frames));
    }
    // The output at frame n answers the input at n − latency: the input's
    // window is the same stretch of the sine.
    const double in = sineAmplitude(input.data() + skipped - latency, measured, cyclesPerSample);
    return {decibels(sineAmplitude(left.data() + skipped, measured, cyclesPerSample) / in),
            decibels(sineAmplitude(right.data() + skipped, measured, cyclesPerSample) / in)};
}

}  // namespace

// The two overloads put the fit within reach of other files: float for the effect's buffers,
// double for the band stage's.
double sineAmplitude(const float* samples, int count, double cyclesPerSample) {
    return fitAmplitude(samples, count, cyclesPerSample);
}

double sineAmplitude(const double* samples, int count, double cyclesPerSample) {
    return fitAmplitude(samples, count, cyclesPerSample);
}

std::vector<double> responseFrequencies(int pointsPerOctave, double sampleRateHz) {
    const double highest = std::min(kResponseHighestHz, kResponseHighestFraction * sampleRateHz);
    const double octaves = std::log2(highest / kResponseLowestHz);
    // At 44100 Hz the band spans 9.966 octaves; 12 points each make 119.6, rounded up to 120 steps
    // and so 121 frequencies. Taking off 1e-9 keeps a rounding error from adding a step to a whole
    // product, and the minimum of 1 keeps the division below valid.
    const int steps = std::max(1, static_cast<int>(std::ceil(octaves * pointsPerOctave - 1e-9)));
    std::vector<double> frequencies;
    // The last point is set to the top frequency itself, so rounding in exp2 cannot push it past
    // the band's end.
    for (int k = 0; k <= steps; ++k)
        frequencies.push_back(k == steps ? highest : kResponseLowestHz * std::exp2(octaves * k / steps));
    return frequencies;
}

Status measureResponses(const ResponseSettings& settings, const std::vector<double>& frequenciesHz,
                        ResponseTable& table) {
    // The table is cleared first, so after a failure it holds the settings and frequencies but no
    // presets.
    table = ResponseTable{};
    table.settings = settings;
    table.frequenciesHz = frequenciesHz;
    // Checks the whole list before the effect is created. The negated condition also turns away
    // NaN.
    for (const double frequency : frequenciesHz)
        if (!(frequency > 0.0 && frequency < 0.5 * settings.sampleRateHz))
            return Status::usageFailure("cannot measure at " + std::to_string(frequency) + " Hz at a rate of " +
                                        std::to_string(settings.sampleRateHz) + " Hz");
    EffectHost effect(nullptr);
    if (!effect.open()) return Status::failure("cannot create the effect (out of memory)");
    effect.resumeAt(static_cast<std::uint32_t>(settings.sampleRateHz), EffectHost::Resume::ifSuspended);
    effect.setBlockSize(kBlockFrames);
    table.latencyFrames = static_cast<int>(effect.latencyFrames());
    // The level is a peak: -45 dBFS gives an amplitude of about 0.0056.
    const double amplitude = std::pow(10.0, settings.levelDbfs / 20.0);

    for (int program = 0; program < effect.programCount(); ++program) {
        effect.selectProgram(program);
        PresetResponse preset;
        preset.name = effect.programName(program);
        // The values as the effect holds them, not as the program table says.
        ParameterValues values;
        // The indices are those the command-line parsers use: 0 width, 1 EQ, 2 boost, 3 mode.
        values.width = effect.parameter(0);
        values.eqAmount = effect.parameter(1);
        values.boost = effect.parameter(2);
        values.musicVoice = effect.parameter(3);
        preset.music = values.musicVoice >= 0.5f;
        preset.boostText = effect.parameterText(2);
        for (const double frequency : frequenciesHz) {
            const ChannelLevels eq = measureEqCurve(values, settings.sampleRateHz, frequency);
            const ChannelLevels chain = measureChain(effect, settings.sampleRateHz, amplitude, frequency);
            // The mean is taken of the decibel values, not of the amplitudes.
            preset.eqDb.push_back(0.5 * (eq.leftDb + eq.rightDb));
            preset.chainDb.push_back(0.5 * (chain.leftDb + chain.rightDb));
            table.largestChannelDifferenceDb =
                std::max({table.largestChannelDifferenceDb, std::abs(eq.leftDb - eq.rightDb),
                          std::abs(chain.leftDb - chain.rightDb)});
        }
        // Both curves now have one value per frequency, which the report relies on when it indexes
        // them.
        table.presets.push_back(std::move(preset));
    }
    return Status::success();
}

}  // namespace qlumen::cli
