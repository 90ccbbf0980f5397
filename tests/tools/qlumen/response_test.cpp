// The presets' frequency responses: the measurement against the effect's
// own band designs and the figures of the curves, the chain's static gains,
// and what `qlumen response` writes, with and without gnuplot.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ToolTestSupport.h"
#include "effect/Coefficients.h"
#include "effect/FilterDesign.h"
#include "tools/qlumen/Response.h"

namespace qlumen::tooltest {
namespace {

namespace fs = std::filesystem;
using cli::ResponseTable;

// The programs as the effect names them, with the values that matter here.
struct PresetFacts {
    const char* name;
    double boostDb;  // 40 × boost − 20
    bool music;
    double eqAmount;
};
constexpr std::array<PresetFacts, 11> kPresets{{
    {"Default", 0.0, true, 0.5},
    {"Panorama", 20.0, true, 0.7},
    {"Subwoofer", 20.0, true, 1.0},
    {"Soft", 12.0, true, 0.3},
    {"Cinema", 16.0, false, 0.8},
    {"TV News", 20.0, false, 1.0},
    {"Boost the speaker", 20.0, false, 0.5},
    {"Rock", 20.0, true, 0.75},
    {"Classical", 12.0, true, 0.5},
    {"Techno", 20.0, true, 1.0},
    {"Jazz", 8.0, true, 0.6},
}};

constexpr double kMakeupDb = 4.0;

// Voice's gate on the compressor's RMS level, as a factor.
double gateFactor(double rms) {
    if (rms < 0.0003162) return 0.0;
    if (rms < 0.032) return rms * (813.80208 * rms + 5.2083333) - 1.2698176e-15;
    return 1.0;
}

// Measured once per test process: the frequencies the cases name.
class ResponseMeasurement : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        table = new ResponseTable;
        const cli::ResponseSettings settings;
        ASSERT_TRUE(cli::measureResponses(settings, kFrequencies, *table));
    }
    static void TearDownTestSuite() {
        delete table;
        table = nullptr;
    }

    static std::size_t frequencyIndex(double frequencyHz) {
        const auto found = std::find(kFrequencies.begin(), kFrequencies.end(), frequencyHz);
        EXPECT_NE(found, kFrequencies.end()) << frequencyHz << " Hz is not measured";
        return static_cast<std::size_t>(found - kFrequencies.begin());
    }
    static const cli::PresetResponse& preset(const std::string& name) {
        for (const cli::PresetResponse& response : table->presets)
            if (response.name == name) return response;
        ADD_FAILURE() << "no preset " << name;
        return table->presets.front();
    }

    static inline const std::vector<double> kFrequencies{
        20.0, 31.5, 63.2456, 100.0, 250.0, 501.3365, 1000.0, 2000.0, 3577.7088, 6143.0173, 10000.0, 16000.0, 20000.0};
    static inline ResponseTable* table = nullptr;
};

TEST_F(ResponseMeasurement, ListsTheElevenPresetsInTheEffectsOrder) {
    ASSERT_EQ(table->presets.size(), kPresets.size());
    for (std::size_t p = 0; p < kPresets.size(); ++p) {
        EXPECT_EQ(table->presets[p].name, kPresets[p].name);
        EXPECT_EQ(table->presets[p].music, kPresets[p].music) << kPresets[p].name;
        EXPECT_EQ(table->presets[p].eqDb.size(), kFrequencies.size());
        EXPECT_EQ(table->presets[p].chainDb.size(), kFrequencies.size());
    }
    EXPECT_EQ(table->latencyFrames, 440);
}

// Points of the full curves that one band dominates, from the curves'
// reference figures: the Music curve's 12.8 dB peak at 16 kHz (Q = 10^0.4)
// reads 12.47 dB at 16 kHz, where its low shelf is at 0.00 dB and its
// 72.8 Hz peak (Q = 1) has long gone.
TEST_F(ResponseMeasurement, FullCurvesMeetTheirReferenceFigures) {
    struct Case {
        const char* preset;
        double frequencyHz;
        double expectedDb;
        double toleranceDb;
    };
    const std::vector<Case> cases{
        {"Subwoofer", 16000.0, 12.47, 0.03},
        {"Techno", 16000.0, 12.47, 0.03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " at " + std::to_string(c.frequencyHz) + " Hz");
        EXPECT_NEAR(preset(c.preset).eqDb[frequencyIndex(c.frequencyHz)], c.expectedDb, c.toleranceDb);
    }
}

