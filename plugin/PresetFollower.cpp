#include "plugin/PresetFollower.h"

#include <cmath>
#include <cstring>

#include "plugin/PresetName.h"
#include "plugin/PresetTable.h"
#include "win32/UiMessages.h"

namespace qlumen {

void PresetFollower::setName(const char* text) noexcept {
    com::CriticalSectionGuard guard(lock_);
    copyPresetName(name_, sizeof name_, text);
}

void PresetFollower::onAutomate(AEffect* effect, VstInt32 index, float value) noexcept {
    // The parameters come from the record that reported the change.
    PresetValues values{};
    for (std::size_t j = 0; j < kPresetParameterCount; ++j) {
        if (static_cast<VstInt32>(j) == index && std::isfinite(value)) {
            values[j] = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
        } else {
            values[j] = effect->getParameter(effect, static_cast<VstInt32>(j));
        }
    }
    setCustomPresetValues(values);

    char shownName[kPresetNameCapacity];
    {
        com::CriticalSectionGuard guard(lock_);
        if (std::strcmp(name_, kCustomPresetName) == 0) return;
        copyPresetName(name_, sizeof name_, kCustomPresetName);
        std::memcpy(shownName, name_, sizeof shownName);
    }
    // Outside the lock: the frame's thread may call back into the object
    // while it handles the message.
    if (const HWND frame = editorWindow_.load()) {
        if (const HWND presetButton = GetDlgItem(frame, IDC_FRAME_PRESET)) {
            SendMessageA(presetButton, BTN_SETTEXT, 0, reinterpret_cast<LPARAM>(shownName));
        }
    }
}

}  // namespace qlumen
