/*
 * Connects an effect's editor to its frame window and passes edit gestures on to the host. An
 * update request sets an atomic flag, which idle turns into one posted message, so the thread
 * calling idle never touches the frame object itself.
 */
#include "vstgui/aeffguieditor.h"

#include "vst2/audioeffectx.h"

namespace {

// Linear, until a host says otherwise.
std::atomic<VstInt32> knobMode{2};

}  // namespace

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect) : AEffEditor(effect) {}

AEffGUIEditor::~AEffGUIEditor() = default;

bool AEffGUIEditor::getRect(ERect** out) {
  *out = &rect;
  return true;
}

bool AEffGUIEditor::open(void* ptr) {
  systemWindow = ptr;
  return true;
}

void AEffGUIEditor::close() {
  // The handle is withdrawn before the frame is deleted, so an idle call that starts from here on
  // finds null and posts nothing.
  frameWindow.store(nullptr);
  delete frame;
  frame = nullptr;
  systemWindow = nullptr;
}

void AEffGUIEditor::attachFrame(CFrame* newFrame) {
  frame = newFrame;
  frameWindow.store(newFrame != nullptr ? newFrame->getSystemWindow() : nullptr);
}

void AEffGUIEditor::idle() {
  HWND window = frameWindow.load();
  // The window is tested first, so a request made while the editor is closed keeps its flag until
  // a frame is attached. The exchange takes the flag in one step: three postUpdate calls before
  // one idle give a single message.
  if (window == nullptr || !updatePending.exchange(false)) return;
  // Posting never waits for the client thread; a window closed meanwhile
  // just makes the post fail.
  PostMessageA(window, CFrame::kUpdateMessage, 0, 0);
}

void AEffGUIEditor::postUpdate() { updatePending.store(true); }

bool AEffGUIEditor::setKnobMode(VstInt32 mode) {
  if (mode < 0 || mode > 2) return false;
  knobMode.store(mode);
  return true;
}

VstInt32 AEffGUIEditor::getKnobMode() { return knobMode.load(); }

bool AEffGUIEditor::beginEdit(VstInt32 index) {
  // An effect that is not an AudioEffectX, or a null one, has no gesture calls; the cast then
  // gives null and the answer is false.
  auto* extended = dynamic_cast<AudioEffectX*>(effect);
  return extended != nullptr && extended->beginEdit(index);
}

bool AEffGUIEditor::endEdit(VstInt32 index) {
  auto* extended = dynamic_cast<AudioEffectX*>(effect);
  return extended != nullptr && extended->endEdit(index);
}

void AEffGUIEditor::trackingIdle() {
  if (effect != nullptr) effect->callHost(audioMasterIdle);
}
