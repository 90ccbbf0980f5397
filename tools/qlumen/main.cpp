// qlumen: renders sound files through the enhancer, lists its presets and
// measures files. Every failure is one line on stderr and a non-zero exit.
#include <ebur128.h>
#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "hosting/EffectHost.h"
#include "tools/qlumen/Batch.h"
#include "tools/qlumen/FileReport.h"
#include "tools/qlumen/PipeWireSink.h"
#include "tools/qlumen/Render.h"
#include "tools/qlumen/RenderOptions.h"
#include "tools/qlumen/Response.h"
#include "tools/qlumen/ResponseReport.h"

namespace {

constexpr int kExitFailure = 1;
// Also the code for any command line CLI11 itself rejects: run() maps its parse errors here
// instead of passing on CLI11's own numbers.
constexpr int kExitUsage = 2;
// The response's table and data are written, its plot is not.
constexpr int kExitNoPlot = 3;

// Printed as the footer of the render help. The ranges and defaults are repeated in the option
// texts of defineRender, and the exit codes are those runRender returns, so a change to one has to
// be made in the others too.
constexpr const char* kRenderNotes = R"(
Files: 'render IN OUT' renders one file. With -o every name is an input:
  -o FOLDER writes each output under the input's file name into FOLDER (an
  existing folder, or a name ending in '/', which is created); -o PATTERN
  names each output from its input: {name} the input's name without its
  extension, {ext} its extension, {dir} its folder, as in -o 'out/{name}.flac'.
  -j N renders N files at once (0: one per core). A file that fails does not
  stop the others; the exit status is 1 if any failed.

Parameters, in the units the effect's editor shows, applied after --preset:
  --width N      Q-lumen3D, stereo width, -100 to 100 (0 leaves it as it is)
  --eq N         Q-lumenEQ, equaliser depth, -100 to 100 (0 and below: almost flat)
  --boost-db DB  Q-lumenBoost, -20 to 20 dB into the limiter
  --mode M       Music/Voice: music or voice
  or normalised, 0 to 1, with --param INDEX=VALUE, once per parameter
  (-p 0=0.7 -p 2=0.55): 0 Q-lumen3D, 1 Q-lumenEQ, 2 Q-lumenBoost, 3 Music/Voice.
  A parameter is set once, either way; numbers are decimal, names in any case.
  List the presets with 'qlumen presets'.

Timing: by default the output lines up with the input and has its length:
  the effect's latency is trimmed from the start and the effect's tail is
  flushed at the end. --keep-latency writes the effect's own stream instead,
  block by block: as long as the input, starting with the latency.

Channels: a mono file feeds both inputs of the effect and is written mono,
  from the right output (the left one differs only by the width stage's
  allpass phase, and mixing the two would comb-filter the sound);
  --mono-to-stereo writes both outputs as a stereo file. With more than two
  channels the first two (front left and right) are enhanced and the others
  pass through unchanged, delayed with them so every channel stays in time.

Format: the output's name picks its container (.wav, .flac, .aif(f), .ogg,
  .opus, .mp3, .caf, .au, .w64, .rf64; --type overrides it, and an unknown
  extension is refused). The output keeps the input's sample type (or takes
  --format), else the nearest the container holds (float into FLAC: 24-bit);
  Ogg, Opus and MP3 are encoded, --quality 0..10 (default 5) one scale for
  all three (5: Vorbis -q 5, MP3 -V 2, Opus 128 kb/s stereo); Opus is
  resampled to 48 kHz from rates it cannot hold. Integer outputs of 16 bits
  and fewer get TPDF dither unless --dither none; samples beyond full scale
  clip, and their count is reported. A WAV too large for 4 GiB becomes RF64.
  Tags and the channel layout are kept where the container holds them.


Files: the output is written under a temporary name beside it (beside a
  symbolic link's target) and renamed when complete; the input is never
  overwritten. "-" is standard input or output (into a pipe: wav, its
  sizes then saying unknown, flac, ogg, opus or au); devices and FIFOs are
  written directly.
  --no-clobber leaves an existing output alone and skips its input.

Messages: -v adds each file's formats, settings, latency and its loudness
  before and after on stdout; -q shows no progress and no notes, only errors.

Exit status: 0 done, 1 a render failed, 2 bad command line.)";

