// qlumen-graph: plays a WAV file through the installed plug-in inside a
// DirectShow graph (the player's DirectShow chain: File Source, WAVE parser,
// DMO Wrapper) and writes what comes out.
#include <cstdio>
#include <exception>
#include <new>

#include "plugin/Identifiers.h"
#include "tools/host/AudioGraph.h"
#include "tools/host/ToolSupport.h"

namespace qlumen::host {
namespace {

constexpr char kUsage[] =
    "usage: qlumen-graph INPUT.wav OUTPUT.wav [--preset NAME|INDEX]\n"
    "  Plays INPUT through the registered Q-lumen plug-in in a DirectShow graph\n"
    "  (File Source -> WAVE parser -> DMO Wrapper -> Sample Grabber -> Null Renderer)\n"
    "  and writes the enhanced audio to OUTPUT.\n"
    "  --preset  a built-in preset by name or index (default: the stored settings)\n";

int fail(const std::string& reason) {
  std::fprintf(stderr, "qlumen-graph: %s\n", reason.c_str());
  return 1;
}

// Generous: the graph runs unpaced, far faster than real time.
DWORD timeoutFor(const WavAudio& audio) {
  const double seconds =
      audio.format.sampleRate == 0 ? 0.0 : static_cast<double>(audio.frames()) / audio.format.sampleRate;
  return static_cast<DWORD>(120000.0 + 4000.0 * seconds);
}

int run(const ToolOptions& options) {
  WavAudio input;
  std::string error;
  if (!readWav(options.input, input, error)) return fail(error);

  ComApartment apartment;
  if (FAILED(apartment.result())) return fail(failureText("CoInitializeEx", apartment.result()));

  AudioGraph graph;
  const char* step = "";
  HRESULT hr = graph.build(widePath(options.input), CLSID_KestrelPlugin, step);
  if (FAILED(hr)) return fail(failureText(step, hr, &input.format));
  IKestrelControl* control = graph.control();
  if (control == nullptr) return fail("the plug-in in the DMO Wrapper has no Q-lumen control interface");

  if (!options.preset.empty()) {
    PresetChoice choice;
    if (!findPreset(*control, options.preset, choice, error)) return fail(error);
    hr = applyPreset(*control, choice.index);
    if (FAILED(hr)) return fail(failureText("choosing the preset", hr));
  }

  hr = graph.run(timeoutFor(input), step);
  if (FAILED(hr)) return fail(failureText(step, hr));

  PluginState state;
  hr = readPluginState(*control, state);
  if (FAILED(hr)) return fail(failureText("reading the plug-in's settings", hr));

  const GraphDelivery& delivery = graph.delivery();
  WavAudio output;
  // Keep the file's own description when the graph delivered its format.
  PcmFormat deliveredLayout = delivery.format;
  deliveredLayout.extensible = input.format.extensible;
  deliveredLayout.channelMask = input.format.channelMask;
  output.format = deliveredLayout == input.format ? input.format : delivery.format;
  const std::size_t align = output.format.blockAlign();
  output.data.assign(delivery.pcm.begin(), delivery.pcm.begin() + (delivery.pcm.size() / align) * align);
  if (!writeWav(options.output, output, error)) return fail(error);

  const PcmLevels before = measureLevels(input.format, input.data.data(), input.data.size());
  const PcmLevels after = measureLevels(output.format, output.data.data(), output.data.size());
  std::printf("qlumen-graph: %s -> %s\n", options.input.c_str(), options.output.c_str());
  printRow(
      stdout, "format",
      describeFormat(delivery.format) + (delivery.format.extensible ? " (WAVEFORMATEXTENSIBLE)" : " (WAVEFORMATEX)"));
  if (graph.redescribed())
    printRow(stdout, "", "Wine's WAVE parser gave plain PCM: re-described as extensible for the plug-in");
  printRow(stdout, "frames",
           durationText(input.frames(), input.format.sampleRate) +
               (output.frames() == input.frames() ? std::string() : ", OUTPUT HAS " + std::to_string(output.frames())));
  printRow(stdout, "preset", presetText(state));
  printRow(stdout, "latency", latencyText(state.latencyFrames, output.format.sampleRate));
  printRow(stdout, "buffers",
           std::to_string(delivery.samples) + " delivered, largest " +
               std::to_string(align == 0 ? 0 : delivery.largestSampleBytes / align) + " frames; " +
               (delivery.timeLineContinuous ? "time stamps continuous" : "TIME STAMPS DISCONTINUOUS"));
  printRow(stdout, "input", levelsText(before));
  printRow(stdout, "output", levelsText(after));
  // A plug-in returns every frame it is given; fewer is a broken install.
  if (output.frames() != input.frames())
    return fail("the graph delivered " + std::to_string(output.frames()) + " of " + std::to_string(input.frames()) +
                " frames");
  return 0;
}

}  // namespace
}  // namespace qlumen::host

int main(int argc, char** argv) {
  using namespace qlumen::host;
  try {
    ToolOptions options;
    std::string error;
    switch (parseToolArguments(argc, argv, false, options, error)) {
      case ParseOutcome::help:
        std::fputs(kUsage, stdout);
        return 0;
      case ParseOutcome::usageError:
        std::fprintf(stderr, "qlumen-graph: %s\n%s", error.c_str(), kUsage);
        return 2;
      case ParseOutcome::run:
        break;
    }
    return run(options);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& exception) {
    return fail(exception.what());
  }
}
