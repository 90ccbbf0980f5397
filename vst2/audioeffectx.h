// The extended VST 2 effect base: identity texts, indexed program names,
// categories and capability questions.
#pragma once

#include "vst2/audioeffect.h"

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

    // [ui thread] Texts go into caller buffers sized by the VST 2 limits.
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text);
    virtual VstInt32 getPlugCategory();
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual VstInt32 getVendorVersion();
    virtual VstInt32 canDo(const char* text);
    virtual VstInt32 getVstVersion();
    virtual VstInt32 getNumCategories();
    virtual bool setBypass(bool onOff);
    // [any thread] index is already checked: 0 <= index < numParams. Every
    // parameter can be automated unless a derived effect says otherwise.
    virtual bool canParameterBeAutomated(VstInt32 index);

    // [ui thread] Bracket a user gesture for the host.
    bool beginEdit(VstInt32 index);
    bool endEdit(VstInt32 index);

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
};