// The four exit codes listed here are the ones runResponse and runResponseCommand return; 3 is
// kExitNoPlot.
constexpr const char* kResponseNotes = R"(
Measures each of the eleven presets with steady sines, log-spaced from 20 Hz
  to 20 kHz (at low rates to 0.475 x the rate), the same sine on both inputs
  (L = R): the EQ curve alone, through the effect's own band design and
  stage, and the whole chain through the effect's AEffect record, by default
  at -45 dBFS, where the compressor and the limiter stay under their knees
  (Voice's gate then holds a steady gain). Values are dB relative to the
  input.

Writes the tables to standard output, and into DIR: preset-responses.tsv
  (the data, tab-separated, one header row), preset-responses.gp (the gnuplot
  script), and the plot drawn by gnuplot from it, preset-responses.svg and
  preset-responses.png. gnuplot is looked for on PATH unless --gnuplot names
  it; without it the table, data and script are still written.

Exit status: 0 done, 1 the measurement or its files failed, 2 bad command
  line, 3 the table and data are written but gnuplot is missing or failed
  (no plot).)";

// The message is passed as an argument and not as the format, so a percent sign in a file name is
// printed as it stands.
void printError(const std::string& message) {
    std::fprintf(stderr, "qlumen: %s\n", message.c_str());
}

// sf_version_string() already carries the library's name in its text, while libebur128 reports
// bare numbers; hence the label for one and not for the other.
std::string versionText() {
    int major = 0, minor = 0, patch = 0;
    ebur128_get_version(&major, &minor, &patch);
    return std::string("qlumen ") + QLUMEN_VERSION + " (" + sf_version_string() + ", libebur128 " +
           std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + ")";
}

// Options in editor units: each may be given once, and not beside --param
// for the same parameter, where the order of the two would be a guess.
struct NamedSetting {
    // The option's spelling, used in the refusals; defineRender registers the same spelling
    // separately, so the two must agree.
    const char* option;
    // Turns the text in editor units into a parameter index and value. The index it fills in is
    // what collectSettings compares with the --param entries.
    qlumen::cli::Status (*parse)(const std::string&, qlumen::cli::ParameterSetting&);
    // One entry per occurrence on the command line; empty means the option was not given.
    std::vector<std::string> texts;
};

// Appends the --param settings first, then the named options, each checked against what is already
// in the list. It stops at the first fault and may leave settings partly filled, so the list is of
// use only after success.
[[nodiscard]] qlumen::cli::Status collectSettings(const std::vector<std::string>& parameterTexts,
                                                  const std::vector<NamedSetting>& named,
                                                  std::vector<qlumen::cli::ParameterSetting>& settings) {
    using qlumen::cli::Status;
    for (const std::string& text : parameterTexts) {
        qlumen::cli::ParameterSetting setting{};
        if (Status parsed = qlumen::cli::parseParameterSetting(text, setting); !parsed) return parsed;
        settings.push_back(setting);
    }
    // Each parameter once: the order of two values would be a guess too.
    for (int index = 0; index < qlumen::kEnhancerParameterCount; ++index) {
        // Counts the entries for this index: '-p 0=0.7 -p 0=0.5' puts two entries with index 0 in
        // the list, so times is 2 and the message reads "--param 0 given 2 times; give it once".
        // The named options are not in the list yet, so the message can speak of --param alone.
        const auto times =
            std::count_if(settings.begin(), settings.end(),
                          [index](const qlumen::cli::ParameterSetting& setting) { return setting.index == index; });
        if (times > 1)
            return Status::usageFailure("--param " + std::to_string(index) + " given " + std::to_string(times) +
                                        " times; give it once");
    }
    for (const NamedSetting& option : named) {
        if (option.texts.empty()) continue;
        // Repeats are refused before parsing, so two occurrences get this message even when one of
        // the values is malformed too.
        if (option.texts.size() > 1)
            return Status::usageFailure(std::string(option.option) + " given " + std::to_string(option.texts.size()) +
                                        " times; give it once");
        qlumen::cli::ParameterSetting setting{};
        if (Status parsed = option.parse(option.texts.front(), setting); !parsed) return parsed;
        // The comparison is by parameter index, not by option name. With '-p 0=0.7 --width 50'
        // both settings carry index 0, the Q-lumen3D parameter, and the command line is refused.
        for (const qlumen::cli::ParameterSetting& earlier : settings)
            if (earlier.index == setting.index)
                return Status::usageFailure(std::string(option.option) + " and --param " +
                                            std::to_string(setting.index) +
                                            "=... both set the same parameter; give one");
        settings.push_back(setting);
    }
    return Status::success();
}

