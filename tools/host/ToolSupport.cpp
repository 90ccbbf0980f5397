/*
 * Carries a command-line tool from its arguments to its exit status. toolMain parses the
 * arguments, calls the tool's run function and turns standard exceptions into a failure line.
 * choosePreset joins the lookup and the setting of a preset, and reportRun prints the summary from
 * rows whose text comes from the small formatting functions. failureText turns an HRESULT into a
 * reason the user can act on.
 */
#include "tools/host/ToolSupport.h"

#include <mediaerr.h>
#include <vfwmsgs.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "tools/host/PcmMediaType.h"

namespace qlumen::host {

// Reads the arguments from left to right, with options and file names in any order. The first help
// request or error ends the parsing, so a mistake before --help is reported and one after it is
// not.
ParseOutcome parseToolArguments(int argc, char** argv, bool allowBlock, ToolOptions& options, std::string& error) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") return ParseOutcome::help;
        // Where allowBlock is false, --block-ms falls through to the unknown-option error below.
        if (argument == "--preset" || (allowBlock && argument == "--block-ms")) {
            if (i + 1 >= argc) {
                error = argument + " needs a value";
                return ParseOutcome::usageError;
            }
            // The next argument is taken as the value whatever it looks like: "--preset -h" asks
            // for a preset named "-h", not for help.
            const std::string value = argv[++i];
            if (argument == "--preset") {
                if (value.empty()) {
                    error = "--preset needs a name or an index";
                    return ParseOutcome::usageError;
                }
                options.preset = value;
                continue;
            }
            char* end = nullptr;
            const long milliseconds = std::strtol(value.c_str(), &end, 10);
            // The test of *end refuses trailing text such as "40ms". Text without digits leaves
            // end at its start, and a number too large for long is clamped to LONG_MAX, which the
            // upper bound refuses.
            if (value.empty() || *end != '\0' || milliseconds < 1 || milliseconds > 2000) {
                error = "--block-ms takes 1 to 2000 milliseconds, not '" + value + "'";
                return ParseOutcome::usageError;
            }
            options.blockMs = static_cast<unsigned>(milliseconds);
            continue;
        }
        // A lone "-" is not an option here but counts as a file name.
        if (argument.size() > 1 && argument[0] == '-') {
            error = "unknown option " + argument;
            return ParseOutcome::usageError;
        }
        if (positional == 0) options.input = argument;
        if (positional == 1) options.output = argument;
        // Counted after the two assignments, so a third file name overwrites neither path; it
        // raises the count to 3 and is refused.
        if (++positional > 2) {
            error = "too many arguments";
            return ParseOutcome::usageError;
        }
    }
    if (positional < 2) {
        error = "needs an input and an output file";
        return ParseOutcome::usageError;
    }
    return ParseOutcome::run;
}

int reportFailure(const char* tool, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", tool, reason.c_str());
    return 1;
}

int toolMain(int argc, char** argv, const char* tool, const char* usage, bool allowBlock,
             int (*run)(const ToolOptions&)) {
    try {
        ToolOptions options;
        std::string error;
        switch (parseToolArguments(argc, argv, allowBlock, options, error)) {
            case ParseOutcome::help:
                std::fputs(usage, stdout);
                return 0;
            case ParseOutcome::usageError:
                std::fprintf(stderr, "%s: %s\n%s", tool, error.c_str(), usage);
                return 2;
            case ParseOutcome::run:
                break;
        }
        return run(options);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to stand first to be reached.
        return reportFailure(tool, "out of memory");
    } catch (const std::exception& exception) {
        return reportFailure(tool, exception.what());
    }
}

bool choosePreset(IKestrelControl& control, const std::string& preset, std::string& error) {
    if (preset.empty()) return true;
    PresetChoice choice;
    if (!findPreset(control, preset, choice, error)) return false;
    const HRESULT hr = applyPreset(control, choice.index);
    if (FAILED(hr)) {
        error = failureText("choosing the preset", hr);
        return false;
    }
    return true;
}

// Appends advice for the first cause that fits the code. The advice on a refused format has to
// describe that format, so without one these codes get the plain text alone.
std::string failureText(const char* step, HRESULT hr, const PcmFormat* format) {
    std::string text = std::string(step) + " failed: " + hresultText(hr);
    if (hr == REGDB_E_CLASSNOTREG || hr == CLASS_E_CLASSNOTAVAILABLE)
        text += "; the plug-in is not registered (regsvr32 DOZUZUVUD.dll)";
    else if (hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND))
        text += "; the registered plug-in DLL cannot be loaded";
    else if ((hr == static_cast<HRESULT>(DMO_E_TYPE_NOT_ACCEPTED) || hr == static_cast<HRESULT>(DMO_E_INVALIDTYPE) ||
              hr == VFW_E_TYPE_NOT_ACCEPTED || hr == VFW_E_NO_ACCEPTABLE_TYPES) &&
             format != nullptr)
        text += "; the plug-in does not take " + describeFormat(*format);
    return text;
}

