// qlumen: renders sound files through the enhancer, lists its presets and
// measures files. Every failure is one line on stderr and a non-zero exit.
#include <cstdio>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/qlumen/AudioStats.h"
#include "tools/qlumen/Progress.h"
#include "tools/qlumen/Render.h"
#include "tools/qlumen/RenderOptions.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kRenderNotes = R"(
Parameters (--param INDEX=VALUE, normalised values from 0 to 1):
  0 Q-lumen3D     stereo width (0.5 leaves the width as it is)
  1 Q-lumenEQ     depth of the equaliser curve (0.5 and below: almost flat)
  2 Q-lumenBoost  -20 to +20 dB into the limiter (0.5 is 0 dB)
  3 Music/Voice   0.5 and above selects the Music tuning, below it Voice
  --param applies after --preset; list the presets with 'qlumen presets'.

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
  Ogg, Opus and MP3 are encoded (--quality 0..10). Integer outputs of 16 bits
  and fewer get TPDF dither unless --dither none; samples beyond full scale
  clip, and their count is reported. A WAV too large for 4 GiB becomes RF64.
  Tags and the channel layout are kept where the container holds them.

Files: the output is written under a temporary name beside it (beside a
  symbolic link's target) and renamed when complete; the input is never
  overwritten. "-" is standard input or output (for output a container that
  streams, e.g. --type flac or au); devices and FIFOs are written directly.

Exit status: 0 done, 1 the render failed, 2 bad command line.)";

void printError(const std::string& message) { std::fprintf(stderr, "qlumen: %s\n", message.c_str()); }

int run(int argc, char** argv) {
  CLI::App app{"qlumen: the Q-lumen audio enhancer on the command line", "qlumen"};
  app.require_subcommand(1);

  qlumen::cli::RenderOptions options;
  std::vector<std::string> parameterTexts;
  std::string blockText = std::to_string(qlumen::cli::kDefaultBlockFrames);
  std::string formatText;
  std::string presetText;

  CLI::App* renderCommand = app.add_subcommand("render", "Render INPUT through the enhancer into OUTPUT");
  renderCommand->add_option("INPUT", options.inputPath, "Sound file to read (WAV, FLAC, AIFF, ...)")->required();
  renderCommand->add_option("OUTPUT", options.outputPath, "Sound file to write")->required();
  CLI::Option* presetOption =
      renderCommand->add_option("--preset", presetText, "Preset by name (any case) or index 0-10");
  renderCommand->add_option("-p,--param", parameterTexts, "INDEX=VALUE: set a parameter (repeatable)")
      ->type_size(1)
      ->allow_extra_args(false);
  renderCommand->add_option("--block", blockText, "Frames per effect call (default 4096)");
  renderCommand->add_flag("--keep-latency", options.keepLatency, "Keep the effect's latency; no trim, no flush");
  renderCommand->add_option("--format", formatText, "Output samples: pcm16, pcm24 or float");
  renderCommand->add_flag("--mono-to-stereo", options.monoToStereo, "Write a mono input as stereo");
  renderCommand->add_flag("-v,--verbose", options.verbose, "Print a summary: formats, settings, latency");
  // Output container, dither and lossy quality.
  std::string ditherText;
  std::string qualityText;
  renderCommand->add_option("--type", options.containerType,
                            "Output container, whatever the name says: wav, aiff, flac, ogg, opus, mp3, au, caf, "
                            "w64, rf64 (needed for - unless the input's container streams)");
  renderCommand->add_option("--dither", ditherText,
                            "none or tpdf (default: tpdf for integer outputs of 16 bits and fewer)");
  renderCommand->add_option("--quality", qualityText, "Vorbis, Opus and MP3 quality, 0 (smallest) to 10 (best)");
  renderCommand->footer(kRenderNotes);

  CLI::App* presetsCommand = app.add_subcommand("presets", "List the presets with their parameter values");

  std::vector<std::string> infoPaths;
  CLI::App* infoCommand = app.add_subcommand("info", "Show format, length, peak and RMS level of files");
  infoCommand->add_option("FILE", infoPaths, "Sound files")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);
    printError(error.what());
    return kExitUsage;
  }

  if (*renderCommand) {
    if (presetOption->count() > 0) options.preset = presetText;
    for (const std::string& text : parameterTexts) {
      qlumen::cli::ParameterSetting setting{};
      if (qlumen::cli::Status parsed = qlumen::cli::parseParameterSetting(text, setting); !parsed) {
        printError(parsed.reason());
        return kExitUsage;
      }
      options.parameters.push_back(setting);
    }
    if (qlumen::cli::Status parsed = qlumen::cli::parseBlockFrames(blockText, options.blockFrames); !parsed) {
      printError(parsed.reason());
      return kExitUsage;
    }
    if (!formatText.empty()) {
      if (qlumen::cli::Status parsed = qlumen::cli::parseSampleType(formatText, options.sampleType); !parsed) {
        printError(parsed.reason());
        return kExitUsage;
      }
    }
    if (!ditherText.empty()) {
      if (qlumen::cli::Status parsed = qlumen::cli::parseDither(ditherText, options.dither); !parsed) {
        printError(parsed.reason());
        return kExitUsage;
      }
    }
    if (!qualityText.empty()) {
      double quality = 0.0;
      if (qlumen::cli::Status parsed = qlumen::cli::parseQuality(qualityText, quality); !parsed) {
        printError(parsed.reason());
        return kExitUsage;
      }
      options.quality = quality;
    }
    qlumen::cli::RenderResult result;
    qlumen::cli::Status rendered = qlumen::cli::Status::success();
    {
      std::unique_ptr<qlumen::cli::ProgressBar> progress;
      rendered = qlumen::cli::render(
          options,
          [&progress](std::int64_t done, std::int64_t total, double sampleRateHz) {
            if (progress == nullptr) progress = std::make_unique<qlumen::cli::ProgressBar>(total, sampleRateHz);
            progress->update(done);
          },
          result);
    }
    if (!rendered) {
      printError(rendered.reason());
      return rendered.isUsageFailure() ? kExitUsage : kExitFailure;
    }
    // The summary must not mix with samples written to standard output.
    std::FILE* summary = options.outputPath == "-" ? stderr : stdout;
    for (const std::string& line : result.summary) std::fprintf(summary, "%s\n", line.c_str());
    if (result.clippedSamples > 0) {
      const std::string shown = options.outputPath == "-" ? "standard output" : options.outputPath;
      std::string line = shown + ": " + std::to_string(result.clippedSamples) + " sample" +
                         (result.clippedSamples == 1 ? "" : "s") + " clipped";
      if (options.verbose) line += " (peak " + qlumen::cli::decibelText(result.peak) + " dBFS)";
      printError(line);
    }
    return 0;
  }
  if (*presetsCommand) {
    if (qlumen::cli::Status listed = qlumen::cli::listPresets(stdout); !listed) {
      printError(listed.reason());
      return kExitFailure;
    }
    return 0;
  }
  if (*infoCommand) {
    if (qlumen::cli::Status described = qlumen::cli::describeFiles(infoPaths, stdout); !described) {
      printError(described.reason());
      return kExitFailure;
    }
    return 0;
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    printError(error.what());
  } catch (...) {
    printError("unexpected failure");
  }
  return kExitFailure;
}