// A preset the effect does not have is a command-line fault, found before
// any file of a batch is touched.
[[nodiscard]] qlumen::cli::Status checkPreset(const std::vector<std::string>& presetTexts,
                                              std::optional<std::string>& preset) {
    using qlumen::cli::Status;
    // Without --preset the optional stays empty, which is how the callers tell "not given" from a
    // chosen preset.
    if (presetTexts.empty()) return Status::success();
    if (presetTexts.size() > 1)
        return Status::usageFailure(
            "--preset given " + std::to_string(presetTexts.size()) + " times ('" + presetTexts[0] + "', '" +
            presetTexts[1] + "'); choose one and change its values with --width, --eq, --boost-db, --mode or --param");
    // The names come from the effect itself, so an instance is opened just to list them; it goes
    // away when the function returns. Failing to open it is an ordinary failure (exit 1), not a
    // usage fault.
    qlumen::EffectHost effect(nullptr);
    if (!effect.open()) return Status::failure("cannot create the effect (out of memory)");
    std::vector<std::string> names;
    for (int program = 0; program < effect.programCount(); ++program)
        names.push_back(effect.programName(program));
    int program = 0;
    // The index found here serves the check alone. What is handed on is the text as typed, so the
    // code that applies the preset has to resolve it again.
    if (Status parsed = qlumen::cli::parseProgram(presetTexts.front(), names, program); !parsed) return parsed;
    preset = presetTexts.front();
    return Status::success();
}

// Measures, prints and writes the data before the plot, so a missing or
// failing gnuplot costs only the pictures.
int runResponse(const qlumen::cli::ResponseSettings& settings, const std::string& folder,
                const std::string& gnuplotOption) {
    using qlumen::cli::Status;
    // The steps run in order of worth: measure, print the table, write data and script, then draw.
    // An error in the first or the data step ends with 1; from the drawing on, the results are
    // already out and a failure becomes 3.
    qlumen::cli::ResponseTable table;
    const std::vector<double> frequencies =
        qlumen::cli::responseFrequencies(settings.pointsPerOctave, settings.sampleRateHz);
    if (Status measured = qlumen::cli::measureResponses(settings, frequencies, table); !measured) {
        printError(measured.reason());
        return kExitFailure;
    }
    qlumen::cli::writeResponseText(table, stdout);
    // Pushes the table out before the messages that follow on stderr, so the two keep their order
    // when both streams go to the same place. A failed write is not looked at here:
    // finishStandardOutput checks the stream at the end.
    std::fflush(stdout);
    const qlumen::cli::ResponseFiles files{folder};
    if (Status written = qlumen::cli::writeResponseData(table, files); !written) {
        printError(written.reason());
        return kExitFailure;
    }
    // An empty result means there is no program to run. The message below then depends on whether
    // the user named one: without --gnuplot it speaks of PATH, with it of the file that cannot be
    // executed.
    const std::string gnuplot = qlumen::cli::findGnuplot(gnuplotOption);
    Status drawn =
        gnuplot.empty()
            ? Status::failure(gnuplotOption.empty()
                                  ? std::string("gnuplot not found on PATH (install it, or name it with --gnuplot)")
                                  : "'" + gnuplotOption + "' is not an executable file")
            : qlumen::cli::drawResponsePlot(gnuplot, files);
    // Without gnuplot nothing would replace pictures left in the folder by an earlier run, and
    // they would sit beside data they do not show; so they are removed.
    if (!drawn) {
        // A failure to remove them is told by the pictures' own absence check.
        if (gnuplot.empty()) (void)qlumen::cli::removeResponsePlot(files);
        printError("no plot: " + drawn.reason() + "; the table, " + files.data().string() + " and " +
                   files.script().string() + " are written");
        return kExitNoPlot;
    }
    // This note goes to stderr because standard output carries the table, which may be redirected
    // into a file.
    std::fprintf(stderr, "qlumen: wrote %s, %s, %s and %s\n", files.data().c_str(), files.script().c_str(),
                 files.svg().c_str(), files.png().c_str());
    return 0;
}

