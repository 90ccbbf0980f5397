// Synthesised mouse input (SendInput) for programs that drive windows as a
// user does.
#pragma once

#include <windows.h>

namespace qlumen::win32 {

// [any thread] The absolute coordinates that put the pointer on a screen
// pixel. Absolute input spans 0..65535 over the primary screen; aiming at
// the pixel's centre lands on it however the system rounds.
[[nodiscard]] inline POINT absoluteMousePosition(POINT screen) noexcept {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    return {static_cast<LONG>((screen.x * 65536LL + 32768) / (width > 0 ? width : 1)),
            static_cast<LONG>((screen.y * 65536LL + 32768) / (height > 0 ? height : 1))};
}

}  // namespace qlumen::win32
