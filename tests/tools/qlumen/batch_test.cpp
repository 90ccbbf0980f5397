// Several inputs in one run: where their outputs go, parallel files giving
// the same bytes as one at a time, and a bad file among good ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ToolTestSupport.h"

namespace qlumen::tooltest {
namespace {
namespace fs = std::filesystem;

class Batch : public ::testing::Test {
protected:
    // Five small inputs of different lengths, formats and channel counts,
    // with a file that is no sound in the middle.
    void SetUp() override {
        writeSound(dir_ / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, testSignal(2, 9000, 44100, 1));
        writeSound(dir_ / "b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, testSignal(2, 7000, 48000, 2));
        std::ofstream(dir_ / "c.wav") << "this is not a sound file";
        writeSound(dir_ / "d.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, testSignal(1, 5000, 44100, 3));
        writeSound(dir_ / "e.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 2, testSignal(2, 3000, 22050, 4));
    }
    std::vector<std::string> inputs() const {
        std::vector<std::string> names;
        for (const char* name : {"a.wav", "b.flac", "c.wav", "d.wav", "e.aiff"})
            names.push_back((dir_ / name).string());
        return names;
    }
    RunResult renderAll(const std::vector<std::string>& extra) {
        std::vector<std::string> args{"render"};
        const std::vector<std::string> names = inputs();
        args.insert(args.end(), names.begin(), names.end());
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--preset", "Rock"});
        return runQlumen(args);
    }

    TemporaryDirectory dir_;
};

// The bad file fails with its name, the others are rendered each as a single
// render makes it, whether one or four at a time, and the exit status says
// that one failed. Samples, not bytes, are compared: a float WAV's PEAK
// chunk carries the time it was written.
TEST_F(Batch, ParallelFilesMatchSingleRendersAndAFailureStopsNothing) {
    const std::vector<std::string> names{"a.wav", "b.flac", "d.wav", "e.aiff"};
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const fs::path folder = dir_ / (std::string("j") + jobs);
        const RunResult run = renderAll({"-o", folder.string() + "/", "-j", jobs, "-v"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("c.wav"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("5 files"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("4 rendered, 1 failed (" + (dir_ / "c.wav").string() + ")"), std::string::npos)
            << run.err;
        // Besides the error and the summary only clip reports (Rock clips b.flac).
        int clipLines = 0;
        for (std::size_t at = run.err.find(" clipped"); at != std::string::npos; at = run.err.find(" clipped", at + 1))
            ++clipLines;
        EXPECT_EQ(lineCount(run.err), 2 + clipLines) << run.err;
        // Verbose summaries come in input order whatever finished first.
        std::size_t at = 0;
        for (const std::string& name : names) {
            const std::size_t found = run.out.find("input    " + (dir_ / name).string());
            EXPECT_NE(found, std::string::npos) << name << "\n" << run.out;
            EXPECT_GE(found, at) << name;
            at = found;
        }
        std::vector<std::string> written;
        for (const auto& entry : fs::directory_iterator(folder))
            written.push_back(entry.path().filename().string());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, names);
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const RunResult single =
            runQlumen({"render", (dir_ / name).string(), (dir_ / ("single-" + name)).string(), "--preset", "Rock"});
        ASSERT_EQ(single.exitCode, 0) << single.err;
        const Sound expected = readSound(dir_ / ("single-" + name));
        for (const char* folder : {"j1", "j4"}) {
            SCOPED_TRACE(folder);
            const Sound rendered = readSound(dir_ / folder / name);
            EXPECT_EQ(rendered.info.format, expected.info.format);
            EXPECT_EQ(rendered.info.samplerate, expected.info.samplerate);
            EXPECT_EQ(rendered.info.channels, expected.info.channels);
            EXPECT_TRUE(rendered.samples == expected.samples) << "the samples differ";
        }
    }
}

// A pattern names each output from its input and its container;
// -q leaves only the error line.
TEST_F(Batch, PatternNamesTheOutputs) {
    const RunResult run = renderAll({"-o", (dir_ / "out" / "{name}-{ext}.wav").string(), "-j", "3", "-q"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("c.wav"), std::string::npos) << run.err;
    for (const char* name : {"a-wav.wav", "b-flac.wav", "d-wav.wav", "e-aiff.wav"}) {
        SCOPED_TRACE(name);
        const Sound sound = readSound(dir_ / "out" / name);
        EXPECT_EQ(sound.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    }
    EXPECT_FALSE(fs::exists(dir_ / "out" / "c-wav.wav"));

    const RunResult besideInputs = runQlumen({"render", (dir_ / "a.wav").string(), "-o", "{dir}/{name}.enhanced.wav"});
    EXPECT_EQ(besideInputs.exitCode, 0) << besideInputs.err;
    EXPECT_EQ(readSound(dir_ / "a.enhanced.wav").frames(), 9000);
}

// Plans that cannot work are refused before any file is written.
TEST_F(Batch, ImpossiblePlansAreRefusedUpFront) {
    fs::create_directory(dir_ / "other");
    writeSound(dir_ / "other" / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, testSignal(2, 100, 44100));
    const std::string a = (dir_ / "a.wav").string();
    const std::string b = (dir_ / "b.flac").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{a, b, (dir_ / "d.wav").string()}, "several inputs need -o"},
        {{a}, "render needs INPUT OUTPUT"},
        {{a, (dir_ / "other" / "a.wav").string(), "-o", (dir_ / "new/").string()}, "would both write"},
        {{a, b, "-o", (dir_ / "{name}.wav").string()}, "would replace the input"},
        {{a, b, "-o", (dir_ / "one.wav").string()}, "is not a folder"},
        {{a, b, "-o", (dir_ / "{base}.wav").string()}, "use {name}, {ext} or {dir}"},
        {{a, b, "-o", (dir_ / "new/").string(), "-j", "-1"}, "-j '-1'"},
        {{a, b, "-o", (dir_ / "new/").string(), "--preset", "Polka"}, "no such preset"},
    };
    const std::vector<std::string> before = dir_.entries();
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        std::vector<std::string> full{"render"};
        full.insert(full.end(), args.begin(), args.end());
        const RunResult run = runQlumen(full);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(dir_.entries(), before);
    }
}

}  // namespace
}  // namespace qlumen::tooltest