// Each subcommand: its options as given, the definition that fills them,
// and the function that runs it once the command line has been read.
struct RenderCommand {
    // Points to a subcommand owned by the CLI::App; null until defineRender has run.
    CLI::App* command = nullptr;
    // Flags and the container type are bound straight to the fields in here. Values that need
    // checking arrive in the text members below and are moved here by runRender.
    qlumen::cli::RunSettings settings;
    std::vector<std::string> names;
    std::string outputTarget;
    // Kept for its count: it separates "-o not given" from "-o with an empty value", which
    // outputTarget alone cannot show.
    CLI::Option* outputOption = nullptr;
    std::vector<std::string> presetTexts;
    std::vector<std::string> parameterTexts;
    // defineRender binds these rows by position, 0 to 3, and CLI11 keeps references to their
    // texts. Reordering the rows crosses the options over, and growing the vector after the
    // binding would leave those references dangling.
    std::vector<NamedSetting> named{{"--width", &qlumen::cli::parseWidth, {}},
                                    {"--eq", &qlumen::cli::parseEq, {}},
                                    {"--boost-db", &qlumen::cli::parseBoostDecibels, {}},
                                    {"--mode", &qlumen::cli::parseMode, {}}};
    // Holds the default as text, so runRender parses it without asking whether the option was
    // given; jobsText works the same way.
    std::string blockText = std::to_string(qlumen::cli::kDefaultBlockFrames);
    // Empty means not given, and the field in RenderOptions then keeps its own default. ditherText
    // and qualityText follow the same rule.
    std::string formatText;
    std::string jobsText = "1";
    std::string ditherText;
    std::string qualityText;
};