std::wstring widePath(const std::string& path) {
    // With -1 as the input length the count includes the terminating zero: "a.wav" gives 6. The
    // resize below cuts it off again. An empty result means the conversion failed.
    const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    // Without a buffer the call returns the size needed including the terminating zero; when it
    // succeeds with one, it returns the length without it. That is why a good second result is
    // less than fullLength.
    const DWORD fullLength = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (fullLength == 0) return wide;
    std::wstring full(fullLength, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), fullLength, full.data(), nullptr);
    // A result of fullLength or more means that the path no longer fits, as can happen when the
    // current directory changes between the calls. The path as given is then returned instead.
    if (written == 0 || written >= fullLength) return wide;
    full.resize(written);
    return full;
}

// Pads the label to ten characters, so values line up; an empty label puts its value under the one
// above.
void printRow(std::FILE* out, const char* label, const std::string& value) {
    std::fprintf(out, "  %-10s %s\n", label, value.c_str());
}

std::string levelsText(const PcmLevels& levels) {
    return "peak " + decibelsText(levels.peak) + ", RMS " + decibelsText(levels.rms);
}

void printLevelRows(std::FILE* out, const WavAudio& input, const WavAudio& output) {
    printRow(out, "input", levelsText(measureLevels(input.format, input.data.data(), input.data.size())));
    printRow(out, "output", levelsText(measureLevels(output.format, output.data.data(), output.data.size())));
}

int reportRun(const char* tool, const ToolOptions& options, const WavAudio& input, const WavAudio& output,
              const PluginState& state, const RunReport& report) {
    std::printf("%s: %s -> %s\n", tool, options.input.c_str(), options.output.c_str());
    printRow(stdout, "format", report.format);
    if (!report.formatNote.empty()) printRow(stdout, "", report.formatNote);
    printRow(stdout, "frames", framesText(input.frames(), output.frames(), input.format.sampleRate));
    printRow(stdout, "preset", presetText(state));
    printRow(stdout, "latency", latencyText(state.latencyFrames, output.format.sampleRate));
    printRow(stdout, "buffers", report.buffers);
    printLevelRows(stdout, input, output);
    // Checked after all rows are printed, so a failed run still shows its full summary on stdout,
    // with the reason on stderr.
    if (output.frames() != input.frames())
        return reportFailure(tool, std::string(report.delivered) + " " + std::to_string(output.frames()) + " of " +
                                       std::to_string(input.frames()) + " frames");
    return 0;
}

std::string formatText(const PcmFormat& format, bool extensible) {
    return describeFormat(format) + (extensible ? " (WAVEFORMATEXTENSIBLE)" : " (WAVEFORMATEX)");
}

// 72000 frames at 48000 Hz give "72000 (1.500 s)". A sample rate of 0 shows 0.000 s instead of
// dividing by it.
std::string durationText(std::size_t frames, std::uint32_t sampleRate) {
    char text[64];
    std::snprintf(text, sizeof text, "%zu (%.3f s)", frames,
                  sampleRate == 0 ? 0.0 : static_cast<double>(frames) / sampleRate);
    return text;
}

// With 48000 frames in and 47000 out at 48000 Hz the text is "48000 (1.000 s), OUTPUT HAS 47000";
// equal counts leave out the second part.
std::string framesText(std::size_t inputFrames, std::size_t outputFrames, std::uint32_t sampleRate) {
    return durationText(inputFrames, sampleRate) +
           (outputFrames == inputFrames ? std::string() : ", OUTPUT HAS " + std::to_string(outputFrames));
}

std::string timeLineText(bool continuous) {
    return continuous ? "time stamps continuous" : "TIME STAMPS DISCONTINUOUS";
}

std::string presetText(const PluginState& state) {
    char values[128];
    // Boost is scaled from 0..1 to -20..+20 dB: 0.5 shows as +0.0 dB and 0.8 as +12.0 dB. The
    // fourth parameter acts as a switch, with 0.5 already counting as Music.
    std::snprintf(values, sizeof values, " (3D %.3f, EQ %.3f, Boost %+.1f dB, %s)", state.parameters[0],
                  state.parameters[1], 40.0 * state.parameters[2] - 20.0,
                  state.parameters[3] >= 0.5f ? "Music" : "Voice");
    std::string text = (state.presetName.empty() ? std::string("(unnamed)") : "'" + state.presetName + "'") + values;
    text += state.bypass != 0 ? ", BYPASS ON: audio passes unchanged" : ", bypass off";
    return text;
}

// 480 frames at 48000 Hz give "480 frames (10.00 ms)". The factor 1000.0 makes the division
// floating-point, so fractions of a millisecond are kept.
std::string latencyText(int frames, std::uint32_t sampleRate) {
    char text[64];
    std::snprintf(text, sizeof text, "%d frames (%.2f ms)", frames,
                  sampleRate == 0 ? 0.0 : 1000.0 * frames / sampleRate);
    return text;
}

}  // namespace qlumen::host
