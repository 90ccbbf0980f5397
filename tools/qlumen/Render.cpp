#include "tools/qlumen/Render.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "effect/EnhancerEffect.h"
#include "tools/qlumen/AudioStats.h"
#include "tools/qlumen/EffectHost.h"
#include "tools/qlumen/OutputFile.h"
#include "tools/qlumen/Progress.h"
#include "tools/qlumen/SoundFile.h"

namespace qlumen::cli {
namespace {

// Delays the channels beyond the first two by the effect's latency, so they
// stay aligned with the processed pair.
class ChannelDelay {
 public:
  ChannelDelay(int channels, int frames)
      : channels(static_cast<std::size_t>(std::max(channels, 0))),
        length(static_cast<std::size_t>(std::max(frames, 0))),
        ring(this->channels * length, 0.0f) {}

  // Replaces the frame's samples with those of length frames earlier.
  void pass(float* samples) noexcept {
    if (length == 0) return;
    float* slot = ring.data() + position * channels;
    for (std::size_t c = 0; c < channels; ++c) std::swap(samples[c], slot[c]);
    position = position + 1 == length ? 0 : position + 1;
  }

 private:
  std::size_t channels;
  std::size_t length;
  std::vector<float> ring;
  std::size_t position = 0;
};

// The effect's two inputs from interleaved frames. Mono feeds both inputs;
// beyond two channels the effect sees the first two (front left and right).
void splitChannels(const float* frames, int channels, std::size_t count, float* left, float* right) noexcept {
  if (channels == 2) {
    for (std::size_t i = 0; i < count; ++i) {
      left[i] = frames[2 * i];
      right[i] = frames[2 * i + 1];
    }
  } else if (channels == 1) {
    std::copy_n(frames, count, left);
    std::copy_n(frames, count, right);
  } else {
    const std::size_t stride = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < count; ++i) {
      left[i] = frames[i * stride];
      right[i] = frames[i * stride + 1];
    }
  }
}

// Interleaved output frames from the effect's two outputs and, beyond two
// channels, the input's other channels delayed in step with the effect.
void joinChannels(const float* left, const float* right, const float* inputFrames, int inputChannels,
                  std::size_t count, int outputChannels, ChannelDelay& extraDelay, float* frames) noexcept {
  if (outputChannels == 1) {
    // From a mono input the right output is the enhanced signal; the left
    // differs only by the width stage's allpass phase, and mixing the two
    // would comb-filter it.
    std::copy_n(right, count, frames);
    return;
  }
  if (outputChannels == 2) {
    for (std::size_t i = 0; i < count; ++i) {
      frames[2 * i] = left[i];
      frames[2 * i + 1] = right[i];
    }
    return;
  }
  const std::size_t inStride = static_cast<std::size_t>(inputChannels);
  const std::size_t outStride = static_cast<std::size_t>(outputChannels);
  const std::size_t extraChannels = outStride - 2;
  for (std::size_t i = 0; i < count; ++i) {
    float* frame = frames + i * outStride;
    frame[0] = left[i];
    frame[1] = right[i];
    std::copy_n(inputFrames + i * inStride + 2, extraChannels, frame + 2);
    extraDelay.pass(frame + 2);
  }
}

std::vector<std::string> programNames(EffectHost& effect) {
  std::vector<std::string> names;
  for (int program = 0; program < effect.programCount(); ++program) names.push_back(effect.programName(program));
  return names;
}

std::string parameterSummary(EffectHost& effect) {
  std::string text;
  for (int index = 0; index < kParameterCount; ++index) {
    if (index > 0) text += ", ";
    text += effect.parameterName(index) + " " + effect.parameterText(index);
  }
  return text;
}

[[nodiscard]] Status checkInput(const SF_INFO& info, const std::string& path) {
  if (info.channels < 1) return Status::failure("'" + path + "' has no audio channels");
  if (info.samplerate < kMinSampleRateHz || info.samplerate > kMaxSampleRateHz)
    return Status::failure("'" + path + "': sample rate " + std::to_string(info.samplerate) +
                           " Hz is outside the supported " + std::to_string(static_cast<int>(kMinSampleRateHz)) +
                           " to " + std::to_string(static_cast<int>(kMaxSampleRateHz)) + " Hz");
  return Status::success();
}

}  // namespace

