// `qlumen info` and the levels `render --verbose` reports: per-channel peak
// and RMS, integrated loudness (EBU R128) and true peak, on signals whose
// values are known; a bad file among good ones.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "TextNumbers.h"
#include "ToolTestSupport.h"

namespace qlumen::tooltest {
namespace {

constexpr int kRate = 48000;

std::vector<float> sine(int channels, int frames, double hz, const std::vector<double>& amplitudes,
                        double phase = 0.0) {
    std::vector<float> samples(static_cast<std::size_t>(channels * frames));
    for (int frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
            samples[static_cast<std::size_t>(frame * channels + channel)] =
                static_cast<float>(amplitudes[static_cast<std::size_t>(channel)] *
                                   std::sin(2.0 * std::numbers::pi * hz * frame / kRate + phase));
    return samples;
}

// A 1 kHz sine at -20 dBFS in both channels reads -20 LUFS (the K-weighting
// is close to 0 dB there, and two channels add 3 dB to the -3 dB of a sine's
// mean square); the quieter second channel gets its own peak and RMS.
TEST(Info, ReportsLoudnessAndLevelsPerChannel) {
    TemporaryDirectory dir;
    writeSound(dir / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, sine(2, 5 * kRate, 1000.0, {0.1, 0.1}));
    writeSound(dir / "uneven.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, sine(2, 3 * kRate, 1000.0, {0.5, 0.05}));
    const RunResult run = runQlumen({"info", (dir / "tone.wav").string(), (dir / "uneven.wav").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string tone = run.out.substr(0, run.out.find("uneven.wav"));
    const std::string uneven = run.out.substr(run.out.find("uneven.wav"));
    EXPECT_NEAR(numberAfter(tone, {"loudness "}), -20.0, 0.15);
    EXPECT_NEAR(numberAfter(tone, {"  peak "}), -20.0, 0.01);
    EXPECT_NEAR(numberAfter(tone, {"RMS "}), -23.01, 0.01);
    EXPECT_NEAR(numberAfter(uneven, {"channel 1: peak "}), -6.02, 0.01);
    EXPECT_NEAR(numberAfter(uneven, {"channel 2: peak "}), -26.02, 0.01);
    EXPECT_NEAR(numberAfter(uneven, {"channel 2: ", "RMS "}), -29.03, 0.01);
}

// A sine at a quarter of the rate, sampled 45 degrees off its crests, never
// has a sample at its peak: the true peak is 3 dB above the sample peak.
TEST(Info, TruePeakFindsThePeakBetweenSamples) {
    TemporaryDirectory dir;
    writeSound(dir / "quarter.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 1,
               sine(1, kRate, kRate / 4.0, {0.5}, std::numbers::pi / 4.0));
    const RunResult run = runQlumen({"info", (dir / "quarter.wav").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NEAR(numberAfter(run.out, {"peak "}), -9.03, 0.01);
    EXPECT_NEAR(numberAfter(run.out, {"true peak "}), -6.02, 0.3);
    EXPECT_EQ(run.out.find("channel 1"), std::string::npos) << "a mono file needs no per-channel lines";
}

// A float file may hold NaN and infinities: they are counted and named,
// and the levels are those of the finite samples, not "-inf" or "inf".
TEST(Info, NonFiniteSamplesAreCountedApartFromTheLevels) {
    TemporaryDirectory dir;
    struct Case {
        const char* label;
        std::vector<float> bad;
    };
    const std::vector<Case> cases{
        {"NaN", {NAN, NAN, NAN}},
        {"infinity", {INFINITY, -INFINITY, INFINITY}},
        {"both", {NAN, INFINITY, -INFINITY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<float> samples = sine(2, 2 * kRate, 1000.0, {0.5, 0.5});
        // In the first channel, spread over the file.
        for (std::size_t i = 0; i < c.bad.size(); ++i)
            samples[2 * (1000 + i * 20000)] = c.bad[i];
        writeSound(dir / "odd.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, samples);
        const RunResult run = runQlumen({"info", (dir / "odd.wav").string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.find("inf dB"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("nan"), std::string::npos) << run.out;
        EXPECT_NEAR(numberAfter(run.out, {"  peak "}), -6.02, 0.01) << run.out;
        EXPECT_NEAR(numberAfter(run.out, {"RMS "}), -9.03, 0.01) << run.out;
        EXPECT_NEAR(numberAfter(run.out, {"channel 1: ", "RMS "}), -9.03, 0.01) << run.out;
        EXPECT_NEAR(numberAfter(run.out, {"loudness "}), -6.0, 1.0) << run.out;
        EXPECT_NE(run.out.find("  3 samples not finite (NaN or infinity), 3 in channel 1:"), std::string::npos)
            << run.out;
    }
}

// Silence and a file shorter than one 400 ms gating block have no loudness.
TEST(Info, SilenceAndShortFilesHaveNoLoudness) {
    TemporaryDirectory dir;
    writeSound(dir / "silence.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, std::vector<float>(2 * kRate, 0.0f));
    writeSound(dir / "short.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, sine(2, kRate / 4, 1000.0, {0.5, 0.5}));
    for (const char* name : {"silence.wav", "short.wav"}) {
        const RunResult run = runQlumen({"info", (dir / name).string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("loudness -inf LUFS"), std::string::npos) << run.out;
    }
}

// A missing or damaged file is reported on stderr and the next files are
// still measured; the exit status says one failed.
TEST(Info, GoesOnAfterABadFile) {
    TemporaryDirectory dir;
    writeSound(dir / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, sine(2, kRate, 440.0, {0.5, 0.5}));
    writeSound(dir / "c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate, 1, sine(1, kRate, 440.0, {0.25}));
    const std::string whole = fileBytes(dir / "c.flac");
    {
        std::FILE* cut = std::fopen((dir / "b.flac").c_str(), "wb");
        ASSERT_NE(cut, nullptr);
        std::fwrite(whole.data(), 1, 60, cut);  // inside the header
        std::fclose(cut);
    }
    const RunResult run = runQlumen({"info", (dir / "a.wav").string(), (dir / "missing.wav").string(),
                                     (dir / "b.flac").string(), (dir / "c.flac").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lineCount(run.err), 2) << run.err;
    EXPECT_NE(run.err.find("missing.wav"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("b.flac"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("a.wav: WAV"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("c.flac: FLAC"), std::string::npos) << run.out;
    EXPECT_NEAR(numberAfter(run.out.substr(run.out.find("c.flac: FLAC")), {"  peak "}), -12.04, 0.01);
}

// render --verbose gives the loudness before and after, as info measures
// the two files.
TEST(Info, VerboseRenderReportsLoudnessBeforeAndAfter) {
    TemporaryDirectory dir;
    writeSound(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, testSignal(2, 2 * kRate, kRate));
    const RunResult render =
        runQlumen({"render", (dir / "in.wav").string(), (dir / "out.wav").string(), "-v", "--boost-db", "6"});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    const RunResult info = runQlumen({"info", (dir / "in.wav").string(), (dir / "out.wav").string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const std::string before = info.out.substr(0, info.out.find("out.wav"));
    const std::string after = info.out.substr(info.out.find("out.wav"));
    const double lufsBefore = numberAfter(before, {"loudness "});
    const double lufsAfter = numberAfter(after, {"loudness "});
    EXPECT_GT(lufsAfter, lufsBefore + 1.0) << "a 6 dB boost makes it louder";
    EXPECT_NEAR(numberAfter(render.out, {"loudness "}), lufsBefore, 0.05) << render.out;
    EXPECT_NEAR(numberAfter(render.out, {"LUFS -> "}), lufsAfter, 0.05) << render.out;
    EXPECT_NEAR(numberAfter(render.out, {"true peak ", " -> "}), numberAfter(after, {"true peak "}), 0.01)
        << render.out;
}

}  // namespace
}  // namespace qlumen::tooltest
