// The settings UI's window messages and control identifiers that the
// plug-in object sends to, in one place until the UI owns them.
#pragma once

#include <windows.h>

namespace qlumen {

// The skinned button's set-text message (its private messages count from
// WM_USER + 1); lParam is the zero-terminated text.
inline constexpr UINT BTN_SETTEXT = WM_USER + 6;

// The editor frame's Preset button.
inline constexpr int kPresetButtonId = 206;

}  // namespace qlumen
