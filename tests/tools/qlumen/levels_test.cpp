// What the output's samples are made of beyond the effect: dither, clipping
// and its report, and the lossy encodings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "ToolTestSupport.h"

namespace qlumen::tooltest {
namespace {

// Renders a test signal with the tool and sets the file it writes against the stream
// renderWithEffect gives for the same input, so that what is left is the work of the output stage.
// Integer outputs are compared sample by sample in units of their own step. Lossy outputs keep no
// sample values, so they are held to length, RMS level and file size instead. The effect's stream
// still starts with its latency while the tool's output has it trimmed, so each comparison skips
// that many samples of the stream.
constexpr int kFrames = 26000;
constexpr int kRate = 44100;

// The output's error against the effect's own stream, in steps of the
// output's integers.
struct QuantisationError {
    double largest = 0.0;
    double mean = 0.0;
    double rms = 0.0;
    // Runs from -1 to 1: 1 when both channels carry the same error, near 0 when their errors are
    // independent.
    double channelCorrelation = 0.0;
};

// Each test gets a new fixture, so SetUp writes the input and works out the expected stream again
// for every one, and output names may repeat between tests.
class Levels : public ::testing::Test {
protected:
    void SetUp() override {
        writeSound(dir_ / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, testSignal(2, kFrames, kRate));
        const Sound input = readSound(dir_ / "in.wav");
        // The -1 and the empty list stand for a run without --preset or --param, which is how
        // render() below calls the tool unless extra arguments say otherwise. A test that passes
        // either option needs its own expected stream, as ClippedSamplesAreReported builds.
        expected_ = renderWithEffect(input.channel(0), input.channel(1), kRate, -1, {});
    }
    // Gives the exit code back unchecked. Callers assert it before they read the output, since a
    // failed run may have left nothing to read.
    RunResult render(const std::string& output, std::vector<std::string> extra) {
        std::vector<std::string> args{"render", (dir_ / "in.wav").string(), (dir_ / output).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return runQlumen(args);
    }
    // The step must be that of the output's format, or the limits in the tests mean nothing: an
    // error of 1/65536 is 0.5 steps at 16 bits but 128 steps at 24. Output must come from in.wav,
    // the only input expected_ describes.
    QuantisationError errorOf(const Sound& output, double step) const {
        QuantisationError error;
        std::vector<double> errors[2];
        // Runs over the frames the output has, so its length is not tested here. The expected
        // stream must reach at least latency frames further than the output.
        for (sf_count_t i = 0; i < output.frames(); ++i) {
            for (int c = 0; c < 2; ++c) {
                // Output frame 0 belongs to stream frame latency: with a latency of 100, frame 5
                // is compared with expected sample 105.
                const double want =
                    (c == 0 ? expected_.left : expected_.right)[static_cast<std::size_t>(i + expected_.latency)];
                errors[c].push_back((output.at(i, c) - want) / step);
            }
        }
        double sum = 0.0, squares = 0.0, cross = 0.0;
        for (std::size_t i = 0; i < errors[0].size(); ++i) {
            for (int c = 0; c < 2; ++c) {
                error.largest = std::max(error.largest, std::fabs(errors[c][i]));
                sum += errors[c][i];
                squares += errors[c][i] * errors[c][i];
            }
            cross += errors[0][i] * errors[1][i];
        }
        const double count = 2.0 * static_cast<double>(errors[0].size());
        error.mean = sum / count;
        error.rms = std::sqrt(squares / count);
        // Half of squares is the mean error energy of the two channels. Errors of 1, -1 in both
        // channels give cross = 2 and squares = 4, so 2 / 2 = 1; with the second channel reversed
        // the result is -1. The means are not subtracted, so a shared offset would show up here
        // too. An output without any error would make this 0 / 0.
        error.channelCorrelation = cross / (squares / 2.0);
        return error;
    }
    TemporaryDirectory dir_;
    EffectStream expected_;
};

// TPDF of +-1 step on top of rounding: an error of at most 1.5 steps with
// a variance of 1/12 + 1/6 = 1/4 step squared, no offset, independent
// between channels. Without dither the error is rounding's alone.
TEST_F(Levels, SixteenBitOutputIsDitheredUnlessAskedNotTo) {
    constexpr double kStep = 1.0 / 32768;
    ASSERT_EQ(render("dithered.wav", {"--format", "pcm16"}).exitCode, 0);
    const QuantisationError dithered = errorOf(readSound(dir_ / "dithered.wav"), kStep);
    EXPECT_LE(dithered.largest, 1.5 + 1e-3);
    EXPECT_NEAR(dithered.rms, 0.5, 0.02);
    // Truncating instead of rounding would shift the mean by half a step, far outside this limit.
    EXPECT_NEAR(dithered.mean, 0.0, 0.02);
    EXPECT_NEAR(dithered.channelCorrelation, 0.0, 0.05);

    ASSERT_EQ(render("plain.wav", {"--format", "pcm16", "--dither", "none"}).exitCode, 0);
    const QuantisationError plain = errorOf(readSound(dir_ / "plain.wav"), kStep);
    EXPECT_LE(plain.largest, 0.5 + 1e-3);
    // About 0.289 steps, the RMS of an error spread evenly over one step. The tolerance keeps it
    // well apart from the 0.5 of a dithered output.
    EXPECT_NEAR(plain.rms, std::sqrt(1.0 / 12.0), 0.02);
}

// 24-bit outputs are not dithered unless asked; asked, they are.
TEST_F(Levels, TwentyFourBitOutputIsDitheredOnlyOnRequest) {
    constexpr double kStep = 1.0 / 8388608;
    ASSERT_EQ(render("plain.wav", {"--format", "pcm24"}).exitCode, 0);
    EXPECT_LE(errorOf(readSound(dir_ / "plain.wav"), kStep).largest, 0.5 + 0.05);
    ASSERT_EQ(render("dithered.wav", {"--format", "pcm24", "--dither", "tpdf"}).exitCode, 0);
    const QuantisationError dithered = errorOf(readSound(dir_ / "dithered.wav"), kStep);
    // Rounding alone stays near half a step, so an error above one step can only come from the
    // dither.
    EXPECT_GT(dithered.largest, 1.0);
    // Float's own rounding of the effect's samples adds a little at 24 bits.
    EXPECT_NEAR(dithered.rms, 0.5, 0.05);
}

// The dither's noise is fixed by its seed and does not depend on the
// block size: renders are reproducible byte for byte.
TEST_F(Levels, DitheredRendersAreReproducibleAtAnyBlockSize) {
    ASSERT_EQ(render("first.wav", {"--format", "pcm16"}).exitCode, 0);
    // One frame at a time, a size that does not divide the input (78 blocks of 333 leave 26 of the
    // 26000 frames), and one larger than the whole input. State that restarted with each block
    // would change the bytes.
    for (const char* block : {"4096", "1", "333", "100000"}) {
        SCOPED_TRACE(block);
        ASSERT_EQ(render("again.wav", {"--format", "pcm16", "--block", block}).exitCode, 0);
        EXPECT_EQ(fileBytes(dir_ / "again.wav"), fileBytes(dir_ / "first.wav"));
    }
}

// Samples beyond full scale are clipped and counted: one line on stderr,
// with the peak under --verbose; float outputs hold them and say nothing.
TEST_F(Levels, ClippedSamplesAreReported) {
    std::vector<float> loud = testSignal(2, kFrames, kRate);
    // Tripled so that the effect's output passes full scale; the float input file holds such
    // values unclipped.
    for (float& sample : loud)
        sample *= 3.0f;
    writeSound(dir_ / "loud.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, loud);
    const Sound input = readSound(dir_ / "loud.wav");
    const EffectStream stream = renderWithEffect(input.channel(0), input.channel(1), kRate, 6, {{2, 1.0f}});
    std::int64_t beyond = 0;
    double peak = 0.0;
    // Starts after the latency, because trimmed samples never reach the file and must not be
    // counted.
    for (std::size_t i = static_cast<std::size_t>(stream.latency); i < stream.left.size(); ++i) {
        for (float sample : {stream.left[i], stream.right[i]}) {
            // Rounded before the comparison, as the limits are those of the stored integer, and
            // they are uneven: 0.99998 rounds to 32767 and fits, 0.99999 rounds to 32768 and
            // counts as clipped, while -1.0 is exactly -32768 and fits. Samples are counted, not
            // frames, so a frame beyond in both channels adds 2.
            const double scaled = std::nearbyint(double(sample) * 32768.0);
            beyond += scaled > 32767.0 || scaled < -32768.0 ? 1 : 0;
            peak = std::max(peak, std::fabs(double(sample)));
        }
    }
    // With nothing beyond full scale the report checked below would have no reason to appear.
    ASSERT_GT(beyond, 0);
    const std::string output = (dir_ / "out.wav").string();
    // Preset 6 with parameter 2 at 1 must match the renderWithEffect call above. Dither is off
    // because its noise would push samples near the limit across it, and the count could no longer
    // be predicted by rounding alone.
    const std::vector<std::string> base{"render", (dir_ / "loud.wav").string(),
                                        output,   "--preset",
                                        "6",      "--param",
                                        "2=1",    "--format",
                                        "pcm16",  "--dither",
                                        "none"};

    const RunResult run = runQlumen(base);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Compares all of stderr, so a second line or a different count fails as well.
    EXPECT_EQ(run.err, "qlumen: " + output + ": " + std::to_string(beyond) + " samples clipped\n");

    std::vector<std::string> verbose = base;
    verbose.push_back("--verbose");
    const RunResult told = runQlumen(verbose);
    ASSERT_EQ(told.exitCode, 0) << told.err;
    char peakText[32];
    // The peak is that of the stream before clipping, so it can lie above 0: a sample of 2.0 reads
    // 6.02.
    std::snprintf(peakText, sizeof peakText, "%.2f", 20.0 * std::log10(peak));
    EXPECT_EQ(told.err,
              "qlumen: " + output + ": " + std::to_string(beyond) + " samples clipped (peak " + peakText + " dBFS)\n");

    // No --format here: the float input leads to an output that can hold the peaks.
    const RunResult floats = runQlumen(
        {"render", (dir_ / "loud.wav").string(), (dir_ / "float.wav").string(), "--preset", "6", "--param", "2=1"});
    ASSERT_EQ(floats.exitCode, 0) << floats.err;
    EXPECT_EQ(floats.err, "");
}

// Ogg Vorbis, Opus and MP3 outputs from PCM input: the container's own
// encoding, the input's length, and the enhanced sound's level. Opus takes
// its own rates only.
TEST(LossyOutputs, EncodeWithTheContainersOwnCodec) {
    TemporaryDirectory dir;
    struct Case {
        const char* name;
        int rate;
        std::vector<std::string> arguments;
        int format;
    };
    // The last case has an extension that names no container, so --type alone has to choose it.
    const std::vector<Case> cases{
        {"out.ogg", 44100, {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"out.ogg", 44100, {"--quality", "2"}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"out.opus", 48000, {}, SF_FORMAT_OGG | SF_FORMAT_OPUS},
        {"out.mp3", 44100, {"--quality", "9"}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"out.sound", 44100, {"--type", "ogg"}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    for (const Case& lossy : cases) {
        SCOPED_TRACE(std::string(lossy.name) + (lossy.arguments.empty() ? "" : " " + lossy.arguments[0]));
        writeSound(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, lossy.rate, 2, testSignal(2, kFrames, lossy.rate));
        std::vector<std::string> args{"render", (dir / "in.wav").string(), (dir / lossy.name).string(), "--verbose"};
        args.insert(args.end(), lossy.arguments.begin(), lossy.arguments.end());
        const RunResult run = runQlumen(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("encoded as"), std::string::npos) << run.out;
        const Sound output = readSound(dir / lossy.name);
        EXPECT_EQ(output.info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), lossy.format);
        // Allows 52 frames either way, so padding left in by an encoder would show.
        EXPECT_NEAR(static_cast<double>(output.frames()), kFrames, 0.002 * kFrames);

        // Read back from the file, since storing as 16 bits rounded the signal and the effect must
        // start from the samples the tool saw.
        const Sound input = readSound(dir / "in.wav");
        const EffectStream stream = renderWithEffect(input.channel(0), input.channel(1), lossy.rate, -1, {});
        auto rms = [](const std::vector<float>& samples, std::size_t from) {
            double sum = 0.0;
            for (std::size_t i = from; i < samples.size(); ++i)
                sum += double(samples[i]) * samples[i];
            return std::sqrt(sum / static_cast<double>(samples.size() - from));
        };
        const double wanted = rms(stream.left, static_cast<std::size_t>(stream.latency));
        // One dB is about 12 percent in amplitude, loose enough for coding loss.
        EXPECT_NEAR(20.0 * std::log10(rms(output.channel(0), 0) / wanted), 0.0, 1.0);
    }
}

// Opus holds 8, 12, 16, 24 and 48 kHz: other rates are resampled to 48 kHz,
// keeping the length in seconds and the level, and -v says so.
TEST(LossyOutputs, OpusResamplesRatesItCannotHold) {
    TemporaryDirectory dir;
    constexpr int kOpusRate = 48000;
    // Rates above and below 48 kHz; 32000 is below it and still not one that Opus holds.
    for (const int rate : {44100, 22050, 96000, 32000}) {
        SCOPED_TRACE(rate);
        writeSound(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(2, kFrames, rate));
        const RunResult run = runQlumen({"render", (dir / "in.wav").string(), (dir / "out.opus").string(), "-v"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("resampled from " + std::to_string(rate) + " Hz to 48000 Hz"), std::string::npos)
            << run.out;
        const Sound output = readSound(dir / "out.opus");
        EXPECT_EQ(output.info.samplerate, kOpusRate);
        // The same seconds at the new rate: 26000 frames at 96000 Hz become 13000, and at 32000 Hz
        // they become 39000.
        const double expectedFrames = static_cast<double>(kFrames) * kOpusRate / rate;
        EXPECT_NEAR(static_cast<double>(output.frames()), expectedFrames, 0.002 * expectedFrames);

        const Sound input = readSound(dir / "in.wav");
        const EffectStream stream = renderWithEffect(input.channel(0), input.channel(1), rate, -1, {});
        auto rms = [](const std::vector<float>& samples, std::size_t from) {
            double sum = 0.0;
            for (std::size_t i = from; i < samples.size(); ++i)
                sum += double(samples[i]) * samples[i];
            return std::sqrt(sum / static_cast<double>(samples.size() - from));
        };
        // Measured at the input's rate. RMS is a mean over samples, so it can be compared with the
        // resampled output without scaling.
        const double wanted = rms(stream.right, static_cast<std::size_t>(stream.latency));
        EXPECT_NEAR(20.0 * std::log10(rms(output.channel(1), 0) / wanted), 0.0, 1.0);
    }
}

// --quality means about the same whichever codec it drives: every value
// from 0 to 10 encodes, more is larger, the default is 5, and at equal
// values the three codecs spend bit rates within a factor of each other.
TEST(LossyOutputs, QualityScaleIsOneForEveryCodec) {
    TemporaryDirectory dir;
    struct Codec {
        const char* name;
        int rate;
    };
    const std::vector<Codec> codecs{{"out.ogg", 44100}, {"out.mp3", 44100}, {"out.opus", 48000}};
    const std::vector<std::string> qualities{"0", "5", "10", ""};
    constexpr int kSeconds = 4;
    // Bit rates in kb/s by codec, then quality.
    std::vector<std::vector<double>> rates(codecs.size());
    for (std::size_t c = 0; c < codecs.size(); ++c) {
        writeSound(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, codecs[c].rate, 2,
                   testSignal(2, kSeconds * codecs[c].rate, codecs[c].rate));
        for (const std::string& quality : qualities) {
            SCOPED_TRACE(std::string(codecs[c].name) + " --quality " + (quality.empty() ? "(default)" : quality));
            std::vector<std::string> args{"render", (dir / "in.wav").string(), (dir / codecs[c].name).string(), "-v"};
            if (!quality.empty()) args.insert(args.end(), {"--quality", quality});
            const RunResult run = runQlumen(args);
            // Not an assertion that ends the test: every codec needs all four entries in its row,
            // as the checks below index them.
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(run.out.find("quality  " +
                                   (quality.empty() ? std::string("5 of 10 (the default)") : quality + " of 10")),
                      std::string::npos)
                << run.out;
            // Size on disk, container overhead included: 64000 bytes over 4 seconds are 128 kb/s.
            // A missing file counts as 0, because file_size would throw.
            rates[c].push_back(static_cast<double>(std::filesystem::exists(dir / codecs[c].name)
                                                       ? std::filesystem::file_size(dir / codecs[c].name)
                                                       : 0) *
                               8.0 / 1000.0 / kSeconds);
            // Removed so that a later run that writes nothing is not measured by this run's file.
            std::filesystem::remove(dir / codecs[c].name);
        }
        SCOPED_TRACE(codecs[c].name);
        EXPECT_LT(rates[c][0], rates[c][1]);
        EXPECT_LT(rates[c][1], rates[c][2]);
        // Entry 3 is the run without --quality, entry 1 the run at 5.
        EXPECT_NEAR(rates[c][3], rates[c][1], 0.02 * rates[c][1]);
    }
    // Compares the codecs at 0 and 5 only; at 10 their rates may lie further apart.
    for (std::size_t q = 0; q < 2; ++q) {
        double smallest = rates[0][q], largest = rates[0][q];
        for (const std::vector<double>& codec : rates) {
            smallest = std::min(smallest, codec[q]);
            largest = std::max(largest, codec[q]);
        }
        EXPECT_LT(largest, 1.6 * smallest) << "--quality " << qualities[q] << ": Vorbis " << rates[0][q] << ", MP3 "
                                           << rates[1][q] << ", Opus " << rates[2][q] << " kb/s";
    }
}

}  // namespace
}  // namespace qlumen::tooltest
