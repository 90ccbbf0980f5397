#include "ToolTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "effect/RT5KEffect.h"

extern char** environ;

namespace qlumen::tooltest {
namespace fs = std::filesystem;

RunResult runQlumen(const std::vector<std::string>& args) {
  TemporaryDirectory capture;
  const std::string outPath = (capture / "stdout").string();
  const std::string errPath = (capture / "stderr").string();

  std::vector<std::string> argvStrings{QLUMEN_BINARY};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argvStrings[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return RunResult{exitCode, fileBytes(outPath), fileBytes(errPath)};
}

std::vector<float> Sound::channel(int index) const {
  std::vector<float> result(static_cast<std::size_t>(frames()));
  for (sf_count_t frame = 0; frame < frames(); ++frame) result[static_cast<std::size_t>(frame)] = at(frame, index);
  return result;
}

void writeSound(const fs::path& path, int format, int rate, int channels, const std::vector<float>& interleaved) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  const sf_count_t written = sf_writef_float(file, interleaved.data(), frames);
  sf_close(file);
  if (written != frames) throw std::runtime_error("short write to " + path.string());
}

Sound readSound(const fs::path& path) {
  Sound sound;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
  if (file == nullptr) throw std::runtime_error("cannot read " + path.string() + ": " + sf_strerror(nullptr));
  sound.samples.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
  const sf_count_t read = sf_readf_float(file, sound.samples.data(), sound.info.frames);
  sf_close(file);
  if (read != sound.info.frames) throw std::runtime_error("short read from " + path.string());
  return sound;
}

std::vector<float> testSignal(int channels, int frames, int rate, unsigned seed) {
  std::vector<float> samples(static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames));
  unsigned noise = seed * 2654435761u + 12345u;
  for (int frame = 0; frame < frames; ++frame) {
    const double t = static_cast<double>(frame) / rate;
    // A loud burst in the middle drives the compressor and the limiter; a
    // quiet last fifth reaches the Voice gate.
    double level = 0.35;
    if (frame > frames * 2 / 5 && frame < frames * 3 / 5) level = 0.95;
    if (frame > frames * 4 / 5) level = 0.002;
    for (int channel = 0; channel < channels; ++channel) {
      noise = noise * 1664525u + 1013904223u;
      const double white = static_cast<double>(noise >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
      const double tone = std::sin(2.0 * std::numbers::pi * (110.0 * (channel + 1) + 55.0) * t);
      const double high = std::sin(2.0 * std::numbers::pi * (3000.0 + 700.0 * channel) * t);
      samples[static_cast<std::size_t>(frame * channels + channel)] =
          static_cast<float>(level * (0.6 * tone + 0.25 * high + 0.15 * white));
    }
  }
  return samples;
}

namespace {

VstIntPtr VSTCALLBACK testHostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2 : 0;
}

}  // namespace

EffectStream renderWithEffect(const std::vector<float>& left, const std::vector<float>& right, int rate,
                              int program, const std::vector<std::pair<int, float>>& parameters) {
  auto* effect = new (std::nothrow) RT5KEffect(&testHostCallback);
  if (effect == nullptr) throw std::runtime_error("cannot create the effect");
  AEffect* record = effect->getAeffect();
  auto dispatch = [record](VstInt32 opcode, VstIntPtr value = 0, float opt = 0.0f) {
    return record->dispatcher(record, opcode, 0, value, nullptr, opt);
  };
  dispatch(effOpen);
  dispatch(effMainsChanged, 0);
  dispatch(effSetSampleRate, 0, static_cast<float>(rate));
  EffectStream stream;
  stream.latency = record->initialDelay;
  const std::size_t frames = left.size() + static_cast<std::size_t>(stream.latency);
  dispatch(effSetBlockSize, static_cast<VstIntPtr>(frames));
  dispatch(effMainsChanged, 1);
  if (program >= 0) dispatch(effSetProgram, program);
  for (const auto& [index, value] : parameters) record->setParameter(record, index, value);

  std::vector<float> inLeft(left), inRight(right);
  inLeft.resize(frames, 0.0f);
  inRight.resize(frames, 0.0f);
  stream.left.assign(frames, 0.0f);
  stream.right.assign(frames, 0.0f);
  float* inputs[2] = {inLeft.data(), inRight.data()};
  float* outputs[2] = {stream.left.data(), stream.right.data()};
  record->processReplacing(record, inputs, outputs, static_cast<VstInt32>(frames));
  dispatch(effMainsChanged, 0);
  dispatch(effClose);
  return stream;
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (fs::temp_directory_path() / "qlumen-tool-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
  root = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

std::vector<std::string> TemporaryDirectory::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string fileBytes(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  return bytes.str();
}

int lineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace qlumen::tooltest
