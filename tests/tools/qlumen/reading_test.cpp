// Reading inputs as they come: files shorter than their headers say,
// streams from pipes in every container, lengths nobody knows, damaged
// headers, many channels and block-coded samples. The damaged inputs are
// the files in fixtures/hostile (made by its make.sh).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ToolTestSupport.h"
#include "tools/qlumen/SoundFile.h"

namespace qlumen::tooltest {
namespace {
namespace fs = std::filesystem;

fs::path hostile(const std::string& name) {
    return fs::path(QLUMEN_HOSTILE_FIXTURES) / name;
}

// Stuck or growing runs fail instead of hanging the suite.
constexpr std::chrono::seconds kDeadline{60};

class Reading : public ::testing::Test {
protected:
    // Sound from bytes, through a file.
    Sound soundOf(const std::string& bytes) {
        const fs::path path = dir_ / "bytes.snd";
        { std::ofstream(path, std::ios::binary) << bytes; }
        Sound sound = readSound(path);
        fs::remove(path);
        return sound;
    }
    // A render that must fail with one line naming the cause, and leave no output.
    void expectFails(const RunResult& run, const std::string& because) {
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(because), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("9223372036854775807"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
    }
    TemporaryDirectory dir_;
};

// libsndfile shortens a PCM file's frame count to the bytes present; the
// header's own length decides, by name, at every block size, in a batch
// and from a pipe. info measures what is there and says it is short.
TEST_F(Reading, PcmFileShorterThanItsHeaderFails) {
    for (const char* name : {"short-pcm.wav", "short-pcm.aiff", "short-pcm.au", "short-pcm.w64", "short-pcm.rf64"}) {
        SCOPED_TRACE(name);
        const std::string input = hostile(name).string();
        for (const char* block : {"1", "4096"})
            expectFails(runQlumen({"render", input, (dir_ / "out.wav").string(), "--block", block}),
                        "of its 4000 frames");
        const RunResult batch = runQlumen({"render", input, "-o", (dir_ / "batch/").string()});
        EXPECT_EQ(batch.exitCode, 1) << batch.err;
        EXPECT_NE(batch.err.find("of its 4000 frames"), std::string::npos) << batch.err;
        EXPECT_FALSE(fs::exists(dir_ / "batch" / name));
        expectFails(runQlumenPiped({"render", "-", (dir_ / "out.wav").string()}, fileBytes(input), kDeadline),
                    "of its 4000 frames");

        const RunResult info = runQlumen({"info", input});
        EXPECT_EQ(info.exitCode, 1);
        EXPECT_NE(info.out.find("0.500 s stated"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("the file is short"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("peak"), std::string::npos) << info.out;
        EXPECT_EQ(lineCount(info.err), 1) << info.err;
    }
}

// From a pipe every container reads whole, sample for sample as from its
// name; none loses frames at the start or reads none at all.
TEST_F(Reading, PipesReadEveryContainerAsTheFileReads) {
    struct Case {
        const char* name;
        int format;
        int rate;
    };
    const std::vector<Case> cases{
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
        {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100},
        {"in.au", SF_FORMAT_AU | SF_FORMAT_FLOAT, 44100},
        {"in.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 44100},
        {"in.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100},
        {"in.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 44100},
        {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
        {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
        {"in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
        {"in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000},
    };
    for (const Case& pipeCase : cases) {
        SCOPED_TRACE(pipeCase.name);
        const fs::path input = dir_ / pipeCase.name;
        writeSound(input, pipeCase.format, pipeCase.rate, 2, testSignal(2, 12000, pipeCase.rate));
        const RunResult byName =
            runQlumen({"render", input.string(), (dir_ / "by-name.au").string(), "--dither", "none"});
        ASSERT_EQ(byName.exitCode, 0) << byName.err;
        const Sound expected = readSound(dir_ / "by-name.au");
        const RunResult piped =
            runQlumenPiped({"render", "-", "-", "--type", "au", "--dither", "none"}, fileBytes(input), kDeadline);
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        const Sound streamed = soundOf(piped.out);
        EXPECT_EQ(streamed.frames(), expected.frames());
        EXPECT_EQ(streamed.samples, expected.samples);
    }
}

// What a stream cannot give is refused with a message, never read wrong: a
// header that lies beyond the first MiB (a large chunk before the samples).
TEST_F(Reading, HeaderBeyondTheHeadOfAPipeIsRefused) {
    writeSound(dir_ / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, testSignal(2, 4000, 44100));
    std::string wav = fileBytes(dir_ / "in.wav");
    const std::size_t data = wav.find("data");
    ASSERT_NE(data, std::string::npos);
    const std::uint32_t junkBytes = 2u << 20;
    std::string junk = "JUNK";
    for (int shift = 0; shift < 32; shift += 8)
        junk += static_cast<char>((junkBytes >> shift) & 0xFF);
    junk.append(junkBytes, '\0');
    wav.insert(data, junk);
    const auto riffBytes = static_cast<std::uint32_t>(wav.size() - 8);
    for (int shift = 0; shift < 32; shift += 8)
        wav[4 + static_cast<std::size_t>(shift / 8)] = static_cast<char>((riffBytes >> shift) & 0xFF);
    { std::ofstream(dir_ / "junk.wav", std::ios::binary) << wav; }
    ASSERT_EQ(runQlumen({"render", (dir_ / "junk.wav").string(), (dir_ / "by-name.wav").string()}).exitCode, 0);
    const RunResult piped = runQlumenPiped({"render", "-", (dir_ / "out.wav").string()}, wav, kDeadline);
    expectFails(piped, "give the file's name");
}

// A damaged header from a pipe fares as it does by name, at once and in
// little memory: no parser goes round for ever, no decoder makes up the
// blocks a header claims.
TEST_F(Reading, DamagedHeaderFromAPipeFaresAsByName) {
    for (const char* name : {"riff-fmt-bare-list.wav", "ima-adpcm-data-claims-2-gib.wav"}) {
        SCOPED_TRACE(name);
        const RunResult byName = runQlumen({"info", hostile(name).string()});
        const RunResult piped = runQlumenPiped({"info", "-"}, fileBytes(hostile(name)), kDeadline);
        EXPECT_EQ(piped.exitCode, byName.exitCode) << piped.err;
        EXPECT_EQ(lineCount(piped.err), lineCount(byName.err)) << piped.err;
        // The same report, under the name "-".
        if (byName.exitCode == 0) {
            EXPECT_EQ(piped.out.substr(1), byName.out.substr(hostile(name).string().size()));
        }
        EXPECT_LT(piped.peakResidentKib, 256 * 1024);
        const RunResult render =
            runQlumenPiped({"render", "-", (dir_ / "out.wav").string()}, fileBytes(hostile(name)), kDeadline);
        EXPECT_EQ(render.exitCode, byName.exitCode) << render.err;
        EXPECT_LT(render.peakResidentKib, 256 * 1024);
        fs::remove(dir_ / "out.wav");
    }
}

// Some headers are read to the file's length, which a pipe does not tell
// before its end: SDS counts its blocks up to it (from a pipe it went round
// for ever), HTK is recognised by it, VOC reads its sections to it. A stream
// that ends within the first MiB reads as its file does; a longer SDS stream
// is refused with a message, at once.
TEST_F(Reading, ContainersReadToTheirLengthReadFromAPipe) {
    struct Case {
        const char* name;
        int format;
        int frames;
    };
    std::vector<fs::path> inputs{hostile("sds-blocks-counted-to-its-end.sds")};
    for (const Case& lengthCase : {Case{"in.sds", SF_FORMAT_SDS | SF_FORMAT_PCM_16, 4000},
                                   Case{"in.htk", SF_FORMAT_HTK | SF_FORMAT_PCM_16, 4000},
                                   Case{"in.voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16, 4000}}) {
        inputs.push_back(dir_ / lengthCase.name);
        writeSound(inputs.back(), lengthCase.format, 8000, 1, testSignal(1, lengthCase.frames, 8000));
    }
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        const RunResult byName =
            runQlumen({"render", input.string(), (dir_ / "by-name.au").string(), "--dither", "none"});
        ASSERT_EQ(byName.exitCode, 0) << byName.err;
        const Sound expected = readSound(dir_ / "by-name.au");
        const RunResult piped =
            runQlumenPiped({"render", "-", "-", "--type", "au", "--dither", "none"}, fileBytes(input), kDeadline);
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        const Sound streamed = soundOf(piped.out);
        EXPECT_EQ(streamed.frames(), expected.frames());
        EXPECT_EQ(streamed.samples, expected.samples);
        const RunResult info = runQlumenPiped({"info", "-"}, fileBytes(input), kDeadline);
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_EQ(info.out.substr(1), runQlumen({"info", input.string()}).out.substr(input.string().size()));
    }

    // 16-bit SDS takes 127 bytes for 40 frames: 1.3 MB.
    writeSound(dir_ / "long.sds", SF_FORMAT_SDS | SF_FORMAT_PCM_16, 8000, 1, testSignal(1, 400000, 8000));
    ASSERT_GT(fs::file_size(dir_ / "long.sds"), std::uintmax_t{1} << 20);
    ASSERT_EQ(runQlumen({"info", (dir_ / "long.sds").string()}).exitCode, 0);
    const RunResult piped = runQlumenPiped({"render", "-", (dir_ / "out.wav").string()}, fileBytes(dir_ / "long.sds"),
                                           std::chrono::seconds(20));
    expectFails(piped, "give the file's name");
}

// libsndfile's largest count means "unknown": a FLAC stream written into a
// pipe (STREAMINFO total 0) renders whole, by name and from a pipe.
TEST_F(Reading, UnknownLengthRendersWhole) {
    const std::string input = hostile("flac-total-unknown.flac").string();
    const RunResult byName = runQlumen({"render", input, (dir_ / "out.wav").string()});
    ASSERT_EQ(byName.exitCode, 0) << byName.err;
    EXPECT_EQ(readSound(dir_ / "out.wav").frames(), 4000);
    const RunResult piped = runQlumenPiped({"render", "-", (dir_ / "piped.wav").string()}, fileBytes(input), kDeadline);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(readSound(dir_ / "piped.wav").frames(), 4000);
    const RunResult info = runQlumen({"info", input});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("0.500 s"), std::string::npos) << info.out;

    // An unknown count is never multiplied out; a huge one asks for RF64.
    SF_INFO stream{};
    stream.samplerate = 44100;
    stream.channels = 8;
    stream.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    cli::OutputFormat output;
    ASSERT_TRUE(cli::chooseOutputFormat(stream, SF_COUNT_MAX, 8, "out.wav", {}, output));
    EXPECT_EQ(output.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
}

// Lossy streams that were cut, chained or joined fail with what is wrong,
// by name and from a pipe, instead of passing short with exit 0.
TEST_F(Reading, CutChainedAndJoinedLossyStreamsFail) {
    struct Case {
        const char* name;
        const char* because;
    };
    for (const Case& lossyCase :
         {Case{"cut.ogg", "last Ogg page"}, Case{"cut.opus", "last Ogg page"}, Case{"cut.mp3", "damaged or truncated"},
          Case{"joined.mp3", "joined end to end"}, Case{"chained-stereo-then-mono.ogg", "changes from 2 channels"}}) {
        SCOPED_TRACE(lossyCase.name);
        const std::string input = hostile(lossyCase.name).string();
        RunResult byName = runQlumen({"render", input, (dir_ / "out.wav").string(), "-q"});
        expectFails(byName, lossyCase.because);
        RunResult piped =
            runQlumenPiped({"render", "-", (dir_ / "out.wav").string(), "-q"}, fileBytes(input), kDeadline);
        EXPECT_EQ(piped.exitCode, 1) << piped.err;
        EXPECT_EQ(lineCount(piped.err), 1) << piped.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
    }
}

// The MP3 decoder's own notes on damaged data never reach the terminal;
// the tool says what happened in one line of its own, and nothing under -q.
TEST_F(Reading, DamagedMp3IsReportedInTheToolsOwnWords) {
    const std::string input = hostile("damaged.mp3").string();
    const RunResult quiet = runQlumen({"render", input, (dir_ / "out.wav").string(), "-q"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    const RunResult noted = runQlumenPiped({"render", "-", (dir_ / "piped.wav").string()}, fileBytes(input), kDeadline);
    EXPECT_EQ(noted.exitCode, 0) << noted.err;
    EXPECT_EQ(lineCount(noted.err), 1) << noted.err;
    EXPECT_EQ(noted.err.rfind("qlumen: standard input: ", 0), 0u) << noted.err;
    EXPECT_NE(noted.err.find("damaged"), std::string::npos) << noted.err;
    const RunResult info = runQlumen({"info", input});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.err.find("Note:"), std::string::npos) << info.err;
}

// MPEG input is decoded by the tool's own quiet decoder, by name, from a
// pipe and from standard input redirected from a file alike: no line of
// the decoder's own ever reaches stderr, a whole MP3 (its info
// frame) gets no note at all, a damaged one one line of the tool's under
// -q nothing, a cut or joined one one line of failure.
TEST_F(Reading, Mp3InputIsReadQuietlyEveryWay) {
    const fs::path whole = dir_ / "whole.mp3";
    writeSound(whole, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, testSignal(2, 44100, 44100));
    struct Case {
        fs::path input;
        int exitCode;
        int linesWithoutQuiet;
        const char* because;
    };
    const std::vector<Case> cases{
        {whole, 0, 0, ""},
        {hostile("damaged.mp3"), 0, 1, "damaged data"},
        {hostile("cut.mp3"), 1, 1, "damaged or truncated"},
        {hostile("joined.mp3"), 1, 1, "joined end to end"},
    };
    // Standard input on the file itself, stderr into a file.
    auto redirected = [this](const fs::path& input, const std::vector<std::string>& args) {
        const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
        const int err = open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        RunResult run;
        if (in >= 0 && err >= 0) run.exitCode = waitForExit(startQlumen(args, in, -1, err));
        if (in >= 0) close(in);
        if (err >= 0) close(err);
        run.err = fileBytes(dir_ / "stderr");
        return run;
    };
    for (const Case& mp3 : cases) {
        SCOPED_TRACE(mp3.input.filename().string());
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(quiet ? "-q" : "");
            std::vector<std::string> named{"render", mp3.input.string(), (dir_ / "out.wav").string()};
            std::vector<std::string> streamed{"render", "-", (dir_ / "out.wav").string()};
            if (quiet) {
                named.emplace_back("-q");
                streamed.emplace_back("-q");
            }
            for (const char* way : {"by name", "from a pipe", "from a redirected file"}) {
                SCOPED_TRACE(way);
                const std::string how = way;
                const RunResult run = how == "by name"       ? runQlumen(named)
                                      : how == "from a pipe" ? runQlumenPiped(streamed, fileBytes(mp3.input), kDeadline)
                                                             : redirected(mp3.input, streamed);
                EXPECT_EQ(run.exitCode, mp3.exitCode) << run.err;
                EXPECT_EQ(run.err.find("Note:"), std::string::npos) << run.err;
                EXPECT_EQ(run.err.find("Warning:"), std::string::npos) << run.err;
                const int lines = quiet && mp3.exitCode == 0 ? 0 : mp3.linesWithoutQuiet;
                EXPECT_EQ(lineCount(run.err), lines) << run.err;
                if (lines > 0) {
                    EXPECT_EQ(run.err.rfind("qlumen: ", 0), 0u) << run.err;
                    EXPECT_NE(run.err.find(mp3.because), std::string::npos) << run.err;
                }
                EXPECT_EQ(fs::exists(dir_ / "out.wav"), mp3.exitCode == 0);
                fs::remove(dir_ / "out.wav");
            }
        }
    }
}

// An MP3 with bytes before its first frame is read by its name as
// libsndfile reads it (the name says MPEG): the samples of the same stream
// without them. From a pipe, which has no name, it is refused.
TEST_F(Reading, Mp3WithBytesBeforeItsFirstFrameReadsByName) {
    const fs::path clean = dir_ / "clean.mp3";
    writeSound(clean, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, testSignal(2, 44100, 44100));
    std::string junk;
    for (int i = 7; i < 200; ++i)
        junk += static_cast<char>(i);
    { std::ofstream(dir_ / "junk.mp3", std::ios::binary) << junk + fileBytes(clean); }
    ASSERT_EQ(runQlumen({"render", clean.string(), (dir_ / "clean.wav").string(), "--format", "float"}).exitCode, 0);
    const RunResult run =
        runQlumen({"render", (dir_ / "junk.mp3").string(), (dir_ / "junk.wav").string(), "--format", "float"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readSound(dir_ / "junk.wav").samples, readSound(dir_ / "clean.wav").samples);
    expectFails(runQlumenPiped({"render", "-", (dir_ / "out.wav").string()}, fileBytes(dir_ / "junk.mp3"), kDeadline),
                "not recognised");
}

// A VBR MP3 without an info frame states no length; libsndfile's estimate
// from the first frame's bitrate is far short of it. Read to its end, by
// name as from a pipe, rather than cut at the estimate or taken for files
// joined end to end.
TEST_F(Reading, VbrMp3WithoutInfoFrameReadsWhole) {
    // Quiet, then loud: the first frame's bitrate is much below the mean.
    std::vector<float> samples = testSignal(2, 4 * 44100, 44100);
    for (std::size_t i = 0; i < samples.size() / 2; ++i)
        samples[i] *= 0.001f;
    writeSound(dir_ / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
    const std::string encode = "ffmpeg -nostdin -loglevel error -y -i '" + (dir_ / "in.wav").string() +
                               "' -c:a libmp3lame -q:a 2 -write_xing 0 '" + (dir_ / "vbr.mp3").string() + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
    const RunResult byName =
        runQlumen({"render", (dir_ / "vbr.mp3").string(), (dir_ / "by-name.wav").string(), "--format", "float"});
    ASSERT_EQ(byName.exitCode, 0) << byName.err;
    EXPECT_EQ(byName.err, "");
    const RunResult piped = runQlumenPiped({"render", "-", (dir_ / "piped.wav").string(), "--format", "float"},
                                           fileBytes(dir_ / "vbr.mp3"), kDeadline);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    const Sound whole = readSound(dir_ / "by-name.wav");
    // Without an info frame the encoder's delay and padding stay in.
    EXPECT_GE(whole.frames(), 4 * 44100);
    EXPECT_EQ(whole.samples, readSound(dir_ / "piped.wav").samples);
}

// The tags of an MP3 input reach an output that holds them: the ID3v1 tag
// libsndfile writes, one at the end whose genre is a number, and an ID3v2
// tag at the start, whose texts win over the ID3v1 ones.
TEST_F(Reading, Mp3TagsReachTheOutput) {
    const std::vector<float> samples = testSignal(2, 44100, 44100);
    const fs::path tagged = dir_ / "tagged.mp3";
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        SNDFILE* file = sf_open(tagged.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(sf_set_string(file, SF_STR_TITLE, "Night Drive"), SF_ERR_NO_ERROR);
        ASSERT_EQ(sf_set_string(file, SF_STR_ARTIST, "Nobody Known"), SF_ERR_NO_ERROR);
        ASSERT_EQ(sf_set_string(file, SF_STR_COMMENT, "a test"), SF_ERR_NO_ERROR);
        ASSERT_EQ(sf_set_string(file, SF_STR_GENRE, "Ambient"), SF_ERR_NO_ERROR);
        sf_writef_float(file, samples.data(), 44100);
        sf_close(file);
    }
    writeSound(dir_ / "plain.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, samples);
    // ID3v1.1: 30 bytes each of title, artist and album, the year, a comment
    // of 28 bytes, a zero, the track number and the genre (17: Rock).
    auto field = [](const std::string& text, std::size_t bytes) {
        return text + std::string(bytes - text.size(), '\0');
    };
    const std::string v1 = "TAG" + field("V1 Title", 30) + field("V1 Artist", 30) + field("V1 Album", 30) + "1999" +
                           field("v1 comment", 28) + std::string(1, '\0') + "\x07" + "\x11";
    { std::ofstream(dir_ / "v1.mp3", std::ios::binary) << fileBytes(dir_ / "plain.mp3") + v1; }
    // ID3v2.3: a header whose size is in 7-bit bytes, then text frames of a
    // 4-byte id, a 4-byte size, 2 bytes of flags and Latin-1 text.
    std::string frames;
    for (const auto& [id, text] : {std::pair{"TIT2", "V2 Title"}, std::pair{"TCON", "Jazz"}}) {
        const std::string body = std::string(1, '\0') + text;
        frames += std::string(id) + std::string(3, '\0') + static_cast<char>(body.size()) + std::string(2, '\0') + body;
    }
    const std::string v2 = std::string("ID3\x03") + std::string(4, '\0') + static_cast<char>(frames.size() >> 7) +
                           static_cast<char>(frames.size() & 0x7F) + frames;
    { std::ofstream(dir_ / "v2.mp3", std::ios::binary) << v2 + fileBytes(tagged); }
    struct Expected {
        int id;
        const char* text;
    };
    struct Case {
        fs::path input;
        std::vector<Expected> tags;
    };
    const std::vector<Case> cases{
        {tagged,
         {{SF_STR_TITLE, "Night Drive"},
          {SF_STR_ARTIST, "Nobody Known"},
          {SF_STR_COMMENT, "a test"},
          {SF_STR_GENRE, "Ambient"}}},
        {dir_ / "v1.mp3",
         {{SF_STR_TITLE, "V1 Title"},
          {SF_STR_ARTIST, "V1 Artist"},
          {SF_STR_ALBUM, "V1 Album"},
          {SF_STR_DATE, "1999"},
          {SF_STR_COMMENT, "v1 comment"},
          {SF_STR_TRACKNUMBER, "7"},
          {SF_STR_GENRE, "Rock"}}},
        {dir_ / "v2.mp3",
         {{SF_STR_TITLE, "V2 Title"},
          {SF_STR_ARTIST, "Nobody Known"},
          {SF_STR_COMMENT, "a test"},
          {SF_STR_GENRE, "Jazz"}}},
    };
    for (const Case& mp3 : cases) {
        SCOPED_TRACE(mp3.input.filename().string());
        const RunResult run = runQlumen({"render", mp3.input.string(), (dir_ / "out.flac").string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        SF_INFO info{};
        SNDFILE* rendered = sf_open((dir_ / "out.flac").c_str(), SFM_READ, &info);
        ASSERT_NE(rendered, nullptr);
        for (const Expected& tag : mp3.tags) {
            const char* kept = sf_get_string(rendered, tag.id);
            EXPECT_STREQ(kept != nullptr ? kept : "(none)", tag.text) << tag.id;
        }
        sf_close(rendered);
    }
}

// A chain of Ogg streams of one format reads whole, as the streams one
// after the other; from a pipe, which cannot be split, it is refused.
TEST_F(Reading, ChainedOggReadsEveryStream) {
    const std::string chain = fileBytes(hostile("chained.ogg"));
    // The fixture is one stream twice.
    const std::string part = chain.substr(0, chain.size() / 2);
    ASSERT_EQ(chain, part + part);
    const Sound stream = soundOf(part);
    std::vector<float> twice = stream.samples;
    twice.insert(twice.end(), stream.samples.begin(), stream.samples.end());
    writeSound(dir_ / "twice.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, stream.info.samplerate, 2, twice);
    ASSERT_EQ(runQlumen({"render", (dir_ / "twice.wav").string(), (dir_ / "expected.wav").string()}).exitCode, 0);

    const RunResult run =
        runQlumen({"render", hostile("chained.ogg").string(), (dir_ / "out.wav").string(), "--format", "float"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Sound rendered = readSound(dir_ / "out.wav");
    EXPECT_EQ(rendered.frames(), 2 * stream.frames());
    EXPECT_EQ(rendered.samples, readSound(dir_ / "expected.wav").samples);
    const RunResult info = runQlumen({"info", hostile("chained.ogg").string()});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("4.000 s"), std::string::npos) << info.out;

    fs::remove(dir_ / "out.wav");
    const RunResult piped = runQlumenPiped({"render", "-", (dir_ / "out.wav").string()}, chain, kDeadline);
    expectFails(piped, "chain of Ogg streams");
}

// The buffers are bounded in bytes: one frame of 1024 channels takes no
// more memory than a few channels do.
TEST_F(Reading, ManyChannelsRenderInBoundedMemory) {
    const std::string input = hostile("one-frame-1024-channels.wav").string();
    const RunResult run = runQlumen({"render", input, (dir_ / "out.wav").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readSound(dir_ / "out.wav").frames(), 1);
    EXPECT_EQ(readSound(dir_ / "out.wav").info.channels, 1024);
    // The budget is 16 MiB of samples; the rest is the program and its
    // libraries (more under the sanitizers).
    EXPECT_LT(run.peakResidentKib, 200 * 1024);
}

// Block-coded input is written as PCM, of the input's length, from a file
// and from a pipe alike; --format still chooses.
TEST_F(Reading, BlockCodedInputIsWrittenAsPcmOfItsLength) {
    const std::string input = hostile("ima-adpcm-1010-frames.wav").string();
    const RunResult byName = runQlumen({"render", input, (dir_ / "out.wav").string()});
    ASSERT_EQ(byName.exitCode, 0) << byName.err;
    const Sound rendered = readSound(dir_ / "out.wav");
    EXPECT_EQ(rendered.frames(), 1010);
    EXPECT_EQ(rendered.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const RunResult piped = runQlumenPiped({"render", "-", (dir_ / "piped.wav").string()}, fileBytes(input), kDeadline);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(readSound(dir_ / "piped.wav").frames(), 1010);
    const RunResult asked = runQlumen({"render", input, (dir_ / "float.wav").string(), "--format", "float"});
    ASSERT_EQ(asked.exitCode, 0) << asked.err;
    EXPECT_EQ(readSound(dir_ / "float.wav").info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

}  // namespace
}  // namespace qlumen::tooltest
