// The effect class the plug-in hosts: the enhancer with its own identity
// texts, whose parameter changes also move its editor's controls.
#pragma once

#include "effect/EnhancerEffect.h"
#include "vst2/aeffeditor.h"

namespace qlumen {

class RT5KEffect : public EnhancerEffect {
public:
    // Never throws; the host creates it with new (std::nothrow). makeEditor
    // builds the graphical editor; without one, or when it answers null, the
    // effect has no editor (effFlagsHasEditor clear).
    explicit RT5KEffect(audioMasterCallback audioMaster, EditorFactory makeEditor = nullptr);
    ~RT5KEffect() override;

    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;

protected:
    // After every parameter change and for each value of a program change,
    // the editor's controls follow the new value.
    void parameterChanged(VstInt32 index, float value) override;
};

}  // namespace qlumen
