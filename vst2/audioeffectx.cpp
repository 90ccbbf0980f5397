/*
 * Extends the base dispatcher with the opcodes about an effect's identity, categories and
 * capabilities. Each is answered by a virtual method whose default is a plain fallback, so a
 * derived effect overrides just what it has to tell; other opcodes go down to AudioEffect.
 * beginEdit and endEdit run the other way, from the effect to the host.
 */
#include "vst2/audioeffectx.h"

#include "vst2/aeffeditor.h"

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

bool AudioEffectX::getProgramNameIndexed(VstInt32, VstInt32, char*) {
    return false;
}
VstInt32 AudioEffectX::getPlugCategory() {
    return kPlugCategUnknown;
}
bool AudioEffectX::getEffectName(char*) {
    return false;
}
bool AudioEffectX::getVendorString(char*) {
    return false;
}
bool AudioEffectX::getProductString(char*) {
    return false;
}
VstInt32 AudioEffectX::getVendorVersion() {
    return 0;
}
// By VST 2 convention 0 means "don't know", 1 yes and -1 no.
VstInt32 AudioEffectX::canDo(const char*) {
    return 0;
}
VstInt32 AudioEffectX::getVstVersion() {
    return 2300;
}
VstInt32 AudioEffectX::getNumCategories() {
    return 1;
}
bool AudioEffectX::setBypass(bool) {
    return false;
}
bool AudioEffectX::canParameterBeAutomated(VstInt32) {
    return true;
}

bool AudioEffectX::beginEdit(VstInt32 index) {
    // Also false when there is no host callback, as callHost then answers 0.
    return callHost(audioMasterBeginEdit, index) != 0;
}
bool AudioEffectX::endEdit(VstInt32 index) {
    return callHost(audioMasterEndEdit, index) != 0;
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    auto* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effGetProgramNameIndexed:
            // The category travels in value and the program in index, so they change places in the
            // call.
            return text != nullptr && getProgramNameIndexed(static_cast<VstInt32>(value), index, text) ? 1 : 0;
        case effGetNumProgramCategories:
            return getNumCategories();
        case effGetPlugCategory:
            return getPlugCategory();
        case effGetEffectName:
            return text != nullptr && getEffectName(text) ? 1 : 0;
        case effGetVendorString:
            return text != nullptr && getVendorString(text) ? 1 : 0;
        case effGetProductString:
            return text != nullptr && getProductString(text) ? 1 : 0;
        case effGetVendorVersion:
            return getVendorVersion();
        case effCanDo:
            return text != nullptr ? canDo(text) : 0;
        case effGetVstVersion:
            return getVstVersion();
        case effCanBeAutomated:
            // The range is tested first: with 4 parameters, index 4 answers 0 without asking the
            // override.
            return index >= 0 && index < numParams_ && canParameterBeAutomated(index) ? 1 : 0;
        case effSetBypass:
            return setBypass(value != 0) ? 1 : 0;
        case effSetEditKnobMode:
            return editor_ != nullptr && editor_->setKnobMode(static_cast<VstInt32>(value)) ? 1 : 0;
        default:
            // The qualified name calls the base version directly; a plain virtual call would come
            // back here without end.
            return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}
