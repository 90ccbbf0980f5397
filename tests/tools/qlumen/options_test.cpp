// Settings in the units the effect's editor shows, their refusals, and the
// tool's conventions: --version, bare usage, --quiet, --no-clobber.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TextNumbers.h"
#include "ToolTestSupport.h"

namespace qlumen::tooltest {
namespace {

// Runs the qlumen command line through runQlumen and checks exit codes, printed text and the sound
// files left behind. The fixture writes one stereo input of 6000 frames into a temporary directory
// before each test, and the tests name their outputs in the same place. renderedValues turns a
// render's summary back into normalised parameter values, which the two display functions then
// format for comparison with the expected text. Other tests compare two renders sample by sample,
// or look at the directory to see what a refused or skipped run left there.
class Options : public ::testing::Test {
protected:
    void SetUp() override {
        // Later checks rely on the length of 6000 frames and on in.wav being the directory's only
        // entry at the start.
        writeSound(dir_ / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, testSignal(2, 6000, 44100));
    }
    std::string in() const { return (dir_ / "in.wav").string(); }
    // Only forms a path; the file is there once a render or the test itself has written it.
    std::string out(const char* name = "out.wav") const { return (dir_ / name).string(); }

    // The normalised values the render's summary reports, in parameter order.
    std::vector<double> renderedValues(const std::vector<std::string>& extra) {
        // The numbers are read from the -v summary, so extra must not hold -q, which excludes -v.
        std::vector<std::string> args{"render", in(), out(), "-v"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult run = runQlumen(args);
        // ASSERT_EQ needs a function that returns void. EXPECT_EQ records the failure, and the
        // parsing below goes on with whatever was printed.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The boost's own display is in dB; turn it back into its normalised value.
        return {numberAfter(run.out, {"Q-lumen3D "}), numberAfter(run.out, {"Q-lumenEQ "}),
                (numberAfter(run.out, {"Q-lumenBoost "}) + 20.0) / 40.0, numberAfter(run.out, {"Music/Voice "})};
    }

    // gtest builds a new fixture for each test, so no test sees another's outputs.
    TemporaryDirectory dir_;
};

// The editor's width and EQ displays: (value - 0.5) x 200, formed at
// extended precision, printed "%2.0f"; the boost's: value x 40 - 20, "%2.2f".
std::string centredDisplay(double value) {
    char text[16];
    // The outer cast is needed because %f takes a double, not a long double. A value of 0.7 gives
    // 40. The field width of 2 pads a lone digit, so 0.5 gives a space and 0, and 0.505 a space
    // and 1.
    std::snprintf(text, sizeof text, "%2.0f", static_cast<double>((static_cast<long double>(value) - 0.5L) * 200.0L));
    return text;
}

std::string decibelDisplay(double value) {
    char text[16];
    // Single precision until the result is passed on. 0.5875 gives 3.50 and 0.49375 gives -0.25;
    // renderedValues forms these two values from a printed 3.5 and -0.25.
    std::snprintf(text, sizeof text, "%2.2f", static_cast<double>(static_cast<float>(value) * 40.0f - 20.0f));
    return text;
}

// Each value given in editor units is the one whose display reads it.
TEST_F(Options, EditorUnitsGiveTheValuesTheEditorDisplays) {
    struct Case {
        std::string width, eq, boost, mode;
        // The texts include the display's padding, so a lone digit needs its leading space.
        std::string widthShown, eqShown, boostShown;
        // Normalised: Voice is 0 and Music is 1.
        double musicVoice;
    };
    // EQ and boost are taken at both ends of their ranges, width at its lower end only.
    const std::vector<Case> cases{
        {"40", "-100", "3.5", "voice", "40", "-100", "3.50", 0.0},
        {"-100", "100", "-20", "Music", "-100", "100", "-20.00", 1.0},
        {"0", "-37", "20", "VOICE", " 0", "-37", "20.00", 0.0},
        {"99", "1", "-0.25", "music", "99", " 1", "-0.25", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("--width " + c.width + " --eq " + c.eq + " --boost-db " + c.boost + " --mode " + c.mode);
        // Each value is an argument of its own, so the -100 after --width has to be read as a
        // value and not as an option.
        const std::vector<double> values =
            renderedValues({"--width", c.width, "--eq", c.eq, "--boost-db", c.boost, "--mode", c.mode});
        // Stops here on a wrong count, before the indexing below.
        ASSERT_EQ(values.size(), 4u);
        EXPECT_EQ(centredDisplay(values[0]), c.widthShown);
        EXPECT_EQ(centredDisplay(values[1]), c.eqShown);
        EXPECT_EQ(decibelDisplay(values[2]), c.boostShown);
        EXPECT_EQ(values[3], c.musicVoice);
    }
}

// The editor units drive the effect exactly as the normalised values do, on
// top of a preset.
TEST_F(Options, EditorUnitsRenderLikeTheirNormalisedValues) {
    // Width 40 is 40 / 200 + 0.5 = 0.7, EQ 100 is 1, boost 2 dB is (2 + 20) / 40 = 0.55 and voice
    // is 0: the four numbers given to the next run.
    const RunResult named = runQlumen({"render", in(), out("named.wav"), "--preset", "Rock", "--width", "40", "--eq",
                                       "100", "--boost-db", "2", "--mode", "voice"});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    // Parameters 0 to 3 are width, EQ, boost and mode. Mixing -p, --param and --param= checks the
    // three spellings as well.
    const RunResult normalised = runQlumen({"render", in(), out("normalised.wav"), "--preset", "Rock", "-p", "0=0.7",
                                            "-p", "1=1", "--param", "2=0.55", "--param=3=0"});
    ASSERT_EQ(normalised.exitCode, 0) << normalised.err;
    // A control: if the settings were ignored, the two runs above would still match each other,
    // but they would match this one too.
    const RunResult preset = runQlumen({"render", in(), out("preset.wav"), "--preset", "Rock"});
    ASSERT_EQ(preset.exitCode, 0) << preset.err;
    // Samples, not bytes: a float WAV's PEAK chunk carries the time it was written.
    const std::vector<float> rendered = readSound(dir_ / "named.wav").samples;
    // Comparing inside EXPECT_TRUE keeps gtest from printing sample values on a mismatch.
    EXPECT_TRUE(rendered == readSound(dir_ / "normalised.wav").samples);
    EXPECT_FALSE(rendered == readSound(dir_ / "preset.wav").samples);
}

// Every option takes one value, so options before the file names leave the
// names alone.
TEST_F(Options, OptionsBeforeTheFilesTakeOneValueEach) {
    // The preset name stands directly before the input path, where an option that took more than
    // one value would swallow the path.
    const RunResult before = runQlumen({"render", "-v", "--width", "40", "--eq", "100", "--boost-db", "2", "--mode",
                                        "voice", "--preset", "Rock", in(), out("before.wav")});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const RunResult after = runQlumen({"render", in(), out("after.wav"), "--preset", "Rock", "-p", "0=0.7", "-p", "1=1",
                                       "-p", "2=0.55", "-p", "3=0"});
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_NE(before.out.find("preset   Rock"), std::string::npos) << before.out;
    EXPECT_TRUE(readSound(dir_ / "before.wav").samples == readSound(dir_ / "after.wav").samples);
    // Each option in turn is the last one before the file names, since only that one could take
    // them.
    for (const char* last : {"--width", "--eq", "--boost-db", "--mode", "-p", "-j"}) {
        SCOPED_TRACE(last);
        // The mode needs a word and -p an index with a value; 1 is valid for the rest. The
        // std::string conversions matter, as comparing last with a literal directly would compare
        // pointers.
        const std::string value = std::string(last) == "--mode" ? "music" : std::string(last) == "-p" ? "0=0.7" : "1";
        const RunResult run = runQlumen({"render", last, value, in(), out("last.wav")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readSound(dir_ / "last.wav").frames(), 6000);
    }
}

// Each refusal is one line naming the option, exit 2, and no output.
TEST_F(Options, OutOfRangeAndConflictingSettingsAreRefused) {
    // Each case pairs the extra arguments with a part of the expected message. Repeats are counted
    // per parameter and across spellings: the case with four settings names parameter 3 three
    // times and parameter 1 once, so only 3 is reported.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--width", "101"}, "--width 101 must be from -100 to 100"},
        {{"--width=-100.5"}, "--width -100.5 must be from -100 to 100"},
        {{"--eq", "-101"}, "--eq -101 must be from -100 to 100"},
        {{"--eq", "ten"}, "--eq 'ten' is not a number"},
        {{"--boost-db", "20.01"}, "--boost-db 20.01 must be from -20 to 20 dB"},
        {{"--boost-db", "nan"}, "--boost-db 'nan' is not a number"},
        {{"--mode", "speech"}, "--mode 'speech': choose music or voice"},
        {{"--width", "10", "--width", "20"}, "--width given 2 times"},
        {{"-p", "0=0.5", "-p", "0=0.6"}, "--param 0 given 2 times"},
        {{"--param", "3=1", "-p", "1=0", "--param=3=0", "-p", "3=1"}, "--param 3 given 3 times"},
        // Decimal numbers only: C's hexadecimal forms read as something else.
        {{"--width", "0x10"}, "--width '0x10' is not a number"},
        {{"--boost-db", "0x1p2"}, "--boost-db '0x1p2' is not a number"},
        {{"-p", "1=0x0.8"}, "'0x0.8' is not a number"},
        {{"--eq", "infinity"}, "--eq 'infinity' is not a number"},
        {{"--width", "10", "--param", "0=0.2"}, "--width and --param 0=... both set the same parameter"},
        {{"--preset", "Rock", "--preset", "Jazz"}, "--preset given 2 times ('Rock', 'Jazz'); choose one"},
        {{"--param", "0=0.1", "1=0.2"}, "'1=0.2' is not a file name; give --param once for each setting"},
        {{"-q", "-v"}, "excludes"},
    };
    for (const auto& [extra, message] : cases) {
        // The rest of the command is a valid render, so the extra arguments alone can cause the
        // refusal.
        std::vector<std::string> args{"render", in(), out()};
        args.insert(args.end(), extra.begin(), extra.end());
        SCOPED_TRACE(message);
        const RunResult run = runQlumen(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        // The listing also shows any stray file under another name, which a check for out.wav
        // would miss. The directory is shared by all cases, so a file left by one fails the later
        // ones too.
        EXPECT_EQ(dir_.entries(), std::vector<std::string>{"in.wav"});
    }
}

// Named values mean the same in any case, as preset names do.
TEST_F(Options, EnumeratedValuesAreReadInAnyCase) {
    // The first list is the spelling under test, the second the reference. Each needs at least an
    // option and its value, because the trace reads element 1.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases{
        {{"--mode", "VoIcE"}, {"--mode", "voice"}},
        {{"--dither", "TPDF", "--format", "pcm16"}, {"--dither", "tpdf", "--format", "pcm16"}},
        {{"--dither", "None", "--format", "PCM16"}, {"--dither", "none", "--format", "pcm16"}},
        {{"--format", "Float"}, {"--format", "float"}},
        {{"--type", "WAV"}, {"--type", "wav"}},
        {{"--preset", "rOcK"}, {"--preset", "Rock"}},
    };
    for (const auto& [mixed, lower] : cases) {
        SCOPED_TRACE(mixed.front() + " " + mixed[1]);
        std::vector<std::string> mixedArgs{"render", in(), out("mixed.wav")};
        mixedArgs.insert(mixedArgs.end(), mixed.begin(), mixed.end());
        std::vector<std::string> lowerArgs{"render", in(), out("lower.wav")};
        lowerArgs.insert(lowerArgs.end(), lower.begin(), lower.end());
        const RunResult mixedRun = runQlumen(mixedArgs);
        ASSERT_EQ(mixedRun.exitCode, 0) << mixedRun.err;
        const RunResult lowerRun = runQlumen(lowerArgs);
        ASSERT_EQ(lowerRun.exitCode, 0) << lowerRun.err;
        const Sound mixedSound = readSound(dir_ / "mixed.wav");
        // The format field holds container and sample encoding. The samples are read as floats
        // whatever the encoding, so they alone might not show a misread --type or --format.
        EXPECT_EQ(mixedSound.info.format, readSound(dir_ / "lower.wav").info.format);
        // For the TPDF case this also requires the dither noise to be the same in both runs.
        EXPECT_TRUE(mixedSound.samples == readSound(dir_ / "lower.wav").samples);
    }
}

TEST_F(Options, VersionAndBareUsage) {
    const RunResult version = runQlumen({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 is a prefix test: the name must open the output.
    EXPECT_EQ(version.out.rfind("qlumen ", 0), 0u) << version.out;
    EXPECT_GT(numberAfter(version.out, {"qlumen "}), 0.0) << version.out;
    EXPECT_NE(version.out.find(" (libsndfile-"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("libebur128 "), std::string::npos) << version.out;

    // With no arguments the usage text goes to standard output and stderr stays empty, although
    // the exit code is 2.
    const RunResult bare = runQlumen({});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_EQ(bare.err, "");
    for (const char* command : {"Usage: qlumen", "render", "presets", "info"})
        EXPECT_NE(bare.out.find(command), std::string::npos) << bare.out;
}

// --no-clobber leaves an existing output, even a dangling link, as it was
// and still renders the others; without it the output is replaced.
TEST_F(Options, NoClobberKeepsExistingOutputs) {
    // Its 3000 frames tell its render from that of in.wav, which has 6000.
    writeSound(dir_ / "second.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, testSignal(2, 3000, 44100, 7));
    // The existing output is plain text, so any write by the tool would show in its bytes.
    std::FILE* existing = std::fopen(out().c_str(), "wb");
    ASSERT_NE(existing, nullptr);
    std::fputs("not a render", existing);
    std::fclose(existing);

    // An output left alone is not a failure: the exit code stays 0 and a notice goes to stderr.
    const RunResult single = runQlumen({"render", in(), out(), "--no-clobber"});
    EXPECT_EQ(single.exitCode, 0) << single.err;
    EXPECT_NE(single.err.find("exists; left as it is (--no-clobber)"), std::string::npos) << single.err;
    EXPECT_EQ(fileBytes(out()), "not a render");

    // -q silences the notice but must not lift the protection.
    const RunResult quiet = runQlumen({"render", in(), out(), "--no-clobber", "-q"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(fileBytes(out()), "not a render");

    const std::filesystem::path folder = dir_ / "outs";
    std::filesystem::create_directory(folder);
    // The link's target does not exist, and std::filesystem::exists follows links, so it would
    // report this output as absent. The link itself has to be noticed.
    std::filesystem::create_symlink("nowhere.wav", folder / "in.wav");
    // Outputs in the folder take their inputs' names, so in.wav meets the link while second.wav is
    // free to be written.
    const RunResult batch =
        runQlumen({"render", in(), (dir_ / "second.wav").string(), "-o", folder.string(), "--no-clobber"});
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "in.wav"));
    // Writing through the link would have created this file and left the link in place, so the
    // check above is not enough.
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere.wav"));
    EXPECT_EQ(readSound(folder / "second.wav").frames(), 3000);
    EXPECT_NE(batch.err.find("1 rendered, 0 failed, 1 skipped"), std::string::npos) << batch.err;

    // The same path as in the first run, still holding the text; reading 6000 frames from it
    // proves the replacement.
    const RunResult clobber = runQlumen({"render", in(), out()});
    EXPECT_EQ(clobber.exitCode, 0) << clobber.err;
    EXPECT_EQ(readSound(out()).frames(), 6000);
}

}  // namespace
}  // namespace qlumen::tooltest
