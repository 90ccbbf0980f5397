// What qlumen-host and qlumen-graph share: their command line and main,
// the preset choice, the installation checks they report, and the
// one-screen summary.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "tools/host/PcmLevels.h"
#include "tools/host/PluginControl.h"
#include "tools/host/WavFile.h"

namespace qlumen::host {

struct ToolOptions {
    std::string input;
    std::string output;
    std::string preset;     // empty: the plug-in's stored settings
    unsigned blockMs = 40;  // a player hands 10 to 100 ms; Wine's DMO wrapper 40
};

enum class ParseOutcome { run, help, usageError };

// INPUT.wav OUTPUT.wav [--preset NAME|INDEX] [--block-ms N] (the latter
// only where allowBlock). On a usage error, error says what is wrong.
[[nodiscard]] ParseOutcome parseToolArguments(int argc, char** argv, bool allowBlock, ToolOptions& options,
                                              std::string& error);

// Prints "TOOL: reason" on stderr and returns 1, a failed run's exit status.
int reportFailure(const char* tool, const std::string& reason);

// A tool's main: parses the command line as above, prints usage for --help
// (exit status 0) or after the reason for a usage error (2), and otherwise
// returns what run returns. An exception escaping run is reported as a
// failure (1).
[[nodiscard]] int toolMain(int argc, char** argv, const char* tool, const char* usage, bool allowBlock,
                           int (*run)(const ToolOptions&));

// [ui thread] Applies the preset named on the command line, if any. False
// with a one-line reason when there is no such preset or the plug-in
// refuses it.
[[nodiscard]] bool choosePreset(IKestrelControl& control, const std::string& preset, std::string& error);

// Initialises COM for the calling thread as a single-threaded apartment
// (the plug-in's class is registered "Apartment") and uninitialises it.
class ComApartment {
public:
    ComApartment() noexcept : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    [[nodiscard]] HRESULT result() const noexcept { return result_; }

private:
    HRESULT result_;
};

// A one-line reason for a failed step, with advice where the code has a
// usual cause (a plug-in that is not registered, a refused format).
[[nodiscard]] std::string failureText(const char* step, HRESULT hr, const PcmFormat* format = nullptr);

// The path as Windows wide text, made absolute.
[[nodiscard]] std::wstring widePath(const std::string& path);

// Label and value, aligned.
void printRow(std::FILE* out, const char* label, const std::string& value);
[[nodiscard]] std::string levelsText(const PcmLevels& levels);
// The "input" and "output" rows: each file's peak and RMS level.
void printLevelRows(std::FILE* out, const WavAudio& input, const WavAudio& output);
[[nodiscard]] std::string formatText(const PcmFormat& format, bool extensible);
[[nodiscard]] std::string durationText(std::size_t frames, std::uint32_t sampleRate);
// The input's length, and the output's where it differs.
[[nodiscard]] std::string framesText(std::size_t inputFrames, std::size_t outputFrames, std::uint32_t sampleRate);
[[nodiscard]] std::string timeLineText(bool continuous);
[[nodiscard]] std::string presetText(const PluginState& state);
[[nodiscard]] std::string latencyText(int frames, std::uint32_t sampleRate);

// The rows in which qlumen-host and qlumen-graph differ.
struct RunReport {
    std::string format;          // the format the plug-in was given
    std::string formatNote;      // a row under the format; none when empty
    std::string buffers;         // how the audio was handed to the plug-in
    const char* delivered = "";  // who delivered the output ("the graph delivered")
};

// Prints the summary of a run on stdout (the files, format, lengths, preset,
// latency, buffers and both files' levels) and returns the run's exit
// status: 0, or a failure when fewer or more frames came out than went in,
// since a plug-in returns every frame it is given.
[[nodiscard]] int reportRun(const char* tool, const ToolOptions& options, const WavAudio& input, const WavAudio& output,
                            const PluginState& state, const RunReport& report);

}  // namespace qlumen::host
