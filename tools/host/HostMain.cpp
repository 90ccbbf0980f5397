// qlumen-host: runs a WAV file through the installed plug-in, driving it as
// a media player does, and prints what a user checking an installation
// wants to see.
#include <algorithm>

#include "plugin/Identifiers.h"
#include "tools/host/DmoSession.h"
#include "tools/host/ToolSupport.h"

namespace qlumen::host {
namespace {

constexpr char kUsage[] =
    "usage: qlumen-host INPUT.wav OUTPUT.wav [--preset NAME|INDEX] [--block-ms N]\n"
    "  Plays INPUT through the registered Q-lumen plug-in as a media player does and\n"
    "  writes the enhanced audio to OUTPUT in the same format.\n"
    "  --preset    a built-in preset by name or index (default: the stored settings)\n"
    "  --block-ms  length of each buffer handed to the plug-in, 1 to 2000 (default 40)\n";

// Prefixes failure messages and names the tool in the report.
constexpr char kToolName[] = "qlumen-host";

int fail(const std::string& reason) {
    return reportFailure(kToolName, reason);
}

int run(const ToolOptions& options) {
    WavAudio input;
    std::string error;
    if (!readWav(options.input, input, error)) return fail(error);
    const PcmFormat& format = input.format;

    // Has to outlive the session declared below, whose COM objects must be released while the
    // thread's apartment still exists; reverse destruction order sees to that.
    ComApartment apartment;
    if (FAILED(apartment.result())) return fail(failureText("CoInitializeEx", apartment.result()));

    DmoSession session;
    const char* step = "";
    // The order is create, choose the preset, negotiate the format, stream. The preset needs the
    // control interface, which the session has after create.
    HRESULT hr = session.create(CLSID_KestrelPlugin, step);
    if (FAILED(hr)) return fail(failureText(step, hr));
    IKestrelControl* control = session.control();
    if (control == nullptr) return fail("the registered class has no Q-lumen control interface");

    if (!choosePreset(*control, options.preset, error)) return fail(error);

    hr = session.negotiate(format, step);
    if (FAILED(hr)) return fail(failureText(step, hr, &format));

    // Whole frames per buffer, rounded down: 44100 Hz and 40 ms give 1764, while 11025 Hz and 1 ms
    // give 11. The minimum of 1 covers rates so low that the division yields 0, since an empty
    // block would never advance through the input.
    const std::size_t blockFrames =
        std::max<std::size_t>(1, static_cast<std::size_t>(format.sampleRate) * options.blockMs / 1000);
    WavAudio output;
    output.format = format;
    StreamStatistics statistics;
    // Fills output.data, whose format was set to the input's above.
    hr = session.stream(input.data.data(), input.data.size(), blockFrames, output.data, statistics, step);
    if (FAILED(hr)) return fail(failureText(step, hr, &format));

    PluginState state;
    // Read after streaming, while the session still holds the plug-in.
    hr = readPluginState(*control, state);
    if (FAILED(hr)) return fail(failureText("reading the plug-in's settings", hr));

    // Reached once streaming and the settings read have succeeded, so a failure in either leaves
    // the output path unwritten.
    if (!writeWav(options.output, output, error)) return fail(error);

    RunReport report{};
    // Uses the same test by which makePcmMediaType picks the plain or the extensible format block.
    report.format = formatText(format, needsExtensibleDescription(format));
    report.buffers = std::to_string(statistics.inputBuffers) + " in of " + std::to_string(blockFrames) + " frames (" +
                     std::to_string(options.blockMs) + " ms), " + std::to_string(statistics.outputBlocks) + " out; " +
                     timeLineText(statistics.timeLineContinuous);
    report.delivered = "the plug-in returned";
    return reportRun(kToolName, options, input, output, state, report);
}

}  // namespace
}  // namespace qlumen::host

int main(int argc, char** argv) {
    using namespace qlumen::host;
    return toolMain(argc, argv, kToolName, kUsage, true, run);
}
