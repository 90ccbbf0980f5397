/*
 * Gives the enhancer its own name, product text and version, and attaches an optional editor that
 * follows parameter changes.
 */
#include "effect/RT5KEffect.h"

#include "vst2/aeffeditor.h"

namespace qlumen {

RT5KEffect::RT5KEffect(audioMasterCallback audioMaster, EditorFactory makeEditor) : EnhancerEffect(audioMaster) {
    // The editor registers itself (setEditor) as it is built.
    if (makeEditor != nullptr) static_cast<void>(makeEditor(this));
}

RT5KEffect::~RT5KEffect() = default;

void RT5KEffect::parameterChanged(VstInt32 index, float value) {
    EnhancerEffect::parameterChanged(index, value);
    // The base class handles the change before the editor shows it. editor_ stays null when no
    // editor registered itself, so the check is needed.
    if (editor_ != nullptr) editor_->setParameter(index, value);
}

bool RT5KEffect::getEffectName(char* name) {
    copyText(name, "RT5K", kVstMaxEffectNameLen);
    return true;
}

bool RT5KEffect::getProductString(char* text) {
    copyText(text, "TORVEL Soft RT5K", kVstMaxProductStrLen);
    return true;
}

VstInt32 RT5KEffect::getVendorVersion() {
    return 1000;
}

}  // namespace qlumen
