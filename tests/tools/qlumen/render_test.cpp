// The renderer's timing and settings: its output against the effect's own
// stream for the same signal and settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "ToolTestSupport.h"

namespace qlumen::tooltest {
namespace {

constexpr int kFrames = 26000;  // not a multiple of any block size used

// One run of the tool, described twice: arguments goes to the command line, while program and
// parameters feed the reference effect. The two must be kept in step by hand. For example
// "--preset jazz --param 0=0.1" goes with program 10 and {0, 0.1f}, since Jazz stands at index 10
// in the list that the Presets test checks.
struct SettingsCase {
    const char* label;
    int rate;
    std::vector<std::string> arguments;
    int program;  // -1: none chosen
    std::vector<std::pair<int, float>> parameters;
    // GoogleTest finds this by argument-dependent lookup and shows the label when a case fails.
    // Without it the struct would be printed as raw bytes.
    friend void PrintTo(const SettingsCase& settings, std::ostream* out) { *out << settings.label; }
};

class RenderSettings : public ::testing::TestWithParam<SettingsCase> {};

// The aligned output is the effect's stream with the latency cut off the
// front, whatever the rate, preset spelling, parameters and block size.
TEST_P(RenderSettings, AlignedOutputIsTheEffectStreamWithoutItsLatency) {
    const SettingsCase& settings = GetParam();
    TemporaryDirectory dir;
    const std::vector<float> signal = testSignal(2, kFrames, settings.rate);
    // Float samples go into the file without being rounded to integer steps, so the tight
    // tolerance below measures the renderer and not the file format.
    writeSound(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, settings.rate, 2, signal);

    std::vector<std::string> args{"render", (dir / "in.wav").string(), (dir / "out.wav").string()};
    args.insert(args.end(), settings.arguments.begin(), settings.arguments.end());
    const RunResult run = runQlumen(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A successful render must also be silent on the error stream, so a stray warning fails the
    // test even when the exit code is 0.
    EXPECT_EQ(run.err, "");

    const Sound input = readSound(dir / "in.wav");
    const Sound output = readSound(dir / "out.wav");
    // Fatal, like the channel check after it, because the loop below indexes kFrames frames of two
    // channels and must not run on a shorter or mono result.
    ASSERT_EQ(output.frames(), kFrames);
    ASSERT_EQ(output.info.channels, 2);
    EXPECT_EQ(output.info.samplerate, settings.rate);

    // The reference is fed the samples read back from in.wav, the same ones the tool reads. The
    // loop below takes elements up to kFrames - 1 + latency without a bounds check, so both
    // channels of the stream must hold at least kFrames + latency samples.
    const EffectStream expected =
        renderWithEffect(input.channel(0), input.channel(1), settings.rate, settings.program, settings.parameters);
    // With no latency the shift below would do nothing, and the test could not tell an aligned
    // output from an unaligned one.
    ASSERT_GT(expected.latency, 0);
    double largestError = 0.0;
    for (sf_count_t i = 0; i < kFrames; ++i) {
        // Output frame 0 belongs to stream frame latency. At a latency of 440, frame 0 is compared
        // with element 440 and frame 25999 with element 26439.
        const auto shifted = static_cast<std::size_t>(i + expected.latency);
        // The worst error over both channels is gathered into one number, so a broken render gives
        // one failure instead of up to 52000.
        largestError = std::max({largestError, std::fabs(double(output.at(i, 0)) - expected.left[shifted]),
                                 std::fabs(double(output.at(i, 1)) - expected.right[shifted])});
    }
    EXPECT_LE(largestError, 1e-6);
}

// The cases vary the sample rate, the way the preset is given (name in any case, index, or none)
// and the long and short parameter options. Parameters are listed in the same order on both sides,
// as in 2 before 0 for the third case.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderSettings,
    ::testing::Values(SettingsCase{"DefaultProgram", 44100, {}, -1, {}},
                      SettingsCase{"NameInAnyCaseThenParam",
                                   48000,
                                   {"--preset", "jazz", "--param", "0=0.1", "--block", "1000"},
                                   10,
                                   {{0, 0.1f}}},
                      SettingsCase{"IndexThenTwoParams",
                                   44100,
                                   {"--preset", "5", "-p", "2=0.9", "-p", "0=0.6", "--block", "64"},
                                   5,
                                   {{2, 0.9f}, {0, 0.6f}}},
                      SettingsCase{"NameWithSpaces", 96000, {"--preset", "BOOST THE SPEAKER"}, 6, {}},
                      SettingsCase{
                          "ParamsOnly", 22050, {"--param", "3=0.2", "--param", "1=1"}, -1, {{3, 0.2f}, {1, 1.0f}}}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.label); });

// Shared input and render call for the timing tests. GoogleTest builds a new fixture object for
// each test, so each one gets its own dir_ and its own in.wav, and the renders within one test all
// start from the same signal.
class RenderTiming : public ::testing::Test {
protected:
    void SetUp() override {
        writeSound(dir_ / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, testSignal(2, kFrames, 44100));
    }
    // Renders in.wav with the Rock preset plus the extra options and returns the decoded result.
    // Tests that compare several renders pass a different name for each. The exit code is checked
    // with EXPECT because GoogleTest's fatal ASSERT macros work only in functions returning void;
    // after a failure the call therefore still goes on to read the file.
    Sound render(const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args{"render", (dir_ / "in.wav").string(), (dir_ / name).string(), "--preset", "Rock"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult run = runQlumen(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return readSound(dir_ / name);
    }
    TemporaryDirectory dir_;
};

// The raw stream has the input's length and is the aligned output delayed by
// the latency; a trimming or flushing slip by even one frame shows here.
TEST_F(RenderTiming, KeepLatencyIsTheAlignedOutputDelayedByTheLatency) {
    const Sound aligned = render("aligned.wav", {});
    const Sound raw = render("raw.wav", {"--keep-latency"});
    ASSERT_EQ(raw.frames(), kFrames);
    ASSERT_EQ(aligned.frames(), kFrames);

    const Sound input = readSound(dir_ / "in.wav");
    // Program 7 is Rock, the preset that render() puts on every command line; the two have to
    // change together.
    const EffectStream expected = renderWithEffect(input.channel(0), input.channel(1), 44100, 7, {});
    const sf_count_t latency = expected.latency;
    // Pins the latency at 44100 Hz. The block size 441 and the input lengths 439, 440 and 441 in
    // the tests below are chosen around this value, so a change here means choosing those anew.
    ASSERT_EQ(latency, 440);
    // Two separate comparisons: shiftError sets the two renders against each other, and
    // streamError sets the raw render against the effect itself. The second catches a fault that
    // both renders share.
    double shiftError = 0.0;
    double streamError = 0.0;
    for (sf_count_t i = 0; i < kFrames; ++i) {
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& stream = c == 0 ? expected.left : expected.right;
            // No shift here: the raw render starts with the effect's very first output frame,
            // latency included.
            streamError = std::max(streamError, std::fabs(double(raw.at(i, c)) - stream[static_cast<std::size_t>(i)]));
            // The raw render stops at kFrames, so the last aligned frame with a partner is 25559,
            // which matches raw frame 25999. The final 440 aligned frames have none;
            // RenderSettings covers the end of the aligned output.
            if (i + latency < kFrames)
                shiftError = std::max(shiftError, std::fabs(double(raw.at(i + latency, c)) - aligned.at(i, c)));
        }
    }
    EXPECT_LE(shiftError, 1e-6);
    EXPECT_LE(streamError, 1e-6);
}

// Partial last blocks, a flush spanning several blocks and a block larger
// than the whole file all give the same samples.
TEST_F(RenderTiming, BlockSizeDoesNotChangeTheOutput) {
    // Rendered without --block, so the tool's default block size serves as the reference.
    const Sound reference = render("block4096.wav", {});
    // Size 1 passes each frame alone and spreads the 440-frame flush over 440 blocks. 333 leaves a
    // last block of 26 frames (78 * 333 = 25974), 441 is one more than the latency, and the last
    // two exceed the 26000 frames of the file.
    for (const char* block : {"1", "333", "441", "65536", "100000"}) {
        SCOPED_TRACE(block);
        const Sound other = render(std::string("block") + block + ".wav", {"--block", block});
        // Must hold before the loop, which walks the reference's interleaved samples and uses the
        // same index into the other render.
        ASSERT_EQ(other.frames(), reference.frames());
        double largestError = 0.0;
        for (std::size_t i = 0; i < reference.samples.size(); ++i)
            largestError = std::max(largestError, std::fabs(double(other.samples[i]) - reference.samples[i]));
        EXPECT_LE(largestError, 1e-6);
    }
}

// Inputs shorter than the latency, or empty, still come out at their own
// length and carry the effect's output for them.
TEST(RenderLength, ShortInputsKeepTheirLength) {
    TemporaryDirectory dir;
    // With 440 frames or fewer, every output frame emerges only after the input has run out, so
    // the whole result comes from the flush. 441 is the first length at which one frame emerges
    // earlier.
    for (int frames : {0, 1, 100, 439, 440, 441}) {
        SCOPED_TRACE(frames);
        const std::vector<float> signal = testSignal(2, frames, 44100);
        writeSound(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, signal);
        // Both files are reused for each length, so from the second round on the tool has to
        // replace an existing out.wav. At 128 frames a block, a 440-frame flush takes three full
        // blocks and 56 frames more.
        const RunResult run =
            runQlumen({"render", (dir / "in.wav").string(), (dir / "out.wav").string(), "--block", "128"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Sound output = readSound(dir / "out.wav");
        ASSERT_EQ(output.frames(), frames);
        // For an empty input the exit code and the zero length are the whole check; there are no
        // samples to compare.
        if (frames == 0) continue;
        const Sound input = readSound(dir / "in.wav");
        const EffectStream expected = renderWithEffect(input.channel(0), input.channel(1), 44100, -1, {});
        for (int i = 0; i < frames; ++i) {
            EXPECT_NEAR(output.at(i, 0), expected.left[static_cast<std::size_t>(i + expected.latency)], 1e-6);
            EXPECT_NEAR(output.at(i, 1), expected.right[static_cast<std::size_t>(i + expected.latency)], 1e-6);
        }
    }
}

// One conversion: the format written to the input, the output name and options that steer the
// choice, and the container and sample type that must result.
struct FormatCase {
    const char* label;
    int inputFormat;
    const char* outputName;
    std::vector<std::string> arguments;
    int expectedFormat;
    // Equals 1 / 2^(bits - 1), such as 1/32768 for 16 bits. 0.0 marks float output, for which the
    // test neither clips the expected value nor allows for rounding.
    double step;  // quantisation step of the output
    friend void PrintTo(const FormatCase& format, std::ostream* out) { *out << format.label; }
};

class RenderFormats : public ::testing::TestWithParam<FormatCase> {};

// The output keeps the input's container and sample type unless the name,
// --type or --format asks otherwise, or takes the nearest type the container
// holds; without dither integer samples are rounded to the nearest step and
// clipped, never wrapped around.
TEST_P(RenderFormats, KeepsOrChangesTheFormatAndClipsIntegerSamples) {
    const FormatCase& format = GetParam();
    TemporaryDirectory dir;
    std::vector<float> signal = testSignal(2, kFrames, 44100);
    // Holds the input inside full scale after the gain: 0.98 * 1.05 = 1.029 becomes 0.999. Any
    // expected sample beyond full scale therefore comes from the effect and not from the input.
    for (float& sample : signal)
        sample = std::clamp(sample * 1.05f, -1.0f, 0.999f);
    // The format value combines container and sample type, and the mask keeps only the container.
    // Anything but FLAC and AIFF is named as WAV, so a case with another input container needs its
    // own branch.
    const int container = format.inputFormat & SF_FORMAT_TYPEMASK;
    const std::string inputName = container == SF_FORMAT_FLAC   ? "in.flac"
                                  : container == SF_FORMAT_AIFF ? "in.aiff"
                                                                : "in.wav";
    writeSound(dir / inputName, format.inputFormat, 44100, 2, signal);
    std::vector<std::string> args{"render", (dir / inputName).string(), (dir / format.outputName).string(), "--preset",
                                  "Panorama"};
    args.insert(args.end(), format.arguments.begin(), format.arguments.end());
    const RunResult run = runQlumen(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // Reading the input back matters for integer formats: the tool sees samples already rounded to
    // 8, 16 or more bits, and the reference effect must start from those and not from the float
    // signal.
    const Sound input = readSound(dir / inputName);
    const Sound output = readSound(dir / format.outputName);
    // The masks leave out the remaining bits, such as the byte order, which libsndfile also keeps
    // in this field.
    EXPECT_EQ(output.info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), format.expectedFormat);
    ASSERT_EQ(output.frames(), kFrames);
    // Program 1 is Panorama, the preset named in the arguments above.
    const EffectStream expected = renderWithEffect(input.channel(0), input.channel(1), 44100, 1, {});
    double largestError = 0.0;
    for (sf_count_t i = 0; i < kFrames; ++i) {
        for (int c = 0; c < 2; ++c) {
            double want = (c == 0 ? expected.left : expected.right)[static_cast<std::size_t>(i + expected.latency)];
            // Integer samples reach -1.0 but stop one step short of 1.0, at 32767/32768 for 16
            // bits. An effect sample of 1.2 is thus expected as 0.99997; had it wrapped around, it
            // would read about -0.8 and miss by 1.8.
            if (format.step > 0.0) want = std::clamp(want, -1.0, 1.0 - format.step);
            // For 16 bits the limit below comes to about 1.54e-5. For 32 bits half a step is only
            // about 2.3e-10, so there the allowance for float rounding decides.
            largestError = std::max(largestError, std::fabs(output.at(i, c) - want));
        }
    }
    // Half a step, and float's rounding of the effect's sample.
    EXPECT_LE(largestError, format.step > 0.0 ? format.step * 0.5 + 1e-7 : 1e-6);
}

// Cases with 16-bit or 8-bit output pass "--dither none", because added noise would take samples
// past half a step. The 24-bit and 32-bit cases leave dither at its default and are held to the
// same bound.
INSTANTIATE_TEST_SUITE_P(Cases, RenderFormats,
                         ::testing::Values(FormatCase{"Wav16",
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                      "out.wav",
                                                      {"--dither", "none"},
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                      1.0 / 32768},
                                           FormatCase{"Flac24",
                                                      SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                                                      "out.flac",
                                                      {},
                                                      SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                                                      1.0 / 8388608},
                                           FormatCase{"Aiff16",
                                                      SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                                                      "out.aiff",
                                                      {"--dither", "none"},
                                                      SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                                                      1.0 / 32768},
                                           FormatCase{"FloatToPcm16",
                                                      SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                                      "out.wav",
                                                      {"--format", "pcm16", "--dither", "none"},
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                      1.0 / 32768},
                                           FormatCase{"Pcm16ToFloat",
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                      "out.wav",
                                                      {"--format", "float"},
                                                      SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                                      0.0},
                                           FormatCase{"NameSelectsFlac",
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                      "out.flac",
                                                      {"--format", "pcm24"},
                                                      SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                                                      1.0 / 8388608},
                                           FormatCase{"TypeOverridesTheName",
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                      "out.enhanced",
                                                      {"--type", "wav", "--dither", "none"},
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                      1.0 / 32768},
                                           FormatCase{"FloatIntoFlacTakes24Bits",
                                                      SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                                      "out.flac",
                                                      {},
                                                      SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                                                      1.0 / 8388608},
                                           FormatCase{"Unsigned8IntoFlacTakesSigned8",
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
                                                      "out.flac",
                                                      {"--dither", "none"},
                                                      SF_FORMAT_FLAC | SF_FORMAT_PCM_S8,
                                                      1.0 / 128},
                                           // AIFF's unsigned bytes would be AIFC 'raw ', which few readers open.
                                           FormatCase{"Unsigned8IntoAiffTakesSigned8",
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
                                                      "out.aiff",
                                                      {"--dither", "none"},
                                                      SF_FORMAT_AIFF | SF_FORMAT_PCM_S8,
                                                      1.0 / 128},
                                           FormatCase{"Pcm32",
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_32,
                                                      "out.wav",
                                                      {},
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_32,
                                                      1.0 / 2147483648.0}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             // The label becomes part of the test's name, so it must be unique
                             // within the suite and made of letters and digits only.
                             return std::string(info.param.label);
                         });

// The order matters beyond the listing, since the render tests above choose programs by these
// indices: 1, 5, 6, 7 and 10.
TEST(Presets, ListsTheElevenProgramsInOrderWithTheirTexts) {
    const RunResult run = runQlumen({"presets"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> names{"Default",           "Panorama", "Subwoofer", "Soft",   "Cinema", "TV News",
                                         "Boost the speaker", "Rock",     "Classical", "Techno", "Jazz"};
    // Fatal because names is indexed by line number below, and a twelfth line would read past its
    // end.
    ASSERT_EQ(lineCount(run.out), 11) << run.out;
    std::istringstream lines(run.out);
    std::string line;
    for (std::size_t program = 0; std::getline(lines, line); ++program) {
        SCOPED_TRACE(line);
        std::istringstream fields(line);
        int index = -1;
        fields >> index;
        EXPECT_EQ(index, static_cast<int>(program));
        // The two spaces on each side make the name match as a whole column, so a longer name or a
        // parameter text containing the same word does not count.
        EXPECT_NE(line.find("  " + names[program] + "  "), std::string::npos);
        for (const char* parameter : {"Q-lumen3D=", "Q-lumenEQ=", "Q-lumenBoost=", "Music/Voice="})
            EXPECT_NE(line.find(parameter), std::string::npos);
    }
    // Boost is shown in decibels: Default has 0 dB, Jazz 0.7 of the travel (+8 dB).
    EXPECT_NE(run.out.find("Q-lumenBoost=0.5  (0.000000 dB)"), std::string::npos);
    // Both values fit 40 * (value - 0.5) decibels: 0.5 gives 0 and 0.7 gives 8.
    EXPECT_NE(run.out.find("Q-lumenBoost=0.7  (8.000000 dB)"), std::string::npos);
}

TEST(Info, MeasuresPeakAndRmsOfEachFile) {
    TemporaryDirectory dir;
    // One second of interleaved stereo. Below, the integer division i / 2 turns the sample index
    // into the frame index, so left and right get the same value.
    std::vector<float> sine(2 * 44100);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i / 2) / 44100));
    writeSound(dir / "sine.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, sine);
    // 800 frames at 8000 Hz make the 0.100 s expected below, and the single channel exercises the
    // singular "1 channel".
    writeSound(dir / "silence.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, std::vector<float>(800, 0.0f));
    const RunResult run = runQlumen({"info", (dir / "sine.wav").string(), (dir / "silence.wav").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("2 channels, 44100 Hz, 1.000 s"), std::string::npos) << run.out;
    // Amplitude 0.5 is 20 * log10(0.5) = -6.02 dB. The second holds exactly 1000 periods, so the
    // RMS is 0.5 / sqrt(2) = 0.354, or -9.03 dB; a full-scale sine would read -3.01 on this scale
    // and not 0.
    EXPECT_NE(run.out.find("peak -6.02 dBFS, RMS -9.03 dBFS"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 channel, 8000 Hz, 0.100 s"), std::string::npos) << run.out;
    // Silence has no finite level, as the logarithm of zero is minus infinity, and the tool must
    // print it as such.
    EXPECT_NE(run.out.find("peak -inf dBFS, RMS -inf dBFS"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace qlumen::tooltest