// Each measured EQ value is the cascade of the preset's running bands, as
// the effect's own design reports their magnitudes: the sines and their fit
// add nothing of their own.
TEST_F(ResponseMeasurement, EqCurveIsTheCascadeOfTheDesignedBands) {
    for (const PresetFacts& facts : kPresets) {
        SCOPED_TRACE(facts.name);
        ParameterValues values;
        values.eqAmount = static_cast<float>(facts.eqAmount);
        values.musicVoice = facts.music ? 1.0f : 0.0f;
        const BandCoefficients bands = designBands(modeTableFor(values.musicVoice), values.eqAmount, 44100.0);
        for (std::size_t i = 0; i < kFrequencies.size(); ++i) {
            double expectedDb = 0.0;
            for (int band = 0; band < kBandsPerChannel; ++band) {
                if (!bands.bandRuns(band)) continue;
                expectedDb += bands.bandSections[band].responseDb(kFrequencies[i], 44100.0);
            }
            EXPECT_NEAR(preset(facts.name).eqDb[i], expectedDb, 0.002) << kFrequencies[i] << " Hz";
        }
    }
}

// Up to half the control's travel the curve is at one hundredth of its
// depth: a few tenths of a dB at most, from shelves and peaks of at most
// 16 dB.
TEST_F(ResponseMeasurement, PresetsAtTheEqCentreMeasureFlat) {
    int flat = 0;
    for (const PresetFacts& facts : kPresets) {
        if (facts.eqAmount > 0.5) continue;
        ++flat;
        SCOPED_TRACE(facts.name);
        const cli::PresetResponse& response = preset(facts.name);
        for (std::size_t i = 0; i < kFrequencies.size(); ++i)
            EXPECT_LT(std::abs(response.eqDb[i]), 0.2) << kFrequencies[i];
    }
    EXPECT_EQ(flat, 4);  // Default, Soft, Boost the speaker, Classical
}

// At the test level the compressor and the limiter are under their knees,
// so the chain adds only fixed gains to the curve: the make-up, the boost,
// and in Voice the gate's factor for the sine's RMS level. The gate follows
// the ripple of that level, which grows towards low frequencies.
TEST_F(ResponseMeasurement, ChainIsTheCurvePlusTheStaticGains) {
    const double amplitude = std::pow(10.0, cli::kDefaultResponseLevelDbfs / 20.0);
    const double gateDb = 20.0 * std::log10(gateFactor(amplitude / std::sqrt(2.0)));
    for (const PresetFacts& facts : kPresets) {
        SCOPED_TRACE(facts.name);
        const cli::PresetResponse& response = preset(facts.name);
        const double staticDb = kMakeupDb + facts.boostDb + (facts.music ? 0.0 : gateDb);
        for (std::size_t i = 0; i < kFrequencies.size(); ++i) {
            const double f = kFrequencies[i];
            const double tolerance = facts.music ? 0.002 : f >= 1000.0 ? 0.01 : f >= 100.0 ? 0.1 : 0.4;
            EXPECT_NEAR(response.chainDb[i] - response.eqDb[i], staticDb, tolerance) << f << " Hz";
        }
    }
    EXPECT_LT(table->largestChannelDifferenceDb, 0.2);
}

TEST(ResponseFrequencies, SpanTheBandEvenlyOnALogScale) {
    struct Case {
        int pointsPerOctave;
        double rateHz;
        std::size_t count;
        double highestHz;
    };
    const std::vector<Case> cases{
        {12, 44100.0, 121, 20000.0}, {3, 48000.0, 31, 20000.0},
        {1, 44100.0, 11, 20000.0},   {12, 32000.0, 116, 15200.0},  // 0.475 × the rate
        {6, 8000.0, 47, 3800.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pointsPerOctave) + " per octave at " + std::to_string(c.rateHz) + " Hz");
        const std::vector<double> f = cli::responseFrequencies(c.pointsPerOctave, c.rateHz);
        ASSERT_EQ(f.size(), c.count);
        EXPECT_DOUBLE_EQ(f.front(), 20.0);
        EXPECT_DOUBLE_EQ(f.back(), c.highestHz);
        const double step = f[1] / f[0];
        EXPECT_LE(step, std::exp2(1.0 / c.pointsPerOctave) * (1.0 + 1e-12));
        for (std::size_t i = 1; i < f.size(); ++i)
            EXPECT_NEAR(f[i] / f[i - 1], step, 1e-9);
    }
}