Status render(const RenderOptions& options, std::FILE* summary) {
  if (Status checked = checkOutputIsNotInput(options.inputPath, options.outputPath); !checked) return checked;

  SoundFile input;
  if (Status opened = SoundFile::openRead(options.inputPath, input); !opened) return opened;
  const SF_INFO inputInfo = input.info();
  if (Status checked = checkInput(inputInfo, options.inputPath); !checked) return checked;

  std::unique_ptr<EffectHost> effect = EffectHost::create();
  if (effect == nullptr) return Status::failure("cannot create the effect (out of memory)");
  effect->configure(inputInfo.samplerate, options.blockFrames);
  int program = 0;
  if (options.preset.has_value()) {
    if (Status parsed = parseProgram(*options.preset, programNames(*effect), program); !parsed) return parsed;
    effect->selectProgram(program);
  }
  for (const ParameterSetting& setting : options.parameters) effect->setParameter(setting.index, setting.value);

  const int latency = std::max(effect->latencyFrames(), 0);
  const int inputChannels = inputInfo.channels;
  const int outputChannels = inputChannels == 1 ? (options.monoToStereo ? 2 : 1) : inputChannels;

  SF_INFO outputInfo{};
  if (Status chosen = chooseOutputFormat(inputInfo, outputChannels, options.outputPath, options.sampleType,
                                         outputInfo);
      !chosen)
    return chosen;

  OutputFile outputFile;
  if (Status created = outputFile.create(options.outputPath); !created) return created;
  SoundFile output;
  if (Status opened = SoundFile::openWrite(outputFile.releaseDescriptor(), outputInfo, options.outputPath, output);
      !opened)
    return opened;

  const std::size_t block = static_cast<std::size_t>(options.blockFrames);
  std::vector<float> inputFrames(block * static_cast<std::size_t>(inputChannels));
  std::vector<float> outputFrames(block * static_cast<std::size_t>(outputChannels));
  std::vector<float> inLeft(block), inRight(block), outLeft(block), outRight(block);
  float* const effectInputs[2] = {inLeft.data(), inRight.data()};
  float* const effectOutputs[2] = {outLeft.data(), outRight.data()};
  ChannelDelay extraDelay(std::max(inputChannels - 2, 0), latency);

  // Aligned output: drop the first `latency` frames the effect produces and
  // feed as many frames of silence after the input, so the output has the
  // input's length and timing. With keepLatency the raw stream is written.
  const std::int64_t alignment = options.keepLatency ? 0 : latency;
  std::int64_t framesToSkip = alignment;
  std::int64_t flushFrames = alignment;
  std::int64_t framesRead = 0;
  std::int64_t framesProcessed = 0;
  bool inputDone = false;
  ProgressBar progress(inputInfo.frames > 0 ? inputInfo.frames + alignment : 0, inputInfo.samplerate);

  for (;;) {
    sf_count_t frames = 0;
    if (!inputDone) {
      frames = std::max<sf_count_t>(input.readFrames(inputFrames.data(), static_cast<sf_count_t>(block)), 0);
      if (frames == 0) {
        inputDone = true;
        if (Status read = input.readStatus(); !read) return read;
      }
      framesRead += frames;
    }
    if (inputDone) {
      if (flushFrames == 0) break;
      frames = std::min<std::int64_t>(flushFrames, static_cast<std::int64_t>(block));
      flushFrames -= frames;
      std::fill(inputFrames.begin(), inputFrames.end(), 0.0f);
    }

    const std::size_t count = static_cast<std::size_t>(frames);
    splitChannels(inputFrames.data(), inputChannels, count, inLeft.data(), inRight.data());
    effect->process(effectInputs, effectOutputs, static_cast<int>(frames));
    joinChannels(outLeft.data(), outRight.data(), inputFrames.data(), inputChannels, count, outputChannels,
                 extraDelay, outputFrames.data());

    const std::int64_t skipped = std::min<std::int64_t>(framesToSkip, frames);
    framesToSkip -= skipped;
    const std::size_t outStride = static_cast<std::size_t>(outputChannels);
    if (Status written = output.writeFrames(outputFrames.data() + static_cast<std::size_t>(skipped) * outStride,
                                            frames - skipped);
        !written)
      return written;
    framesProcessed += frames;
    progress.update(framesProcessed);
  }

  if (Status finished = output.finish(); !finished) return finished;
  if (Status committed = outputFile.commit(); !committed) return committed;

  if (options.verbose && summary != nullptr) {
    const std::int64_t framesWritten = framesProcessed - alignment;
    std::fprintf(summary, "input    %s: %s\n", options.inputPath.c_str(),
                 describeFile(inputInfo, framesRead).c_str());
    std::fprintf(summary, "output   %s: %s\n", options.outputPath.c_str(),
                 describeFile(outputInfo, framesWritten).c_str());
    std::fprintf(summary, "preset   %s%s: %s\n", effect->programName(program).c_str(),
                 options.parameters.empty() ? "" : " with --param changes", parameterSummary(*effect).c_str());
    std::fprintf(summary, "latency  %d frames (%.2f ms), %s\n", latency, 1000.0 * latency / inputInfo.samplerate,
                 options.keepLatency ? "kept at the start of the output"
                                     : "trimmed from the start, the tail flushed");
  }
  return Status::success();
}

Status listPresets(std::FILE* out) {
  std::unique_ptr<EffectHost> effect = EffectHost::create();
  if (effect == nullptr) return Status::failure("cannot create the effect (out of memory)");
  for (int program = 0; program < effect->programCount(); ++program) {
    effect->selectProgram(program);
    char start[64];
    std::snprintf(start, sizeof start, "%2d  %-18s", program, effect->programName(program).c_str());
    std::string line = start;
    for (int index = 0; index < kParameterCount; ++index) {
      char column[96];
      std::snprintf(column, sizeof column, "  %s=%-4g (%s)", effect->parameterName(index).c_str(),
                    static_cast<double>(effect->parameter(index)), effect->parameterText(index).c_str());
      line += column;
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
  return Status::success();
}

Status describeFiles(const std::vector<std::string>& paths, std::FILE* out) {
  constexpr sf_count_t kBlockFrames = 8192;
  for (const std::string& path : paths) {
    SoundFile file;
    if (Status opened = SoundFile::openRead(path, file); !opened) return opened;
    const SF_INFO info = file.info();
    if (info.channels < 1) return Status::failure("'" + path + "' has no audio channels");
    AudioStats stats(info.channels);
    std::vector<float> frames(static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(info.channels));
    std::int64_t total = 0;
    for (sf_count_t count; (count = file.readFrames(frames.data(), kBlockFrames)) > 0;) {
      stats.add(frames.data(), count);
      total += count;
    }
    if (Status read = file.readStatus(); !read) return read;
    std::fprintf(out, "%s: %s\n", path.c_str(), describeFile(info, total).c_str());
    std::fprintf(out, "  peak %s dBFS, RMS %s dBFS\n", decibelText(stats.peak()).c_str(),
                 decibelText(stats.rms()).c_str());
  }
  return Status::success();
}

}  // namespace qlumen::cli
