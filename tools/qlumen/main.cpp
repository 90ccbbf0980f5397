// qlumen: renders sound files through the enhancer, lists its presets and
// measures files. Every failure is one line on stderr and a non-zero exit.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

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

Format: the output keeps the input's sample type (or takes --format) and its
  container, unless the output's name ends in .wav, .flac, .aif(f), .ogg,
  .caf, .au, .w64, .rf64 or .mp3, which selects that container. Integer
  samples clip at full scale. The output is written under a temporary name
  and renamed when complete; the input is never overwritten.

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
    if (qlumen::cli::Status rendered = qlumen::cli::render(options, stdout); !rendered) {
      printError(rendered.reason());
      return rendered.isUsageFailure() ? kExitUsage : kExitFailure;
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
