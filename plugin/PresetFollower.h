// The plug-in object's preset name and the editor frame it tells about it:
// a parameter moved in the effect's editor turns the preset into "Custom",
// copies the effect's values into the "Custom" entry and shows "Custom" on
// the open frame's Preset button.
//
// Writers of the name serialise on the lock they are given (the plug-in
// object's), which is never held across a call into a window; readers of
// the raw field (the settings UI) always find it terminated.
#pragma once

#include <windows.h>

#include <atomic>

#include "com/CriticalSection.h"
#include "hosting/EffectHost.h"
#include "plugin/IKestrelControl.h"

namespace qlumen {

class PresetFollower final : public AutomationListener {
public:
    explicit PresetFollower(com::CriticalSection& lock) noexcept : lock_(lock) {}
    PresetFollower(const PresetFollower&) = delete;
    PresetFollower& operator=(const PresetFollower&) = delete;

    // [editor thread] "Custom" follows the effect: its values become the
    // record's parameters with the reported one in place, and a name other
    // than "Custom" becomes "Custom" and is shown on the frame's Preset
    // button (a synchronous send to the frame's thread).
    void onAutomate(AEffect* effect, VstInt32 index, float value) noexcept override;

    // [any thread] The kPresetNameCapacity-byte field itself.
    [[nodiscard]] char* nameField() noexcept { return name_; }
    // [any thread] Bounded, double-byte aware copy into the field.
    void setName(const char* text) noexcept;
    // [ui thread] The open editor frame, or null once it closes.
    void setEditorWindow(HWND window) noexcept { editorWindow_.store(window); }

private:
    com::CriticalSection& lock_;
    char name_[kPresetNameCapacity] = {};
    std::atomic<HWND> editorWindow_{nullptr};
};

}  // namespace qlumen