TEST(SineAmplitude, FitsAnyWindowOfAPureSine) {
    struct Case {
        double cyclesPerSample;
        int count;
        double phase;
    };
    // Windows of non-whole cycles, down to less than one.
    const std::vector<Case> cases{{0.01, 1000, 0.3}, {20.0 / 44100.0, 1500, 2.0}, {0.37, 101, -1.0}, {0.45, 64, 0.7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cyclesPerSample);
        std::vector<double> samples(static_cast<std::size_t>(c.count));
        for (int n = 0; n < c.count; ++n)
            samples[static_cast<std::size_t>(n)] = 0.25 * std::sin(2.0 * M_PI * c.cyclesPerSample * n + c.phase);
        EXPECT_NEAR(cli::sineAmplitude(samples.data(), c.count, c.cyclesPerSample), 0.25, 1e-9);
    }
}

// --- The command --------------------------------------------------------------

std::optional<fs::path> gnuplotOnPath() {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path != nullptr ? path : "");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        const fs::path candidate = fs::path(directory.empty() ? "." : directory) / "gnuplot";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        result.push_back(line);
    return result;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> result;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t'))
        result.push_back(field);
    return result;
}

// One octave apart, so a run of the command takes a moment.
const std::vector<std::string> kQuick{"--points-per-octave", "1"};
constexpr std::size_t kQuickFrequencies = 11;

