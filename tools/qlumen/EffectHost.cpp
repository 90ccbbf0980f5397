/*
 * Drives one RT5KEffect through the AEffect record it hands out. create builds and opens the
 * effect, configure sets rate and block size while it is suspended, process then runs audio, and
 * the destructor suspends and closes it. Setup and text queries go through dispatch, while
 * parameter values and audio use the record's own entries.
 */
#include "tools/qlumen/EffectHost.h"

#include <new>

#include "effect/RT5KEffect.h"

namespace qlumen::cli {
namespace {

// The answers the plug-in's host callback gives; the tool has no preset
// table to update on automation.
VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  switch (opcode) {
    case audioMasterVersion:
      return 2;
    case audioMasterGetLanguage:
      return 1;
    default:
      return 0;
  }
}

// Generous for every text the effect writes; the record's contract is 24
// bytes for program names and 9 for parameter texts.
constexpr std::size_t kTextCapacity = 256;

// Strips spaces at both ends and keeps those inside, so " -3.5 " gives "-3.5". Text of spaces
// alone returns early, since substr would throw on a position of npos.
std::string trimmed(const char* text) {
  std::string result(text);
  const auto first = result.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = result.find_last_not_of(' ');
  return result.substr(first, last - first + 1);
}

}  // namespace

std::unique_ptr<EffectHost> EffectHost::create() noexcept {
  auto* effect = new (std::nothrow) RT5KEffect(&hostCallback);
  if (effect == nullptr) return nullptr;
  AEffect* record = effect->getAeffect();
  std::unique_ptr<EffectHost> host(new (std::nothrow) EffectHost(record));
  // Without a host no destructor will send effClose, so it is sent here; otherwise the effect
  // would leak.
  if (host == nullptr) {
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    return nullptr;
  }
  host->dispatch(effOpen);
  return host;
}

EffectHost::~EffectHost() {
  // Suspended first, because after effClose the record is gone and no further call may use it.
  dispatch(effMainsChanged, 0, 0);
  dispatch(effClose);
}

VstIntPtr EffectHost::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt) const noexcept {
  return record->dispatcher(record, opcode, index, value, ptr, opt);
}

void EffectHost::configure(double sampleRateHz, int blockFrames) noexcept {
  dispatch(effMainsChanged, 0, 0);
  // The rate travels as a float; whole rates up to 16777216 Hz, such as 44100, stay exact.
  dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRateHz));
  dispatch(effSetBlockSize, 0, blockFrames);
  dispatch(effMainsChanged, 0, 1);
}

int EffectHost::latencyFrames() const noexcept { return record->initialDelay; }

int EffectHost::programCount() const noexcept { return record->numPrograms; }

void EffectHost::selectProgram(int program) noexcept { dispatch(effSetProgram, 0, program); }

std::string EffectHost::programName(int program) {
  char text[kTextCapacity] = {};
  if (dispatch(effGetProgramNameIndexed, program, 0, text) == 0) return {};
  text[kTextCapacity - 1] = 0;
  return text;
}

void EffectHost::setParameter(int index, float value) noexcept { record->setParameter(record, index, value); }

float EffectHost::parameter(int index) const noexcept { return record->getParameter(record, index); }

std::string EffectHost::parameterName(int index) {
  char text[kTextCapacity] = {};
  // The answer is ignored: if the effect writes nothing, the zeroed buffer yields an empty name.
  dispatch(effGetParamName, index, 0, text);
  text[kTextCapacity - 1] = 0;
  return text;
}

std::string EffectHost::parameterText(int index) {
  char display[kTextCapacity] = {};
  char label[kTextCapacity] = {};
  dispatch(effGetParamDisplay, index, 0, display);
  dispatch(effGetParamLabel, index, 0, label);
  display[kTextCapacity - 1] = 0;
  label[kTextCapacity - 1] = 0;
  const std::string unit = trimmed(label);
  // Display " 0.50 " with label "dB" gives "0.50 dB"; a blank label gives "0.50" without a
  // trailing space.
  return unit.empty() ? trimmed(display) : trimmed(display) + " " + unit;
}

void EffectHost::process(float* const inputs[2], float* const outputs[2], int frames) noexcept {
  // The record's entry takes non-const pointer arrays; it never writes them.
  float* in[2] = {inputs[0], inputs[1]};
  float* out[2] = {outputs[0], outputs[1]};
  record->processReplacing(record, in, out, frames);
}

}  // namespace qlumen::cli