// Binds the options by reference to members of render. The object must therefore stay where it is,
// neither moved nor destroyed, until the command line has been parsed.
void defineRender(CLI::App& app, RenderCommand& render) {
    qlumen::cli::RenderOptions& options = render.settings.options;
    CLI::App* renderCommand =
        app.add_subcommand("render", "Render INPUT through the enhancer into OUTPUT, or several INPUTs with -o");
    render.command = renderCommand;
    // A single list takes inputs and output alike. Which name is the output is settled after
    // parsing, by planJobs, since that depends on whether -o was given.
    renderCommand->add_option("FILES", render.names, "INPUT OUTPUT, or with -o: INPUT...")->type_name("")->required();
    render.outputOption = renderCommand
                              ->add_option("-o,--output", render.outputTarget,
                                           "FOLDER or PATTERN for the outputs; every name is then an input")
                              ->type_name("FOLDER|PATTERN");
    renderCommand->add_option("-j,--jobs", render.jobsText, "Render N files at once (default 1; 0: one per core)")
        ->type_name("N");
    // One value each, taken at every occurrence so a repeat can be refused
    // with its own message; the value never swallows the file names after it.
    const auto addOneValueOption = [renderCommand](const char* name, std::vector<std::string>& texts, const char* help,
                                                   const char* typeName) {
        // With '--eq 20 --eq 30 a.wav b.wav' texts becomes {"20", "30"} and the two file names
        // remain positional. collectSettings or checkPreset then sees two entries and refuses
        // them.
        renderCommand->add_option(name, texts, help)
            ->type_name(typeName)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->expected(1)
            ->allow_extra_args(false);
    };
    addOneValueOption("--preset", render.presetTexts, "Preset by name (any case) or index 0-10", "NAME|INDEX");
    addOneValueOption("--width", render.named[0].texts, "Stereo width, -100 to 100 (0: as it is)", "N");
    addOneValueOption("--eq", render.named[1].texts, "Equaliser depth, -100 to 100 (0: almost flat)", "N");
    addOneValueOption("--boost-db", render.named[2].texts, "Boost into the limiter, -20 to 20 dB", "DB");
    addOneValueOption("--mode", render.named[3].texts, "music or voice", "music|voice");
    renderCommand
        ->add_option("-p,--param", render.parameterTexts,
                     "INDEX=VALUE: a parameter, normalised 0 to 1; repeat the option for each")
        ->type_name("INDEX=VALUE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->expected(1)
        ->allow_extra_args(false);
    // Taken as text and not as a number, so a bad value reaches parseBlockFrames and is reported
    // in this tool's own words instead of CLI11's conversion error.
    renderCommand->add_option("--block", render.blockText, "Frames per effect call (default 4096)")->type_name("N");
    renderCommand->add_flag("--keep-latency", options.keepLatency, "Keep the effect's latency; no trim, no flush");
    renderCommand->add_option("--format", render.formatText, "Output samples: pcm16, pcm24 or float")
        ->type_name("pcm16|pcm24|float");
    renderCommand->add_flag("--mono-to-stereo", options.monoToStereo, "Write a mono input as stereo");
    renderCommand->add_flag("--no-clobber", render.settings.noClobber,
                            "Leave existing outputs alone; skip their inputs");
    // The pointer is needed just below: --quiet excludes this option, so '-v -q' together is a
    // parse error and ends with exit code 2.
    CLI::Option* verboseOption = renderCommand->add_flag(
        "-v,--verbose", options.verbose, "Print a summary: formats, settings, latency, loudness before and after");
    renderCommand->add_flag("-q,--quiet", options.quiet, "No progress display and no notes; errors only")
        ->excludes(verboseOption);
    // Output container, dither and lossy quality.
    renderCommand
        ->add_option("--type", options.containerType,
                     "Output container, whatever the name says: wav, aiff, flac, ogg, opus, mp3, au, caf, "
                     "w64, rf64 (needed for - unless the input's container streams)")
        ->type_name("wav|aiff|flac|ogg|opus|mp3|au|caf|w64|rf64");
    renderCommand
        ->add_option("--dither", render.ditherText,
                     "none or tpdf (default: tpdf for integer outputs of 16 bits and fewer)")
        ->type_name("none|tpdf");
    renderCommand
        ->add_option("--quality", render.qualityText, "Vorbis, Opus and MP3 quality, 0 (smallest) to 10 (best)")
        ->type_name("0-10");
    renderCommand->footer(kRenderNotes);
}

// Turns the collected texts into settings, plans the jobs and runs them. The checks form a chain
// in which each step runs only if the ones before it succeeded, so the first fault is the one
// reported and runJobs is not reached with a half-checked command line.
int runRender(RenderCommand& render) {
    using qlumen::cli::Status;
    qlumen::cli::RenderOptions& options = render.settings.options;
    std::vector<qlumen::cli::RenderJob> jobs;
    // An empty optional means the 'IN OUT' form; a filled one, even with an empty string, means
    // that -o was given and the names are inputs.
    const std::optional<std::string> target =
        render.outputOption->count() > 0 ? std::optional<std::string>(render.outputTarget) : std::nullopt;
    Status checked = checkPreset(render.presetTexts, options.preset);
    if (checked) checked = collectSettings(render.parameterTexts, render.named, options.parameters);
    if (checked) checked = qlumen::cli::parseBlockFrames(render.blockText, options.blockFrames);
    if (checked && !render.formatText.empty())
        checked = qlumen::cli::parseSampleType(render.formatText, options.sampleType);
    if (checked && !render.ditherText.empty()) checked = qlumen::cli::parseDither(render.ditherText, options.dither);
    if (checked && !render.qualityText.empty()) {
        // Parsed into a local first, so options.quality is assigned on success alone and otherwise
        // stays as it was.
        double quality = 0.0;
        checked = qlumen::cli::parseQuality(render.qualityText, quality);
        if (checked) options.quality = quality;
    }
    if (checked) checked = qlumen::cli::parseParallelFiles(render.jobsText, render.settings.parallelFiles);
    if (checked) checked = qlumen::cli::planJobs(render.names, target, jobs);
    if (!checked) {
        printError(checked.reason());
        // checkPreset can fail for want of memory, which is no fault of the command line; the
        // status itself tells the two kinds apart.
        return checked.isUsageFailure() ? kExitUsage : kExitFailure;
    }
    const qlumen::cli::RunOutcome outcome = qlumen::cli::runJobs(jobs, render.settings);
    if (outcome.failed == 0) return 0;
    // A usage fault found while rendering yields 2 for a single file. In a batch it yields 1: with
    // three jobs and one such fault, the command line as a whole was still carried out for the
    // others.
    return jobs.size() == 1 && outcome.usageFailure ? kExitUsage : kExitFailure;
}

struct PresetsCommand {
    CLI::App* command = nullptr;
};

void definePresets(CLI::App& app, PresetsCommand& presets) {
    presets.command = app.add_subcommand("presets", "List the presets with their parameter values");
    presets.command->footer("\nExit status: 0 done, 1 the list could not be written, 2 bad command line.");
}

int runPresets(const PresetsCommand&) {
    // Covers the failures listPresets reports itself; text still buffered in stdout is checked
    // later, by finishStandardOutput.
    if (qlumen::cli::Status listed = qlumen::cli::listPresets(stdout); !listed) {
        printError(listed.reason());
        return kExitFailure;
    }
    return 0;
}

struct InfoCommand {
    CLI::App* command = nullptr;
    std::vector<std::string> paths;
};

void defineInfo(CLI::App& app, InfoCommand& info) {
    info.command = app.add_subcommand(
        "info", "Show format, length, peak, RMS, true peak and loudness (EBU R128) of files, and per channel");
    info.command->add_option("FILE", info.paths, "Sound files")->required();
    info.command->footer(
        "\nExit status: 0 done, 1 a file could not be read (the others are still shown), 2 bad\n"
        "  command line.");
}

int runInfo(const InfoCommand& info) {
    // reportFiles answers with the number of files that failed and is given stderr for its
    // messages, so nothing is printed here. One unreadable file among several is enough for exit
    // code 1.
    return qlumen::cli::reportFiles(info.paths, stdout, stderr) > 0 ? kExitFailure : 0;
}

struct ResponseCommand {
    CLI::App* command = nullptr;
    // The default is stored here, so an empty folder can only come from an explicit empty value;
    // runResponseCommand refuses that.
    std::string folder = "response";
    // Left empty, the rate keeps the default of ResponseSettings; pointsText and levelText behave
    // alike. The defaults quoted in the option help are written out by hand and have to follow
    // that type.
    std::string rateText;
    std::string pointsText;
    std::string levelText;
    std::string gnuplotOption;
};

void defineResponse(CLI::App& app, ResponseCommand& response) {
    CLI::App* responseCommand = app.add_subcommand(
        "response", "Measure the presets' frequency responses (EQ curve and whole chain): table, data and plot");
    response.command = responseCommand;
    responseCommand
        ->add_option("-o,--output-dir", response.folder, "Folder for the data and the plot (default response)")
        ->type_name("DIR");
    responseCommand->add_option("--rate", response.rateText, "Sample rate in Hz (default 44100)")->type_name("HZ");
    responseCommand
        ->add_option("--points-per-octave", response.pointsText, "Frequencies per octave, 1 to 48 (default 12)")
        ->type_name("N");
    responseCommand->add_option("--level", response.levelText, "Peak level of the chain's test sine (default -45 dBFS)")
        ->type_name("DBFS");
    responseCommand->add_option("--gnuplot", response.gnuplotOption, "The gnuplot program (default: gnuplot on PATH)")
        ->type_name("PATH");
    responseCommand->footer(kResponseNotes);
}

int runResponseCommand(const ResponseCommand& response) {
    using qlumen::cli::Status;
    qlumen::cli::ResponseSettings responseSettings;
    // Starts as success so that each optional value can be skipped: a step runs if its text was
    // given and no earlier one has failed.
    Status checked = Status::success();
    if (!response.rateText.empty())
        checked = qlumen::cli::parseResponseRate(response.rateText, responseSettings.sampleRateHz);
    if (checked && !response.pointsText.empty())
        checked = qlumen::cli::parsePointsPerOctave(response.pointsText, responseSettings.pointsPerOctave);
    if (checked && !response.levelText.empty())
        checked = qlumen::cli::parseResponseLevel(response.levelText, responseSettings.levelDbfs);
    if (checked && response.folder.empty()) checked = Status::usageFailure("--output-dir needs a folder name");
    if (!checked) {
        printError(checked.reason());
        return checked.isUsageFailure() ? kExitUsage : kExitFailure;
    }
    return runResponse(responseSettings, response.folder, response.gnuplotOption);
}

// The raw string is printed as it stands, so $XDG_CONFIG_HOME and ~ appear literally in the help.
constexpr const char* kPipeWireNotes = R"(
Writes a PipeWire drop-in that loads the enhancer's LV2 bundle (qlumen.lv2,
  in ~/.lv2, in /usr/lib/lv2 where the package puts it, or on LV2_PATH) in a
  filter-chain as a virtual sink named NAME
  (default qlumen), with the preset's values (default: the first preset),
  and prints how to load it, make it the default output and send one
  program to it. PipeWire cannot load LV2 presets itself: the drop-in holds
  the values (width and eq -100..100, boost -20..20 dB, mode 1 Music or 0
  Voice, enabled 1 or 0 for bypass), and pw-cli set-param changes them live.