std::vector<std::string> responseArgs(const fs::path& folder, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"response", "-o", folder.string()};
    args.insert(args.end(), kQuick.begin(), kQuick.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The tables on stdout and the data file, as a run without a plot leaves
// them too.
void expectTableAndData(const RunResult& run, const fs::path& folder) {
    for (const char* heading : {"EQ curve alone (dB)", "Whole chain at -45 dBFS (dB)"}) {
        const std::size_t at = run.out.find(heading);
        ASSERT_NE(at, std::string::npos) << heading << " missing in\n" << run.out;
        const std::vector<std::string> table = lines(run.out.substr(at));
        ASSERT_GT(table.size(), kQuickFrequencies + 1);
        for (const PresetFacts& facts : kPresets)
            EXPECT_NE(table[1].find(facts.name), std::string::npos) << facts.name;
        EXPECT_EQ(table[2].rfind("     20.0", 0), 0u) << table[2];
        EXPECT_EQ(table[1 + kQuickFrequencies].rfind("  20000.0", 0), 0u) << table[1 + kQuickFrequencies];
    }
    const std::vector<std::string> data = lines(fileBytes(folder / "preset-responses.tsv"));
    ASSERT_EQ(data.size(), 1 + kQuickFrequencies);
    const std::vector<std::string> header = fields(data[0]);
    ASSERT_EQ(header.size(), 1 + 2 * kPresets.size());
    for (std::size_t p = 0; p < kPresets.size(); ++p) {
        EXPECT_EQ(header[1 + p], std::string("EQ curve: ") + kPresets[p].name);
        EXPECT_EQ(header[1 + kPresets.size() + p], std::string("chain: ") + kPresets[p].name);
    }
    for (std::size_t row = 1; row < data.size(); ++row)
        EXPECT_EQ(fields(data[row]).size(), header.size()) << row;
    // Default at 1 kHz-ish: flat curve, +4 dB make-up in the chain.
    const std::vector<std::string> middle = fields(data[6]);
    EXPECT_NEAR(std::stod(middle[1]), 0.0, 0.05);
    EXPECT_NEAR(std::stod(middle[1 + kPresets.size()]), 4.0, 0.05);
    EXPECT_TRUE(fs::exists(folder / "preset-responses.gp"));
}

TEST(ResponseCommand, WritesTablesDataAndBothPictures) {
    if (!gnuplotOnPath()) GTEST_SKIP() << "gnuplot is not on PATH";
    TemporaryDirectory dir;
    const fs::path folder = dir / "new" / "response";  // created with its parent
    const RunResult run = runQlumen(responseArgs(folder));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectTableAndData(run, folder);

    const std::string png = fileBytes(folder / "preset-responses.png");
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const std::string svg = fileBytes(folder / "preset-responses.svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    for (const PresetFacts& facts : kPresets)
        EXPECT_NE(svg.find(std::string(">") + facts.name + "<"), std::string::npos) << facts.name;
    EXPECT_NE(svg.find("Frequency (Hz)"), std::string::npos);
}

// Restores PATH when the test ends.
class PathOverride {
public:
    explicit PathOverride(const std::string& path) {
        const char* old = std::getenv("PATH");
        if (old != nullptr) saved_ = old;
        setenv("PATH", path.c_str(), 1);
    }
    ~PathOverride() {
        if (saved_)
            setenv("PATH", saved_->c_str(), 1);
        else
            unsetenv("PATH");
    }
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;

private:
    std::optional<std::string> saved_;
};

void writeScript(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

// Without a working gnuplot the tables and the data still come out, the
// command says why there is no plot, exits 3, and leaves no picture, not
// even a stale one.
TEST(ResponseCommand, WithoutAWorkingGnuplotWritesTheTableAndExitsThree) {
    struct Case {
        const char* what;
        std::string gnuplotBody;  // a stand-in named with --gnuplot; empty: none
        bool emptyPath;           // PATH without gnuplot, no --gnuplot
        const char* reason;
    };
    const std::vector<Case> cases{
        {"no gnuplot on PATH", "", true, "gnuplot not found on PATH"},
        {"--gnuplot names no file", "", false, "is not an executable file"},
        {"gnuplot fails", "echo 'line 1: unknown terminal' >&2; exit 1", false, "failed with status 1"},
        {"gnuplot draws nothing", "exit 0", false, "wrote no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory dir;
        const fs::path folder = dir / "out";
        fs::create_directories(folder);
        for (const char* stale : {"preset-responses.svg", "preset-responses.png"})
            std::ofstream(folder / stale) << "old";
        std::vector<std::string> extra;
        if (!c.gnuplotBody.empty()) {
            writeScript(dir / "fake-gnuplot", c.gnuplotBody);
            extra = {"--gnuplot", (dir / "fake-gnuplot").string()};
        } else if (!c.emptyPath) {
            extra = {"--gnuplot", (dir / "missing" / "gnuplot").string()};
        }
        RunResult run{};
        if (c.emptyPath) {
            fs::create_directories(dir / "empty-bin");
            PathOverride path((dir / "empty-bin").string());
            run = runQlumen(responseArgs(folder, extra));
        } else {
            run = runQlumen(responseArgs(folder, extra));
        }
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.err.find("no plot: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("preset-responses.tsv"), std::string::npos) << run.err;
        expectTableAndData(run, folder);
        EXPECT_FALSE(fs::exists(folder / "preset-responses.svg"));
        EXPECT_FALSE(fs::exists(folder / "preset-responses.png"));
    }
}

TEST(ResponseCommand, RefusesBadSettingsBeforeWritingAnything) {
    const std::vector<std::vector<std::string>> cases{
        {"--points-per-octave", "0"},
        {"--points-per-octave", "49"},
        {"--points-per-octave", "2.5"},
        {"--rate", "1000"},
        {"--rate", "fast"},
        {"--level", "3"},
        {"--level", "-120"},
        {"--bogus"},
    };
    for (const std::vector<std::string>& extra : cases) {
        SCOPED_TRACE(extra[0] + (extra.size() > 1 ? " " + extra[1] : ""));
        TemporaryDirectory dir;
        std::vector<std::string> args{"response", "-o", (dir / "out").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult run = runQlumen(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
    const RunResult unnamed = runQlumen({"response", "-o", ""});
    EXPECT_EQ(unnamed.exitCode, 2) << unnamed.err;
    EXPECT_NE(unnamed.err.find("--output-dir needs a folder name"), std::string::npos) << unnamed.err;
}

TEST(ResponseCommand, HelpGivesTheExitStatuses) {
    const RunResult run = runQlumen({"response", "--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* text : {"--output-dir", "--gnuplot", "--rate", "--points-per-octave", "--level", "0 done",
                             "2 bad command", "3 the table and data are written"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << " missing in\n" << run.out;
}

}  // namespace
}  // namespace qlumen::tooltest
