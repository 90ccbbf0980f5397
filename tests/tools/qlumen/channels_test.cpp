// Mono and more-than-stereo files: which channels the effect sees and what
// the output carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ToolTestSupport.h"

namespace qlumen::tooltest {
namespace {

// Long enough for every part of testSignal: the loud burst starts at frame 4801 and the quiet tail
// at 9601. The whole signal lasts about 0.27 seconds.
constexpr int kFrames = 12000;
constexpr int kRate = 44100;

// Compares actual[i] with expected[i + offset], so an offset equal to the latency skips the
// effect's delay. expected must hold at least actual.size() + offset samples, which
// renderWithEffect provides by feeding extra silence. An empty actual gives 0, so the tests check
// the frame count first.
double largestDifference(const std::vector<float>& actual, const std::vector<float>& expected, std::size_t offset) {
    double largest = 0.0;
    for (std::size_t i = 0; i < actual.size(); ++i)
        largest = std::max(largest, std::fabs(double(actual[i]) - expected[i + offset]));
    return largest;
}

// Renders with the preset Cinema, while the reference renders ask renderWithEffect for program 4.
// The two must go on meaning the same settings, or each comparison with the effect fails.
class Channels : public ::testing::Test {
protected:
    RunResult render(const std::string& input, const std::string& output, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"render", (dir_ / input).string(), (dir_ / output).string(), "--preset",
                                      "Cinema"};
        // Extra options follow the preset; without them the tool runs with its defaults for
        // latency and block size.
        args.insert(args.end(), extra.begin(), extra.end());
        return runQlumen(args);
    }
    TemporaryDirectory dir_;
};

// A mono file is the same signal on both inputs; the file written is mono
// and carries the effect's right output, free of the width stage's phase.
TEST_F(Channels, MonoIsFedToBothInputsAndWrittenFromTheRightOutput) {
    const std::vector<float> mono = testSignal(1, kFrames, kRate);
    writeSound(dir_ / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 1, mono);
    const RunResult run = render("mono.wav", "out.wav");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Sound output = readSound(dir_ / "out.wav");
    ASSERT_EQ(output.info.channels, 1);
    // The length must match the input: the latency is neither left as extra frames nor cut from
    // the end.
    ASSERT_EQ(output.frames(), kFrames);
    // The same samples go to both inputs, as the tool is expected to do with a mono file.
    const EffectStream expected = renderWithEffect(mono, mono, kRate, 4, {});
    // The limit of 1e-6 leaves room for float rounding only. One 16-bit step is 1/32768, about
    // 3e-5, so output rounded to 16 bits would already fail.
    EXPECT_LE(largestDifference(output.samples, expected.right, expected.latency), 1e-6);
}

TEST_F(Channels, MonoToStereoWritesBothOutputs) {
    const std::vector<float> mono = testSignal(1, kFrames, kRate);
    writeSound(dir_ / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 1, mono);
    // Differs from the test above only in this option, which turns one output channel into two.
    const RunResult run = render("mono.wav", "out.wav", {"--mono-to-stereo"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Sound output = readSound(dir_ / "out.wav");
    ASSERT_EQ(output.info.channels, 2);
    ASSERT_EQ(output.frames(), kFrames);
    const EffectStream expected = renderWithEffect(mono, mono, kRate, 4, {});
    // Left and right are checked separately, so swapped outputs or one output written twice fail
    // wherever the effect's two sides differ.
    EXPECT_LE(largestDifference(output.channel(0), expected.left, expected.latency), 1e-6);
    EXPECT_LE(largestDifference(output.channel(1), expected.right, expected.latency), 1e-6);
}

// Front left and right are enhanced; the other channels come out unchanged
// and in time with them: as they were when aligned, delayed by the
// latency when the latency is kept.
TEST_F(Channels, ChannelsBeyondTheFirstTwoPassThroughInTime) {
    // The four channels carry base tones of 165, 275, 385 and 495 Hz, so one written in another's
    // place cannot pass.
    const std::vector<float> samples = testSignal(4, kFrames, kRate);
    writeSound(dir_ / "quad.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 4, samples);
    const Sound input = readSound(dir_ / "quad.wav");
    // Only the first two channels are given to the effect; the reference for the others is the
    // input itself.
    const EffectStream expected = renderWithEffect(input.channel(0), input.channel(1), kRate, 4, {});
    const std::size_t latency = static_cast<std::size_t>(expected.latency);

    // By default the tool removes the latency, so output frame 0 stands against expected frame
    // latency.
    ASSERT_EQ(render("quad.wav", "aligned.wav").exitCode, 0);
    const Sound aligned = readSound(dir_ / "aligned.wav");
    ASSERT_EQ(aligned.info.channels, 4);
    ASSERT_EQ(aligned.frames(), kFrames);
    EXPECT_LE(largestDifference(aligned.channel(0), expected.left, latency), 1e-6);
    EXPECT_LE(largestDifference(aligned.channel(1), expected.right, latency), 1e-6);
    // Exact equality, without a tolerance: these channels must not go through any processing.
    EXPECT_EQ(aligned.channel(2), input.channel(2));
    EXPECT_EQ(aligned.channel(3), input.channel(3));

    // Small blocks of 100 frames split the render into 120 pieces, so the delay of the passed
    // channels has to carry over from one block to the next.
    ASSERT_EQ(render("quad.wav", "raw.wav", {"--keep-latency", "--block", "100"}).exitCode, 0);
    const Sound raw = readSound(dir_ / "raw.wav");
    ASSERT_EQ(raw.frames(), kFrames);
    // With the latency kept the output starts where the effect's stream starts, hence offset 0.
    // The stream is longer by the latency, and that rest is not compared.
    EXPECT_LE(largestDifference(raw.channel(0), expected.left, 0), 1e-6);
    for (int channel : {2, 3}) {
        std::vector<float> delayed(latency, 0.0f);
        const std::vector<float> original = input.channel(channel);
        // The zeros in front push the last latency samples out of the file, so the total stays at
        // kFrames. This needs a latency no longer than the signal.
        delayed.insert(delayed.end(), original.begin(), original.end() - static_cast<std::ptrdiff_t>(latency));
        EXPECT_EQ(raw.channel(channel), delayed) << "channel " << channel;
    }
}

// Dither is for the enhanced pair: 16-bit channels passed through into a
// 16-bit file keep their exact samples.
TEST_F(Channels, PassedThroughChannelsAreNotDithered) {
    writeSound(dir_ / "quad.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 4, testSignal(4, kFrames, kRate));
    // Read back because the file holds rounded samples; both the exact comparison and the effect's
    // reference must start from those, not from testSignal's floats.
    const Sound input = readSound(dir_ / "quad.wav");
    const RunResult run = render("quad.wav", "out.wav");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Sound output = readSound(dir_ / "out.wav");
    ASSERT_EQ(output.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(output.channel(2), input.channel(2));
    EXPECT_EQ(output.channel(3), input.channel(3));
    // The enhanced pair is dithered: not all on rounding's grid of the effect.
    const EffectStream expected = renderWithEffect(input.channel(0), input.channel(1), kRate, 4, {});
    // Counts the left samples that differ from the effect's output simply rounded to 16 bits.
    int offGrid = 0;
    for (sf_count_t i = 0; i < kFrames; ++i) {
        // Rounding goes to the nearest multiple of 1/32768: 0.3 becomes 9830.4 steps, then 9830,
        // then about 0.299988. The effect's sample is taken latency frames later because the file
        // is aligned.
        const double rounded =
            std::nearbyint(double(expected.left[static_cast<std::size_t>(i + expected.latency)]) * 32768.0) / 32768.0;
        offGrid += output.at(i, 0) != static_cast<float>(rounded) ? 1 : 0;
    }
    // More than 1200 of the 12000 samples must be off, so a few odd samples, such as clipped ones,
    // are not taken for dither.
    EXPECT_GT(offGrid, kFrames / 10);
}

// Which speaker each channel feeds and the file's tags survive the render
// where the output container holds them: 5.1 with side surrounds is not
// 5.1 with back surrounds, 4.0 is not quad. Where the container has no
// code for the layout (CAF and side surrounds), --verbose says it was lost.
TEST(Metadata, ChannelLayoutAndTagsAreKept) {
    TemporaryDirectory dir;
    // The map holds one speaker code per channel in file order, so its size also gives the channel
    // count.
    struct Layout {
        const char* label;
        std::vector<int> map;
    };
    const std::vector<Layout> layouts{
        {"5.1(side)",
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
          SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT}},
        {"4.0", {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_REAR_CENTER}},
    };
    for (const Layout& layout : layouts) {
        for (const char* output : {"out.wav", "out.caf"}) {
            // Three of the four combinations keep the layout; only 5.1(side) into CAF does not.
            const bool held = std::string(output) == "out.wav" || std::string(layout.label) == "4.0";
            SCOPED_TRACE(std::string(layout.label) + " into " + output);
            const int channels = static_cast<int>(layout.map.size());
            SF_INFO info{};
            info.samplerate = kRate;
            info.channels = channels;
            // The extensible WAV header has a speaker mask, which a plain WAV header lacks.
            info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
            // Written directly with libsndfile because writeSound sets neither a channel map nor
            // tags.
            SNDFILE* file = sf_open((dir / "in.wav").c_str(), SFM_WRITE, &info);
            ASSERT_NE(file, nullptr);
            // sf_command takes a pointer to non-const data, while layout is const, so it gets a
            // copy.
            std::vector<int> map = layout.map;
            // The size is given in bytes: six channels of 4-byte int make 24. The map is set
            // before any samples are written, so that it can go into the header.
            ASSERT_EQ(
                sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))),
                SF_TRUE);
            sf_set_string(file, SF_STR_TITLE, "Take three");
            sf_set_string(file, SF_STR_ARTIST, "The Testers");
            const std::vector<float> samples = testSignal(channels, kFrames, kRate);
            sf_writef_float(file, samples.data(), kFrames);
            sf_close(file);

            const RunResult run =
                runQlumen({"render", (dir / "in.wav").string(), (dir / output).string(), "--verbose"});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            // Checks both directions: the notice must be missing when the layout is held and
            // present when it is lost.
            EXPECT_EQ(run.out.find("channel layout not kept") == std::string::npos, held) << run.out;
            SF_INFO outInfo{};
            SNDFILE* rendered = sf_open((dir / output).c_str(), SFM_READ, &outInfo);
            ASSERT_NE(rendered, nullptr);
            if (held) {
                // Filled with -1, which is no speaker code, so entries the library leaves alone
                // cannot match by chance.
                std::vector<int> renderedMap(map.size(), -1);
                EXPECT_EQ(sf_command(rendered, SFC_GET_CHANNEL_MAP_INFO, renderedMap.data(),
                                     static_cast<int>(renderedMap.size() * sizeof(int))),
                          SF_TRUE);
                EXPECT_EQ(renderedMap, layout.map);
            }
            // The strings belong to the open file, so they are compared before sf_close. An absent
            // tag comes back as null and is compared as empty text. Tags are checked for every
            // combination, even where the layout is lost.
            const char* title = sf_get_string(rendered, SF_STR_TITLE);
            const char* artist = sf_get_string(rendered, SF_STR_ARTIST);
            EXPECT_STREQ(title != nullptr ? title : "", "Take three");
            EXPECT_STREQ(artist != nullptr ? artist : "", "The Testers");
            sf_close(rendered);
        }
    }
}

// FLAC's comments go into FLAC and into a WAV's LIST/INFO chunk.
TEST(Metadata, FlacCommentsAreKept) {
    TemporaryDirectory dir;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open((dir / "in.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // Set before the samples, since FLAC keeps its metadata blocks ahead of the audio.
    sf_set_string(file, SF_STR_TITLE, "Night Drive");
    sf_set_string(file, SF_STR_ARTIST, "Nobody Known");
    sf_set_string(file, SF_STR_ALBUM, "Tests");
    const std::vector<float> samples = testSignal(2, kFrames, kRate);
    sf_writef_float(file, samples.data(), kFrames);
    sf_close(file);
    for (const char* output : {"out.flac", "out.wav"}) {
        SCOPED_TRACE(output);
        const RunResult run = runQlumen({"render", (dir / "in.flac").string(), (dir / output).string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        SF_INFO outInfo{};
        SNDFILE* rendered = sf_open((dir / output).c_str(), SFM_READ, &outInfo);
        ASSERT_NE(rendered, nullptr);
        // All three tags are read from each output, so a failure under the trace shows both the
        // container and the text that went missing.
        for (const auto& [tag, text] : {std::pair{SF_STR_TITLE, "Night Drive"},
                                        std::pair{SF_STR_ARTIST, "Nobody Known"}, std::pair{SF_STR_ALBUM, "Tests"}}) {
            const char* kept = sf_get_string(rendered, tag);
            EXPECT_STREQ(kept != nullptr ? kept : "", text);
        }
        sf_close(rendered);
    }
}

// Every tag of the input is either in the output with its text or named
// under -v as not kept, whatever the container; AIFF, for one, holds
// title, copyright, artist and comment only.
TEST(Metadata, TagsNotKeptAreNamedForEveryContainer) {
    TemporaryDirectory dir;
    // id is libsndfile's code for reading and writing the tag; name is the wording looked for in
    // the tool's verbose output.
    struct Tag {
        int id;
        const char* name;
        const char* text;
    };
    // Every text is different, so a tag stored in another's place does not count as kept.
    const std::vector<Tag> tags{
        {SF_STR_TITLE, "title", "Night Drive"},
        {SF_STR_COPYRIGHT, "copyright", "(c) Nobody"},
        {SF_STR_ARTIST, "artist", "Nobody Known"},
        {SF_STR_COMMENT, "comment", "a test"},
        {SF_STR_DATE, "date", "2026"},
        {SF_STR_ALBUM, "album", "Tests"},
        {SF_STR_LICENSE, "license", "CC0"},
        {SF_STR_TRACKNUMBER, "track number", "3"},
        {SF_STR_GENRE, "genre", "Ambient"},
    };
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open((dir / "in.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // Each tag must be accepted here, or a later loss could not be blamed on the render.
    for (const Tag& tag : tags)
        ASSERT_EQ(sf_set_string(file, tag.id, tag.text), SF_ERR_NO_ERROR);
    const std::vector<float> samples = testSignal(2, kFrames, 48000);
    sf_writef_float(file, samples.data(), kFrames);
    sf_close(file);

    // mustBeNamed is a minimum, not the full list of losses. An empty one demands nothing by
    // itself; the loop over all tags below still applies.
    struct Case {
        const char* output;
        std::vector<std::string> mustBeNamed;
    };
    const std::vector<Case> cases{
        {"out.wav", {"license"}},
        {"out.aiff", {"date", "album", "license", "track number", "genre"}},
        {"out.flac", {}},
        {"out.ogg", {}},
        {"out.opus", {}},
        {"out.mp3", {"copyright", "license"}},
        {"out.caf", {}},
        {"out.au", {"title", "artist", "album"}},
        {"out.w64", {"title", "artist", "album"}},
        {"out.rf64", {"license"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult run = runQlumen({"render", (dir / "in.flac").string(), (dir / c.output).string(), "-v"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::size_t line = run.out.find("metadata ");
        // Cuts out the rest of the line from "metadata " on. Without such a line named stays empty
        // and every tag has to be in the file; if no newline follows, substr stops at the end of
        // the text.
        const std::string named =
            line == std::string::npos ? std::string() : run.out.substr(line, run.out.find('\n', line) - line);
        for (const std::string& name : c.mustBeNamed)
            EXPECT_NE(named.find(" " + name), std::string::npos) << named;
        SF_INFO outInfo{};
        SNDFILE* rendered = sf_open((dir / c.output).c_str(), SFM_READ, &outInfo);
        ASSERT_NE(rendered, nullptr);
        for (const Tag& tag : tags) {
            SCOPED_TRACE(tag.name);
            const char* kept = sf_get_string(rendered, tag.id);
            // The text must match in full: a shortened or altered value counts as not kept and
            // therefore has to be named.
            const bool isKept = kept != nullptr && std::string(kept) == tag.text;
            // A name ends either at a comma or, as the last in the list, before "not kept". In "
            // date, album not kept" the first form finds date and the second finds album.
            const bool isNamed = named.find(std::string(" ") + tag.name + ",") != std::string::npos ||
                                 named.find(std::string(" ") + tag.name + " not kept") != std::string::npos;
            // Exactly one of the two must hold. This fails for a tag lost in silence and also for
            // one reported as lost although the file has it.
            EXPECT_NE(isKept, isNamed) << (kept != nullptr ? kept : "(none)") << " | " << named;
        }
        sf_close(rendered);
    }
}

}  // namespace
}  // namespace qlumen::tooltest