The drop-in goes to $XDG_CONFIG_HOME/pipewire/pipewire.conf.d/NAME.conf
  (~/.config when XDG_CONFIG_HOME is not set), or to -o FILE ("-": standard
  output). An existing file of that name is replaced.

Exit status: 0 done, 1 the file could not be written, 2 bad command line.)";

struct PipeWireCommand {
    CLI::App* command = nullptr;
    std::vector<std::string> presetTexts;
    std::string name = qlumen::cli::kDefaultSinkName;
    // Empty means the default drop-in path, and "-" means standard output.
    std::string outputPath;
};

void definePipeWire(CLI::App& app, PipeWireCommand& pipewire) {
    CLI::App* command = app.add_subcommand(
        "pipewire", "Write a PipeWire drop-in: the enhancer as a virtual sink with a preset's values");
    pipewire.command = command;
    // Repeats are collected instead of being rejected by CLI11, so checkPreset can refuse them
    // with the same message as for render.
    command->add_option("--preset", pipewire.presetTexts, "Preset by name (any case) or index 0-10")
        ->type_name("NAME|INDEX")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->expected(1);
    command->add_option("--name", pipewire.name, "The sink's node name (default qlumen)")->type_name("NAME");
    command
        ->add_option("-o,--output", pipewire.outputPath,
                     "The drop-in file (default $XDG_CONFIG_HOME/pipewire/pipewire.conf.d/NAME.conf)")
        ->type_name("FILE");
    command->footer(kPipeWireNotes);
}

