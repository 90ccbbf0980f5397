/*
 * Connects a CFrame panel to the effect and the host. postUpdate sets a flag from whatever thread
 * it runs on, and idle consumes it and posts a message to the window that attachFrame published.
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
    *out = &rect_;
    return true;
}

bool AEffGUIEditor::open(void* ptr) {
    systemWindow_ = ptr;
    return true;
}

void AEffGUIEditor::close() {
    // Withdrawn before the frame is deleted, so later idle calls find no window.
    frameWindow_.store(nullptr);
    delete frame_;
    frame_ = nullptr;
    systemWindow_ = nullptr;
}

void AEffGUIEditor::attachFrame(CFrame* newFrame) {
    frame_ = newFrame;
    frameWindow_.store(newFrame != nullptr ? newFrame->getSystemWindow() : nullptr);
}

void AEffGUIEditor::idle() {
    HWND window = frameWindow_.load();
    // The window is tested first, so a request made while closed stays pending until a frame is
    // attached.
    if (window == nullptr || !updatePending_.exchange(false)) return;
    // Posting never waits for the client thread; a window closed meanwhile
    // just makes the post fail.
    PostMessageA(window, CFrame::kUpdateMessage, 0, 0);
}

void AEffGUIEditor::postUpdate() {
    updatePending_.store(true);
}

bool AEffGUIEditor::setKnobMode(VstInt32 mode) {
    // A refused mode leaves the shared setting as it was.
    if (mode < 0 || mode > 2) return false;
    knobMode.store(mode);
    return true;
}

VstInt32 AEffGUIEditor::getKnobMode() {
    return knobMode.load();
}

bool AEffGUIEditor::beginEdit(VstInt32 index) {
    // The cast gives null both for a null effect and for one without the extended interface.
    auto* extended = dynamic_cast<AudioEffectX*>(effect_);
    return extended != nullptr && extended->beginEdit(index);
}

bool AEffGUIEditor::endEdit(VstInt32 index) {
    auto* extended = dynamic_cast<AudioEffectX*>(effect_);
    return extended != nullptr && extended->endEdit(index);
}

void AEffGUIEditor::trackingIdle() {
    if (effect_ != nullptr) effect_->callHost(audioMasterIdle);
}
