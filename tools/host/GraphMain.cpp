// qlumen-graph: plays a WAV file through the installed plug-in inside a
// DirectShow graph (the player's DirectShow chain: File Source, WAVE parser,
// DMO Wrapper) and writes what comes out.

#include "plugin/Identifiers.h"
#include "tools/host/AudioGraph.h"
#include "tools/host/ToolSupport.h"

namespace qlumen::host {
namespace {

// Usage text that main hands to toolMain together with the tool name.
constexpr char kUsage[] =
    "usage: qlumen-graph INPUT.wav OUTPUT.wav [--preset NAME|INDEX]\n"
    "  Plays INPUT through the registered Q-lumen plug-in in a DirectShow graph\n"
    "  (File Source -> WAVE parser -> DMO Wrapper -> Sample Grabber -> Null Renderer)\n"
    "  and writes the enhanced audio to OUTPUT.\n"
    "  --preset  a built-in preset by name or index (default: the stored settings)\n";

constexpr char kToolName[] = "qlumen-graph";

int fail(const std::string& reason) {
    return reportFailure(kToolName, reason);
}

// Generous: the graph runs unpaced, far faster than real time.
DWORD timeoutFor(const WavAudio& audio) {
    // A zero sample rate counts as zero seconds, which avoids dividing by zero. A 30-second file
    // gets 120000 + 4000 * 30 = 240000.
    const double seconds =
        audio.format.sampleRate == 0 ? 0.0 : static_cast<double>(audio.frames()) / audio.format.sampleRate;
    return static_cast<DWORD>(120000.0 + 4000.0 * seconds);
}

int run(const ToolOptions& options) {
    WavAudio input;
    std::string error;
    if (!readWav(options.input, input, error)) return fail(error);

    // Locals are destroyed in reverse order, so the apartment outlives the graph; COM interfaces
    // have to be released before COM is uninitialised on the thread.
    ComApartment apartment;
    if (FAILED(apartment.result())) return fail(failureText("CoInitializeEx", apartment.result()));

    AudioGraph graph;
    const char* step = "";
    // The graph has to be built before its control interface is asked for. On failure, step
    // supplies the name shown in the message.
    HRESULT hr = graph.build(widePath(options.input), CLSID_KestrelPlugin, step);
    if (FAILED(hr)) return fail(failureText(step, hr, &input.format));
    IKestrelControl* control = graph.control();
    if (control == nullptr) return fail("the plug-in in the DMO Wrapper has no Q-lumen control interface");

    // The preset is chosen before the run, so that the audio passes through the plug-in with it in
    // force.
    if (!choosePreset(*control, options.preset, error)) return fail(error);

    hr = graph.run(timeoutFor(input), step);
    if (FAILED(hr)) return fail(failureText(step, hr));

    PluginState state;
    hr = readPluginState(*control, state);
    if (FAILED(hr)) return fail(failureText("reading the plug-in's settings", hr));

    const GraphDelivery& delivery = graph.delivery();
    WavAudio output;
    // Keep the file's own description when the graph delivered its format.
    PcmFormat deliveredLayout = delivery.format;
    // Copying these two fields from the input keeps them from deciding the comparison below: a
    // difference in the extensible flag or the channel mask alone still leaves the output with the
    // file's own format.
    deliveredLayout.extensible = input.format.extensible;
    deliveredLayout.channelMask = input.format.channelMask;
    output.format = deliveredLayout == input.format ? input.format : delivery.format;
    const std::size_t align = output.format.blockAlign();
    // Cuts the audio to whole frames: with 6-byte frames, 1000 delivered bytes give 166 * 6 = 996.
    output.data.assign(delivery.pcm.begin(), delivery.pcm.begin() + (delivery.pcm.size() / align) * align);
    if (!writeWav(options.output, output, error)) return fail(error);

    RunReport report{};
    // Reports the delivered format, which can differ from the one written to the output file.
    report.format = formatText(delivery.format, delivery.format.extensible);
    if (graph.redescribed())
        report.formatNote = "Wine's WAVE parser gave plain PCM: re-described as extensible for the plug-in";
    report.buffers = std::to_string(delivery.samples) + " delivered, largest " +
                     std::to_string(align == 0 ? 0 : delivery.largestSampleBytes / align) + " frames; " +
                     timeLineText(delivery.timeLineContinuous);
    report.delivered = "the graph delivered";
    return reportRun(kToolName, options, input, output, state, report);
}

}  // namespace
}  // namespace qlumen::host

int main(int argc, char** argv) {
    using namespace qlumen::host;
    return toolMain(argc, argv, kToolName, kUsage, false, run);
}