int runPipeWire(const PipeWireCommand& pipewire) {
    using qlumen::cli::Status;
    std::optional<std::string> preset;
    qlumen::cli::PipeWireSink sink;
    std::string path = pipewire.outputPath;
    Status checked = checkPreset(pipewire.presetTexts, preset);
    // Must come before the path is worked out, since the default file name is built from
    // sink.nodeName. An empty preset is passed on as it is; the sink then gets the first preset's
    // values, as the help says.
    if (checked) checked = qlumen::cli::sinkForPreset(preset, pipewire.name, sink);
    // Remembered before defaultDropInPath fills in path, because afterwards the two cases look the
    // same and writeDropIn has to be told which one it is.
    const bool defaultPath = path.empty();
    if (checked && defaultPath) checked = qlumen::cli::defaultDropInPath(sink.nodeName, path);
    if (checked) checked = qlumen::cli::writeDropIn(path, qlumen::cli::dropInText(sink), defaultPath);
    if (!checked) {
        printError(checked.reason());
        return checked.isUsageFailure() ? kExitUsage : kExitFailure;
    }
    // With the drop-in on standard output, the steps go to stderr.
    std::fputs(qlumen::cli::nextStepsText(sink, path).c_str(), path == "-" ? stderr : stdout);
    return 0;
}

// A refusal naming the first word that is not an option, when no
// subcommand has that name: CLI11 would only say one is required.
std::optional<std::string> unknownSubcommandRefusal(const CLI::App& app, int argc, char** argv) {
    // The filter accepts everything, so this lists the registered subcommands. The overload
    // without arguments returns the ones found by parsing, and nothing has been parsed yet.
    const std::vector<const CLI::App*> commands = app.get_subcommands([](const CLI::App*) { return true; });
    for (int at = 1; at < argc; ++at) {
        const std::string word = argv[at];
        // Options are passed over, and the first other word decides: a known name leaves the line
        // to CLI11, an unknown one is refused. File names after the subcommand are therefore not
        // looked at.
        if (word.empty() || word.front() == '-') continue;
        for (const CLI::App* command : commands)
            if (command->check_name(word)) return std::nullopt;
        // Joins the names in the order of registration, with " or " before the last: "render,
        // presets, info, response or pipewire".
        std::string names;
        for (std::size_t i = 0; i < commands.size(); ++i)
            names += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i]->get_name();
        return "'" + word + "' is not a subcommand; choose " + names + " (see qlumen --help)";
    }
    // No plain word at all, as in 'qlumen --version'; CLI11 deals with that.
    return std::nullopt;
}

