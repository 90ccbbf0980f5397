/*
 * Presents a finished response table as a text report, as a tab-separated data file with a gnuplot
 * script, and as SVG and PNG pictures drawn by running gnuplot. The data file and the script must
 * exist before the drawing step, since gnuplot reads both from the output folder. Script and data
 * agree on the column order: frequency, then the EQ curves, then the chain curves. Old pictures
 * are removed before gnuplot starts, so a picture found afterwards comes from that run. The report
 * needs at least one frequency and curves as long as the frequency list.
 */
#include "tools/qlumen/ResponseReport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

// POSIX leaves it to the program to declare this; it is handed to posix_spawn so that gnuplot
// inherits our environment.
extern char** environ;

namespace qlumen::cli {
namespace fs = std::filesystem;

namespace {

// The static gains are read where no band edge or low-frequency ripple of
// the dynamics blurs them.
constexpr double kStaticGainLowHz = 100.0;
constexpr double kStaticGainHighHz = 10000.0;

// The header and the numbers use the same width, which keeps the columns aligned: a 4-letter name
// gets 10 characters, an 11-letter one 13.
int columnWidth(const std::string& name) {
    return std::max<int>(8, static_cast<int>(name.size())) + 2;
}

// Prints one row per frequency and one column per preset, from the chain or the EQ curves. The
// plus flag puts a sign on gains as well as losses.
void writeTable(const ResponseTable& table, bool chain, std::FILE* out) {
    std::fprintf(out, "%9s", "Hz");
    for (const PresetResponse& preset : table.presets)
        std::fprintf(out, "%*s", columnWidth(preset.name), preset.name.c_str());
    std::fputc('\n', out);
    for (std::size_t i = 0; i < table.frequenciesHz.size(); ++i) {
        std::fprintf(out, "%9.1f", table.frequenciesHz[i]);
        for (const PresetResponse& preset : table.presets)
            std::fprintf(out, "%+*.2f", columnWidth(preset.name), chain ? preset.chainDb[i] : preset.eqDb[i]);
        std::fputc('\n', out);
    }
}

// When any is false, no frequency fell in the range and the zeros are not measurements.
struct Spread {
    double median = 0.0, lowest = 0.0, highest = 0.0;
    bool any = false;
};

// Subtracts the EQ curve from the chain's at each frequency from lowHz to highHz, both included.
// What is left is the gain the rest of the chain adds, and the median keeps a few odd frequencies
// from moving it.
Spread chainOverEq(const ResponseTable& table, const PresetResponse& preset, double lowHz, double highHz) {
    std::vector<double> differences;
    for (std::size_t i = 0; i < table.frequenciesHz.size(); ++i)
        if (table.frequenciesHz[i] >= lowHz && table.frequenciesHz[i] <= highHz)
            differences.push_back(preset.chainDb[i] - preset.eqDb[i]);
    Spread spread;
    // front and back below are undefined on an empty vector.
    if (differences.empty()) return spread;
    std::sort(differences.begin(), differences.end());
    spread.any = true;
    spread.lowest = differences.front();
    spread.highest = differences.back();
    // With an even count the two middle values are averaged: 3.9, 4.0, 4.1 and 4.4 give 4.05.
    const std::size_t middle = differences.size() / 2;
    spread.median =
        differences.size() % 2 == 1 ? differences[middle] : 0.5 * (differences[middle - 1] + differences[middle]);
    return spread;
}

// Presets whose curves lie on an earlier preset's, in both tables, hide
// it in the plot; the text and the plot say which.
constexpr double kCoincidingDb = 0.005;

// One frequency further apart than the limit, in either curve, is enough to tell two presets
// apart. The limit is half the last decimal of the text tables. All four vectors are indexed by
// the length of the first, so they must be equally long.
bool coincide(const PresetResponse& a, const PresetResponse& b) {
    for (std::size_t i = 0; i < a.eqDb.size(); ++i)
        if (std::abs(a.eqDb[i] - b.eqDb[i]) > kCoincidingDb || std::abs(a.chainDb[i] - b.chainDb[i]) > kCoincidingDb)
            return false;
    return true;
}

// For each preset, the first earlier one it coincides with, or -1.
std::vector<int> earlierTwins(const ResponseTable& table) {
    std::vector<int> twins(table.presets.size(), -1);
    // A preset that already lies on another is not offered as a target, so each entry points
    // straight to a curve that stands for itself: if 0, 2 and 5 coincide, both 2 and 5 point to 0.
    // Closeness does not carry over: with flat curves at 0, 0.004 and 0.008 dB, the second lies on
    // the first, but the third stands alone.
    for (std::size_t p = 0; p < table.presets.size(); ++p)
        for (std::size_t q = 0; q < p && twins[p] < 0; ++q)
            if (twins[q] < 0 && coincide(table.presets[p], table.presets[q])) twins[p] = static_cast<int>(q);
    return twins;
}

// "Techno lies on Subwoofer, Classical on Soft", or empty.
std::string coincidingText(const ResponseTable& table) {
    const std::vector<int> twins = earlierTwins(table);
    std::string text;
    for (std::size_t p = 0; p < twins.size(); ++p) {
        if (twins[p] < 0) continue;
        // Both tests see the text as it was before this addition, so the first pair gets "lies on"
        // and the later ones a comma and "on".
        text += (text.empty() ? "" : ", ") + table.presets[p].name + (text.empty() ? " lies on " : " on ") +
                table.presets[static_cast<std::size_t>(twins[p])].name;
    }
    return text;
}

// Makes a double-quoted gnuplot string. Gnuplot reads backslash escapes inside such quotes, so
// quotes and backslashes in a name are escaped to reach the plot unchanged.
std::string gnuplotString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Distinct on white and in print; Voice presets are drawn dashed as well.
constexpr const char* kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b",
                                    "#e377c2", "#7f7f7f", "#bcbd22", "#17becf", "#000000", "#aec7e8"};
// Taken from the array, so a colour added above also gets its linetype in the script.
constexpr int kColourCount = static_cast<int>(sizeof kColours / sizeof kColours[0]);

// Appends one panel: a title and a single plot command with one curve per preset. The margins and
// the terminal must already be set in the script.
void writePanel(std::string& script, const ResponseTable& table, const ResponseFiles& files, bool chain,
                const std::string& title) {
    script += "set title " + gnuplotString(title) + "\n";
    script += "plot ";
    const std::string data = gnuplotString(files.data().filename().string());
    const std::size_t presets = table.presets.size();
    // A preset that a later one lies on is drawn wide, so it shows as a rim.
    const std::vector<int> twins = earlierTwins(table);
    std::vector<bool> covered(presets, false);
    // The covered preset comes earlier in the plot command, so it is drawn first and the later,
    // thinner line lands on top of it.
    for (const int twin : twins)
        if (twin >= 0) covered[static_cast<std::size_t>(twin)] = true;
    for (std::size_t p = 0; p < presets; ++p) {
        // gnuplot counts columns from 1, and column 1 is the frequency. With 10 presets, preset 3
        // is in column 5 for the EQ curve and in column 15 for the chain. Any change to the column
        // order in writeResponseData must be made here too.
        const std::size_t column = 2 + p + (chain ? presets : 0);
        // An empty file name tells gnuplot to reuse the file named before it, and "skip 1" passes
        // over the header line. Colours repeat after the twelfth: preset 12 gets linetype 1 again.
        script += (p == 0 ? data : std::string("\"\"")) + " skip 1 using 1:" + std::to_string(column) +
                  " with lines lt " + std::to_string(p % kColourCount + 1) + (covered[p] ? " lw 6" : "") + " dt " +
                  (table.presets[p].music ? "1" : "2") + " title " + gnuplotString(table.presets[p].name);
        // The backslash continues the plot command on the next line; the last curve ends it.
        script += p + 1 < presets ? ", \\\n     " : "\n";
    }
}

// Builds the whole script: shared axes and line styles first, then the same two-panel drawing once
// per picture format. The file names go in without their folder, so gnuplot has to run in that
// folder.
std::string plotScript(const ResponseTable& table, const ResponseFiles& files) {
    char line[256];
    std::string script =
        "# Draws the preset responses of `qlumen response`; gnuplot runs it in\n"
        "# this folder, on the data file beside it.\n"
        "set datafile separator \"\\t\"\n"
        "set logscale x 10\n";
    // The axis runs from the first to the last measured frequency, so the list must not be empty.
    std::snprintf(line, sizeof line, "set xrange [%g:%g]\n", table.frequenciesHz.front(), table.frequenciesHz.back());
    script += line;
    script +=
        "set xtics (\"20\" 20, \"50\" 50, \"100\" 100, \"200\" 200, \"500\" 500, \"1k\" 1000, \"2k\" 2000, "
        "\"5k\" 5000, \"10k\" 10000, \"20k\" 20000)\n"
        "set mxtics 10\n"
        "set ytics 5\n"
        "set mytics 5\n"
        "set grid xtics mxtics ytics lc rgb \"#c8c8c8\" lw 1, lc rgb \"#ececec\" lw 1\n"
        "set xlabel \"Frequency (Hz)\"\n"
        "set ylabel \"Level relative to the input (dB)\"\n"
        "set key outside right center vertical Left reverse noenhanced spacing 1.3 samplen 3\n"
        "set lmargin at screen 0.08\n"
        "set rmargin at screen 0.78\n";
    // The plot commands choose colours by linetype number, so the numbers are defined here,
    // starting at 1.
    for (int i = 0; i < kColourCount; ++i) {
        std::snprintf(line, sizeof line, "set linetype %d lc rgb \"%s\" lw 2\n", i + 1, kColours[i]);
        script += line;
    }
    char chainTitle[160];
    std::snprintf(chainTitle, sizeof chainTitle,
                  "Whole chain, sine at %g dBFS: make-up, boost and Voice's gate included", table.settings.levelDbfs);
    char overall[160];
    std::snprintf(overall, sizeof overall, "Q-lumen presets at %g Hz (solid: Music, dashed: Voice; L = R input)",
                  table.settings.sampleRateHz);
    const std::string coincidingCurves = coincidingText(table);
    const std::string coinciding = coincidingCurves.empty() ? "" : "Coinciding curves: " + coincidingCurves;
    // Appends nothing itself but returns one picture's commands, so both formats show the same
    // titles, label and panels.
    const auto drawing = [&](const char* terminal, const fs::path& output) {
        std::string part = std::string("set terminal ") + terminal + "\n";
        part += "set output " + gnuplotString(output.filename().string()) + "\n";
        part += "set multiplot title " + gnuplotString(overall) + "\n";
        if (!coinciding.empty())
            part += "set label 1 " + gnuplotString(coinciding) + " at screen 0.5, screen 0.02 center\n";
        // Each panel takes 0.35 of the picture's height, and both share the left and right margins
        // set above, so their frequency axes line up.
        part += "set tmargin at screen 0.91\nset bmargin at screen 0.56\n";
        writePanel(part, table, files, false, "Equaliser curve alone");
        part += "set tmargin at screen 0.45\nset bmargin at screen 0.1\n";
        writePanel(part, table, files, true, chainTitle);
        // "set output" without a name closes the picture, which completes the file before the next
        // terminal is set.
        part += "unset multiplot\nunset label 1\nset output\n";
        return part;
    };
    // Both sizes have a 4:3 shape, so the margins, given as fractions of the picture, suit them
    // alike.
    script += drawing("svg size 1200,900 dynamic font \"DejaVu Sans,13\" background rgb \"white\"", files.svg());
    script += drawing("pngcairo size 1400,1050 font \"DejaVu Sans,12\" background rgb \"white\"", files.png());
    return script;
}

// Writes text to path completely, or says why not.
[[nodiscard]] Status writeWhole(const fs::path& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return Status::failure("cannot write '" + path.string() + "': " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Kept now, because fclose below may change errno and hide why the write failed.
    const int writeError = errno;
    // fclose stands first so that it runs even after a failed write. It also flushes what is still
    // buffered, so a full disk may show up here although fwrite reported success.
    if (std::fclose(file) != 0 || !written) {
        const int error = written ? errno : writeError;
        return Status::failure("cannot write '" + path.string() + "': " + std::strerror(error));
    }
    return Status::success();
}

// A folder can also pass the X_OK check, where it means the right to enter, so the file must be a
// regular one as well. stat follows symbolic links, so a link to a program counts.
bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A missing file gives false instead of an exception. The check of error is needed because
// file_size reports failure with a huge number, which would pass as a size above 0.
bool hasPicture(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && fs::file_size(path, error) > 0 && !error;
}

// Waits for gnuplot and checks that it drew both pictures.
[[nodiscard]] Status waitForPlot(pid_t child, const std::string& gnuplot, const ResponseFiles& files) {
    int status = 0;
    // A signal that arrives in this process can interrupt the wait; it then starts again, so the
    // child is still collected.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return Status::failure("lost track of '" + gnuplot + "': " + std::strerror(errno));
    }
    // A child ended by a signal has no exit status, so this case comes before the one that prints
    // it.
    if (WIFSIGNALED(status))
        return Status::failure("'" + gnuplot + "' ended by signal " + std::to_string(WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Status::failure("'" + gnuplot + "' failed with status " + std::to_string(WEXITSTATUS(status)));
    // An exit status of 0 is not taken as proof: both pictures must exist and not be empty.
    for (const fs::path& picture : {files.svg(), files.png()})
        if (!hasPicture(picture)) return Status::failure("'" + gnuplot + "' wrote no '" + picture.string() + "'");
    return Status::success();
}

}  // namespace

// Writes the explanation of the method, the two tables, and then a summary of the static gains per
// preset. Nothing is measured here; the numbers come from the table, and the settling times and
// limits from the constants.
void writeResponseText(const ResponseTable& table, std::FILE* out) {
    const ResponseSettings& settings = table.settings;
    std::fprintf(out, "qlumen response: the presets' frequency responses, in dB relative to the input\n");
    std::fprintf(out, "  %g Hz; %zu steady sines, log-spaced from %g Hz to %g Hz (%d or more per octave)\n",
                 settings.sampleRateHz, table.frequenciesHz.size(), table.frequenciesHz.front(),
                 table.frequenciesHz.back(), settings.pointsPerOctave);
    std::fprintf(out,
                 "  Input: the same sine on both channels (L = R, mono-compatible, so the width setting leaves its\n"
                 "  level alone). Each value is the mean of the two outputs' levels, here at most %.4f dB apart:\n"
                 "  the left one runs through the width stage's allpass chain, whose phase meets the ripple of\n"
                 "  Voice's gate at low frequencies differently.\n",
                 table.largestChannelDifferenceDb);
    std::fprintf(out,
                 "  EQ curve: the preset's six-band equaliser alone, the effect's own band design and stage, measured\n"
                 "  after %g s of settling.\n",
                 kEqSettleSeconds);
    std::fprintf(out,
                 "  Whole chain: the effect through its AEffect record, sine at %g dBFS peak, measured after the\n"
                 "  %d-frame latency and %g s of settling.",
                 settings.levelDbfs, table.latencyFrames, kChainSettleSeconds);
    // An exact comparison works here because the default is copied from this same constant, and
    // typing -45 parses to the same double. The claims in the first text hold for that level
    // alone.
    if (settings.levelDbfs == kDefaultResponseLevelDbfs)
        std::fprintf(out,
                     " At that level the compressor is under its knee and the\n"
                     "  limiter under its own; Voice's gate holds a steady gain on its ramp (fully open only at\n"
                     "  -30 dB RMS, where the compressor and, with a large boost, the limiter would act).\n\n");
    else
        std::fprintf(out,
                     " Away from the default %g dBFS the compressor, the gate\n"
                     "  and the limiter may act, and the chain's values then depend on the level.\n\n",
                     kDefaultResponseLevelDbfs);
    std::fprintf(out, "EQ curve alone (dB)\n");
    writeTable(table, false, out);
    std::fprintf(out, "\nWhole chain at %g dBFS (dB)\n", settings.levelDbfs);
    writeTable(table, true, out);
    std::fprintf(out,
                 "\nWhole chain minus EQ curve: the static gains (make-up, boost, Voice's gate). Median and range\n"
                 "from %g Hz to %g Hz, and the range over all frequencies (under about 100 Hz Voice's gate\n"
                 "follows the ripple of the sine's RMS level and moves the low end a little)\n",
                 kStaticGainLowHz, kStaticGainHighHz);
    for (const PresetResponse& preset : table.presets) {
        // The middle range gives the gain to quote; the second one takes in each measured
        // frequency and so shows how far the low end strays.
        const Spread middle = chainOverEq(table, preset, kStaticGainLowHz, kStaticGainHighHz);
        const Spread whole = chainOverEq(table, preset, 0.0, INFINITY);
        // With no frequency between 100 Hz and 10 kHz there is no median to print, so the preset
        // gets no line.
        if (!middle.any) continue;
        std::fprintf(out, "  %-18s %-5s  boost %-11s  %+7.2f dB  (%+.2f to %+.2f; all %+.2f to %+.2f)\n",
                     preset.name.c_str(), preset.music ? "Music" : "Voice", preset.boostText.c_str(), middle.median,
                     middle.lowest, middle.highest, whole.lowest, whole.highest);
    }
    const std::string coinciding = coincidingText(table);
    if (!coinciding.empty())
        std::fprintf(out, "Coinciding curves (within %g dB in both tables): %s\n", kCoincidingDb, coinciding.c_str());
}

// Writes the data file and then the script that plots it, creating the folder and its parents
// where needed. A folder that already exists is not an error.
Status writeResponseData(const ResponseTable& table, const ResponseFiles& files) {
    std::error_code error;
    fs::create_directories(files.folder, error);
    if (error) return Status::failure("cannot create the folder '" + files.folder.string() + "': " + error.message());
    std::string text = "frequency (Hz)";
    for (const PresetResponse& preset : table.presets)
        text += "\tEQ curve: " + preset.name;
    // The chain columns follow after all the EQ columns, not in pairs; the script finds its
    // columns by this order.
    for (const PresetResponse& preset : table.presets)
        text += "\tchain: " + preset.name;
    text += "\n";
    for (std::size_t i = 0; i < table.frequenciesHz.size(); ++i) {
        char cell[64];
        std::snprintf(cell, sizeof cell, "%.3f", table.frequenciesHz[i]);
        text += cell;
        // The cells follow the order of the header: the EQ values of all presets, then their chain
        // values, with four decimals where the text report has two.
        for (const PresetResponse& preset : table.presets) {
            std::snprintf(cell, sizeof cell, "\t%.4f", preset.eqDb[i]);
            text += cell;
        }
        for (const PresetResponse& preset : table.presets) {
            std::snprintf(cell, sizeof cell, "\t%.4f", preset.chainDb[i]);
            text += cell;
        }
        text += "\n";
    }
    // The script is written only once its data file is complete.
    if (Status written = writeWhole(files.data(), text); !written) return written;
    return writeWhole(files.script(), plotScript(table, files));
}

// Finds the program much as a shell would: a name with a slash is taken as a path and not searched
// for, any other is looked up in the PATH folders in order. An empty result means nothing
// executable was found. A path that is found contains a slash, which posix_spawn needs because it
// does not search PATH.
std::string findGnuplot(const std::string& option) {
    const std::string name = option.empty() ? "gnuplot" : option;
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    // With PATH unset, the usual system folders are searched instead.
    const std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets an empty last entry count: for "/usr/bin:" the second round starts at the end of
    // the text and tries the current folder.
    while (start <= directories.size()) {
        std::size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        // An empty entry is the current folder.
        const std::string directory = end > start ? directories.substr(start, end - start) : ".";
        const std::string candidate = directory + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

// A picture that does not exist is no error, so this can run before the first drawing as well as
// after a failed one.
Status removeResponsePlot(const ResponseFiles& files) {
    std::error_code error;
    for (const fs::path& picture : {files.svg(), files.png()}) {
        fs::remove(picture, error);
        if (error) return Status::failure("cannot remove '" + picture.string() + "': " + error.message());
    }
    return Status::success();
}

// Runs gnuplot on the written script and waits for it to end. Either both pictures are there
// afterwards, or a failure is returned.
Status drawResponsePlot(const std::string& gnuplot, const ResponseFiles& files) {
    // An old picture left in place could pass the check in waitForPlot although gnuplot drew
    // nothing.
    if (Status removed = removeResponsePlot(files); !removed) return removed;
    std::error_code error;
    // The script names its files relative to the folder; a relative program
    // path must then be made absolute before gnuplot starts there.
    std::string program = gnuplot;
    if (program.find('/') != std::string::npos && program.front() != '/')
        program = fs::absolute(program, error).string();
    std::string scriptName = files.script().filename().string();
    // posix_spawn wants an array of writable char pointers ending in null. The array borrows from
    // program and scriptName, so both must stay unchanged until the spawn.
    std::vector<char*> argv{program.data(), scriptName.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // gnuplot reads nothing from our terminal or pipe: its input is at its end from the start.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The table owns standard output; gnuplot's messages belong with ours.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    const std::string folder = files.folder.string();
    // The change of folder happens in the child alone, so this process and its other threads keep
    // their current folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so the text is made from its result and not
    // from errno.
    if (spawned != 0) return Status::failure("cannot start '" + gnuplot + "': " + std::strerror(spawned));

    Status finished = waitForPlot(child, gnuplot, files);
    // gnuplot may have finished one picture or part of one before it failed; these are removed.
    // The result of the removal is dropped so that the caller sees the first failure.
    if (!finished) (void)removeResponsePlot(files);
    return finished;
}

}  // namespace qlumen::cli
