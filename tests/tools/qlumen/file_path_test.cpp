// Where the output goes and what the file path survives: links, devices,
// pipes and standard streams, damaged and empty files, large WAVs, signals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ToolTestSupport.h"
#include "tools/qlumen/SoundFile.h"

namespace qlumen::tooltest {
namespace {
namespace fs = std::filesystem;

constexpr int kFrames = 4000;

class FilePath : public ::testing::Test {
protected:
    void SetUp() override {
        writeSound(dir_ / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, testSignal(2, kFrames, 44100));
    }
    std::string in() const { return (dir_ / "in.wav").string(); }
    // Sound from bytes, through a file.
    Sound soundOf(const std::string& bytes) {
        const fs::path path = dir_ / "bytes.snd";
        { std::ofstream(path, std::ios::binary) << bytes; }
        Sound sound = readSound(path);
        fs::remove(path);
        return sound;
    }
    // No hidden temporary file anywhere under the test's directory.
    void expectNoTemporaries() {
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
            EXPECT_EQ(entry.path().filename().string().find(".qlumen-"), std::string::npos) << entry.path();
    }
    TemporaryDirectory dir_;
};

// Through a link the target is written and the link stays a link; a
// dangling link creates its target.
TEST_F(FilePath, OutputThroughASymbolicLinkWritesItsTarget) {
    fs::create_directory(dir_ / "takes");
    { std::ofstream(dir_ / "takes" / "take3.wav") << "an older take\n"; }
    fs::create_symlink("takes/take3.wav", dir_ / "current.wav");
    fs::create_symlink(dir_ / "takes" / "take4.wav", dir_ / "next.wav");
    for (const char* link : {"current.wav", "next.wav"}) {
        SCOPED_TRACE(link);
        const RunResult run = runQlumen({"render", in(), (dir_ / link).string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(fs::is_symlink(dir_ / link));
    }
    EXPECT_EQ(fs::read_symlink(dir_ / "current.wav"), "takes/take3.wav");
    EXPECT_EQ(readSound(dir_ / "takes" / "take3.wav").frames(), kFrames);
    EXPECT_EQ(readSound(dir_ / "takes" / "take4.wav").frames(), kFrames);
    expectNoTemporaries();
}

// A device is written in place: no temporary file beside it, no rename
// that would replace it with a plain file.
TEST_F(FilePath, OutputToADeviceWritesItInPlace) {
    fs::create_symlink("/dev/null", dir_ / "null.wav");
    const RunResult run = runQlumen({"render", in(), (dir_ / "null.wav").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "null.wav"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    expectNoTemporaries();
}

// A FIFO is written directly in a container that streams; AIFF, whose
// header is completed at the end, is refused with a line that says so.
TEST_F(FilePath, OutputToAFifoStreamsOrIsRefused) {
    ASSERT_EQ(mkfifo((dir_ / "pipe.au").c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] { received = fileBytes(dir_ / "pipe.au"); });
    const RunResult run = runQlumen({"render", in(), (dir_ / "pipe.au").string()});
    // A render that never opened the FIFO leaves the reader waiting for a
    // writer: be one, briefly.
    if (const int unblock = open((dir_ / "pipe.au").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); unblock >= 0)
        close(unblock);
    reader.join();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_fifo(dir_ / "pipe.au"));
    const Sound streamed = soundOf(received);
    EXPECT_EQ(streamed.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AU);
    EXPECT_EQ(streamed.frames(), kFrames);

    ASSERT_EQ(mkfifo((dir_ / "pipe.aiff").c_str(), 0644), 0);
    // Refused before the FIFO is opened, so no reader is needed.
    const RunResult refused = runQlumen({"render", in(), (dir_ / "pipe.aiff").string()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(lineCount(refused.err), 1) << refused.err;
    EXPECT_NE(refused.err.find("pipe"), std::string::npos) << refused.err;
    EXPECT_TRUE(fs::is_fifo(dir_ / "pipe.aiff"));
    expectNoTemporaries();
}

// "-" reads standard input and writes standard output; --type names the
// container. The samples are those of the same render between files.
TEST_F(FilePath, DashIsStandardInputAndOutput) {
    ASSERT_EQ(runQlumen({"render", in(), (dir_ / "reference.au").string(), "--dither", "none"}).exitCode, 0);
    const Sound reference = readSound(dir_ / "reference.au");
    const std::string inputBytes = fileBytes(dir_ / "in.wav");

    struct Case {
        std::vector<std::string> args;
        int container;
    };
    const std::vector<Case> cases{
        {{"render", in(), "-", "--type", "au"}, SF_FORMAT_AU},
        {{"render", "-", "-", "--type", "flac"}, SF_FORMAT_FLAC},
        {{"render", "-", "-", "--type", "au"}, SF_FORMAT_AU},
    };
    for (const Case& streamCase : cases) {
        std::vector<std::string> args = streamCase.args;
        args.insert(args.end(), {"--dither", "none"});
        SCOPED_TRACE(args[1] + " " + args[2] + " " + args[4]);
        const RunResult run = runQlumenPiped(args, inputBytes);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Sound streamed = soundOf(run.out);
        EXPECT_EQ(streamed.info.format & SF_FORMAT_TYPEMASK, streamCase.container);
        EXPECT_EQ(streamed.samples, reference.samples);
    }

    // From a pipe into a file: the length is not known in advance.
    const RunResult toFile =
        runQlumenPiped({"render", "-", (dir_ / "out.wav").string(), "--dither", "none"}, inputBytes);
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(readSound(dir_ / "out.wav").samples, reference.samples);

    // Containers that cannot stream into a pipe: one line naming only the
    // ways out that work.
    for (const char* container : {"aiff", "mp3", "caf", "w64", "rf64"}) {
        SCOPED_TRACE(container);
        const RunResult refused = runQlumenPiped({"render", in(), "-", "--type", container}, "");
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(lineCount(refused.err), 1) << refused.err;
        EXPECT_NE(refused.err.find("choose wav, flac, ogg, opus or au with --type"), std::string::npos) << refused.err;
    }

    // Standard output redirected to a file can seek: any container works.
    const RunResult redirected = runQlumen({"render", in(), "-", "--dither", "none"});
    ASSERT_EQ(redirected.exitCode, 0) << redirected.err;
    EXPECT_EQ(soundOf(redirected.out).samples, reference.samples);
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"in.wav", "out.wav", "reference.au"}));
}

// WAV into a pipe, as sox and ffmpeg write it: sizes that say "unknown",
// then the samples to the end. libsndfile, sox, ffmpeg and the tool itself
// read the stream as the same render written to a file.
TEST_F(FilePath, WavStreamsIntoAPipe) {
    struct Case {
        const char* label;
        int format;
        int channels;
    };
    const std::vector<Case> cases{
        {"pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {"pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2},
        {"pcm32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
        {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1},
        {"u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2},
        {"ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 2},
        {"six channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6},
        {"big-endian RIFX", SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, 2},
    };
    const fs::path source = dir_ / "source.wav";
    const fs::path streamed = dir_ / "streamed.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeSound(source, c.format, 44100, c.channels, testSignal(c.channels, kFrames, 44100));
        ASSERT_EQ(
            runQlumen({"render", source.string(), (dir_ / "reference.wav").string(), "--dither", "none"}).exitCode, 0);
        const Sound reference = readSound(dir_ / "reference.wav");

        const RunResult run = runQlumenPiped({"render", source.string(), "-", "--dither", "none"}, "");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_GT(run.out.size(), 44u);
        EXPECT_EQ(run.out.substr(0, 8), std::string("RIFF\xff\xff\xff\xff", 8));
        const std::size_t data = run.out.find("data");
        ASSERT_NE(data, std::string::npos);
        EXPECT_EQ(run.out.substr(data + 4, 4), std::string("\xff\xff\xff\xff", 4));
        { std::ofstream(streamed, std::ios::binary) << run.out; }
        const Sound libsndfile = readSound(streamed);
        EXPECT_EQ(libsndfile.info.channels, c.channels);
        EXPECT_EQ(libsndfile.info.format & SF_FORMAT_SUBMASK, reference.info.format & SF_FORMAT_SUBMASK);
        EXPECT_EQ(libsndfile.samples, reference.samples);

        // Through real pipes into the other readers, which write files.
        const std::string feed = "cat '" + streamed.string() + "' | ";
        const std::vector<std::pair<std::string, std::string>> readers{
            {"sox", feed + "sox -V1 -t wav - '" + (dir_ / "sox.wav").string() + "'"},
            {"ffmpeg", feed + "ffmpeg -nostdin -loglevel error -y -f wav -i - -c:a copy '" +
                           (dir_ / "ffmpeg.wav").string() + "'"},
        };
        for (const auto& [reader, command] : readers) {
            SCOPED_TRACE(reader);
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            const Sound read = readSound(dir_ / (reader + ".wav"));
            EXPECT_EQ(read.info.channels, c.channels);
            ASSERT_EQ(read.frames(), kFrames);
            // sox carries samples as 32-bit integers: float ones come back
            // within a step of that grid, the others exactly.
            const int subtype = reference.info.format & SF_FORMAT_SUBMASK;
            const float tolerance =
                reader == "sox" && (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) ? 1e-6f : 0.0f;
            float largest = 0.0f;
            for (std::size_t i = 0; i < read.samples.size(); ++i)
                largest = std::max(largest, std::abs(read.samples[i] - reference.samples[i]));
            EXPECT_LE(largest, tolerance);
        }
        // The tool reads its own stream as the file: the same render again.
        const RunResult again =
            runQlumenPiped({"render", "-", (dir_ / "again.wav").string(), "--dither", "none"}, run.out);
        ASSERT_EQ(again.exitCode, 0) << again.err;
        ASSERT_EQ(runQlumen({"render", (dir_ / "reference.wav").string(), (dir_ / "again-reference.wav").string(),
                             "--dither", "none"})
                      .exitCode,
                  0);
        EXPECT_EQ(readSound(dir_ / "again.wav").samples, readSound(dir_ / "again-reference.wav").samples);
    }
}

// Standard output redirected to a file that already holds something (as
// in '{ cat intro; qlumen render in.wav -; } > file'): the render starts
// where the descriptor stands and leaves what is before it alone.
TEST_F(FilePath, RedirectedOutputStartsWhereTheDescriptorStands) {
    for (const char* container : {"wav", "au", "flac", "aiff", "caf", "w64"}) {
        SCOPED_TRACE(container);
        const fs::path target = dir_ / "joined.bin";
        const int fd = open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "abcd", 4), 4);
        const int exitCode = waitForExit(startQlumen({"render", in(), "-", "--type", container}, -1, fd, -1));
        close(fd);
        ASSERT_EQ(exitCode, 0);
        const std::string bytes = fileBytes(target);
        ASSERT_GT(bytes.size(), 4u);
        EXPECT_EQ(bytes.substr(0, 4), "abcd");
        EXPECT_EQ(soundOf(bytes.substr(4)).frames(), kFrames);
    }
}

// A WAV's sizes are 32 bits: a render whose samples will not fit is
// written as RF64, one of unknown length starts as RF64 and becomes a WAV
// if small, and an AIFF that will not fit is refused before writing.
TEST(LargeOutputs, WavBeyondFourGibibytesBecomesRf64) {
    SF_INFO input{};
    input.samplerate = 192000;
    input.channels = 2;
    input.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const sf_count_t hour = 3600LL * 192000;
    cli::OutputFormat output;

    ASSERT_TRUE(cli::chooseOutputFormat(input, hour, 2, "out.wav", {}, output));
    EXPECT_EQ(output.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_NE(output.note.find("RF64"), std::string::npos);

    ASSERT_TRUE(cli::chooseOutputFormat(input, hour / 6, 2, "out.wav", {}, output));
    EXPECT_EQ(output.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_FALSE(output.rf64AutoDowngrade);

    ASSERT_TRUE(cli::chooseOutputFormat(input, -1, 2, "out.wav", {}, output));
    EXPECT_EQ(output.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_TRUE(output.rf64AutoDowngrade);

    EXPECT_FALSE(cli::chooseOutputFormat(input, hour, 2, "out.aiff", {}, output));
}

// The read size does not follow --block, so a damaged file fails the same
// way whatever the block, and a file that ends before its header's length
// fails instead of passing as complete.
TEST_F(FilePath, TruncatedFlacFailsAtEveryBlockSize) {
    writeSound(dir_ / "whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, testSignal(2, 26000, 44100));
    const std::string whole = fileBytes(dir_ / "whole.flac");
    { std::ofstream(dir_ / "cut.flac", std::ios::binary) << whole.substr(0, whole.size() * 3 / 5); }
    std::string firstError;
    for (const char* block : {"1", "100", "1000", "4096", "4608", "8192"}) {
        SCOPED_TRACE(block);
        const RunResult run =
            runQlumen({"render", (dir_ / "cut.flac").string(), (dir_ / "out.wav").string(), "--block", block});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        if (firstError.empty()) firstError = run.err;
        EXPECT_EQ(run.err, firstError);
        EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
    }
    expectNoTemporaries();
}

// An empty input gives an empty output every reader accepts, in every
// container that can be written without samples.
TEST_F(FilePath, EmptyInputGivesAValidFileInEveryContainer) {
    writeSound(dir_ / "empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, {});
    struct Case {
        const char* name;
        int container;
    };
    for (const Case& emptyCase :
         {Case{"e.wav", SF_FORMAT_WAV}, Case{"e.flac", SF_FORMAT_FLAC}, Case{"e.aiff", SF_FORMAT_AIFF},
          Case{"e.au", SF_FORMAT_AU}, Case{"e.caf", SF_FORMAT_CAF}, Case{"e.w64", SF_FORMAT_W64},
          Case{"e.rf64", SF_FORMAT_RF64}, Case{"e.ogg", SF_FORMAT_OGG}}) {
        SCOPED_TRACE(emptyCase.name);
        const RunResult run = runQlumen({"render", (dir_ / "empty.wav").string(), (dir_ / emptyCase.name).string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Sound output = readSound(dir_ / emptyCase.name);
        EXPECT_EQ(output.info.format & SF_FORMAT_TYPEMASK, emptyCase.container);
        EXPECT_EQ(output.info.channels, 2);
        EXPECT_EQ(output.info.samplerate, 44100);
        EXPECT_EQ(output.frames(), 0);
        const RunResult info = runQlumen({"info", (dir_ / emptyCase.name).string()});
        EXPECT_EQ(info.exitCode, 0) << info.err;
    }
    // MP3 and Opus encoders write no valid stream without samples: refused,
    // and nothing is left behind.
    writeSound(dir_ / "empty48.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, {});
    for (const char* name : {"e.mp3", "e.opus"}) {
        SCOPED_TRACE(name);
        const RunResult run = runQlumen({"render", (dir_ / "empty48.wav").string(), (dir_ / name).string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_FALSE(fs::exists(dir_ / name));
    }
    expectNoTemporaries();
}

// Every signal that ends the process by default and that users and
// pipelines send removes the temporary file. The input is a FIFO that is
// never finished, so the render is certain to be under way.
TEST_F(FilePath, EndingSignalsLeaveNoTemporaryFile) {
    const std::string header = fileBytes(dir_ / "in.wav").substr(0, 44 + 4 * 1000);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2}) {
        SCOPED_TRACE(strsignal(signalNumber));
        TemporaryDirectory work;
        ASSERT_EQ(mkfifo((work / "feed.wav").c_str(), 0644), 0);
        const int pid = startQlumen({"render", (work / "feed.wav").string(), (work / "out.flac").string()}, -1, -1, -1);
        const int feed = open((work / "feed.wav").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(feed, 0);
        ASSERT_EQ(write(feed, header.data(), header.size()), static_cast<ssize_t>(header.size()));
        bool started = false;
        for (int wait = 0; wait < 500 && !started; ++wait) {
            for (const std::string& name : work.entries())
                started = started || name.find(".qlumen-") != std::string::npos;
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(started);
        kill(pid, signalNumber);
        EXPECT_EQ(waitForExit(pid), 128 + signalNumber);
        close(feed);
        EXPECT_EQ(work.entries(), (std::vector<std::string>{"feed.wav"}));
    }
}

// On a terminal, a progress line that an interrupt cuts short is ended,
// so the shell's prompt starts on a line of its own.
TEST_F(FilePath, InterruptEndsTheProgressLine) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int screen = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(screen, 0);
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    ASSERT_EQ(mkfifo((dir_ / "feed.wav").c_str(), 0644), 0);
    const int pid = startQlumen({"render", (dir_ / "feed.wav").string(), (dir_ / "out.wav").string()}, -1, -1, screen);
    close(screen);
    const int feed = open((dir_ / "feed.wav").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    // The input, a little at a time, until the bar is drawn (it waits for a
    // render to have taken a while).
    signal(SIGPIPE, SIG_IGN);
    std::string wav = fileBytes(dir_ / "in.wav");
    ASSERT_EQ(wav.substr(36, 4), "data");
    // A header that promises far more than will come.
    for (std::size_t at : {std::size_t{4}, std::size_t{40}})
        wav.replace(at, 4, "\xf0\xff\xff\x7f");
    const std::string frames = wav.substr(44);
    ASSERT_EQ(write(feed, wav.data(), 44), 44);
    std::string shown;
    char buffer[4096];
    for (int round = 0; round < 400 && shown.find(" s") == std::string::npos; ++round) {
        for (int piece = 0; piece < 20; ++piece)
            ASSERT_GT(write(feed, frames.data(), frames.size()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, static_cast<std::size_t>(got));
    }
    ASSERT_NE(shown.find(" s"), std::string::npos) << "no progress bar was drawn";
    kill(pid, SIGINT);
    EXPECT_EQ(waitForExit(pid), 128 + SIGINT);
    close(feed);
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(got));
    close(terminal);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), '\n') << shown;
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"feed.wav", "in.wav"}));
}

}  // namespace
}  // namespace qlumen::tooltest