int run(int argc, char** argv) {
    CLI::App app{"qlumen: the Q-lumen audio enhancer on the command line", "qlumen"};
    // Exactly one subcommand: a line with none makes parse() throw unless it asks for help or the
    // version.
    app.require_subcommand(1);
    app.set_version_flag("--version", versionText());

    // These live in the same scope as app, so the references CLI11 holds to their members stay
    // valid through parsing, and the run functions read the values from the same objects.
    RenderCommand render;
    PresetsCommand presets;
    InfoCommand info;
    ResponseCommand response;
    PipeWireCommand pipewire;
    defineRender(app, render);
    definePresets(app, presets);
    defineInfo(app, info);
    defineResponse(app, response);
    definePipeWire(app, pipewire);

    // A bare 'qlumen' shows the full help but still counts as a usage fault, so a script that lost
    // its arguments does not see success.
    if (argc <= 1) {
        std::fputs(app.help().c_str(), stdout);
        return kExitUsage;
    }
    // Has to run after the define functions, which register the names it compares with, and before
    // parse(), which would throw its own, less helpful error.
    if (const std::optional<std::string> unknown = unknownSubcommandRefusal(app, argc, argv)) {
        printError(*unknown);
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 reports --help and --version by throwing as well, with the success code; app.exit
        // prints their text and gives 0. Real errors skip app.exit, so they come out as one line
        // in this tool's form.
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);
        printError(error.what());
        return kExitUsage;
    }

    // The dereference matters: an App converts to true when it was parsed, whereas the pointer
    // itself is non-null for every subcommand by now.
    if (*render.command) return runRender(render);
    if (*presets.command) return runPresets(presets);
    if (*response.command) return runResponseCommand(response);
    if (*info.command) return runInfo(info);
    if (*pipewire.command) return runPipeWire(pipewire);
    // parse() has already thrown if no subcommand was named, so this return mainly gives the
    // function a defined result on every path. A new subcommand needs its own test above, or it
    // ends here with no message.
    return kExitUsage;
}

}  // namespace

// A standard descriptor the caller closed is held by /dev/null opened the
// wrong way round, so writes to it fail (and are reported) instead of
// landing in the first file the tool opens, which would get its number.
void holdClosedStandardDescriptors() noexcept {
    // Going upwards matters: open() returns the lowest free number, so with the lower descriptors
    // already held, a closed 1 is normally filled by open() itself and held equals fd.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // EBADF is the sign of a closed descriptor; one that is open, or fails in another way, is
        // left alone.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        // When open() landed on fd itself there is nothing to copy, and closing held would undo
        // the work. Otherwise dup2 puts it in place and the spare number is released.
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

// Buffered text not yet written fails only here; a summary or table that
// was never printed is not a success.
[[nodiscard]] int finishStandardOutput(int exitCode) {
    // fflush finds a failure in text still buffered, ferror one that happened in an earlier write
    // whose text is already gone; either alone would miss the other.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return exitCode;
    printError(std::string("cannot write to standard output: ") + std::strerror(errno));
    // An earlier failure keeps its more telling code: 2 or 3 stays as it is, and only a 0 turns
    // into 1.
    return exitCode == 0 ? kExitFailure : exitCode;
}

int main(int argc, char** argv) {
    // Must precede anything that opens a file, otherwise that file could already have taken the
    // number of a closed standard descriptor.
    holdClosedStandardDescriptors();
    // Starts as failure, so when run() throws, the handlers need only print and the code is
    // already right.
    int exitCode = kExitFailure;
    try {
        exitCode = run(argc, argv);
    } catch (const std::exception& error) {
        printError(error.what());
    } catch (...) {
        printError("unexpected failure");
    }
    // Runs after the handlers too, so output buffered before an exception is still flushed and
    // checked.
    return finishStandardOutput(exitCode);
}
