// Real mouse input for the UI driver, through SendInput with absolute
// coordinates, as a user's mouse produces it. Call it from a thread other
// than the one owning the windows under the pointer, and keep that thread
// dispatching: a click may start a modal loop there (a menu, a window drag).
#pragma once

#include <windows.h>

namespace qlumen::host {

// [any thread] The absolute coordinates that put the pointer on a screen
// pixel. Absolute input spans 0..65535 over the primary screen; aiming at
// the pixel's centre lands on it however the system rounds.
[[nodiscard]] inline POINT absoluteMousePosition(POINT screen) noexcept {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    return {static_cast<LONG>((screen.x * 65536LL + 32768) / (width > 0 ? width : 1)),
            static_cast<LONG>((screen.y * 65536LL + 32768) / (height > 0 ? height : 1))};
}

// [any thread] Moves the pointer to a screen point.
void moveMouse(POINT screenPoint) noexcept;
// [any thread] Left button down and up at a screen point.
void clickMouse(POINT screenPoint) noexcept;
// [any thread] Presses at from, moves to to in steps, releases there.
void dragMouse(POINT from, POINT to, int steps) noexcept;

}  // namespace qlumen::host
