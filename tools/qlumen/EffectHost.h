// Hosts one enhancer effect through its AEffect record only, with the same
// calls and order the plug-in uses, so the tool exercises exactly the entry
// points the player reaches.
#pragma once

#include <memory>
#include <string>

#include "vst2/aeffect.h"

namespace qlumen::cli {

// The host relies on four parameters and two inputs and outputs, as the
// effect declares them; it does not read them from the record.
constexpr int kParameterCount = 4;

class EffectHost {
 public:
  // Constructs and opens the effect; null when it cannot be created.
  [[nodiscard]] static std::unique_ptr<EffectHost> create() noexcept;
  // Suspends and closes the effect; effClose deletes it.
  ~EffectHost();

  EffectHost(const EffectHost&) = delete;
  EffectHost& operator=(const EffectHost&) = delete;

  // Suspend, new sample rate and block size, resume.
  void configure(double sampleRateHz, int blockFrames) noexcept;
  // Frames the output lags the input; valid after configure.
  int latencyFrames() const noexcept;

  int programCount() const noexcept;
  void selectProgram(int program) noexcept;
  std::string programName(int program);

  // value is normalised, 0..1.
  void setParameter(int index, float value) noexcept;
  float parameter(int index) const noexcept;
  std::string parameterName(int index);
  // The effect's display text with its unit label, e.g. "0.000000 dB".
  std::string parameterText(int index);

  // Two inputs and two outputs of frames samples each; frames must not
  // exceed the configured block size.
  void process(float* const inputs[2], float* const outputs[2], int frames) noexcept;

 private:
  explicit EffectHost(AEffect* record) noexcept : record(record) {}
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) const noexcept;

  AEffect* record;
};

}  // namespace qlumen::cli
