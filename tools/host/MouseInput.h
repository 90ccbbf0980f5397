// Real mouse input for the UI driver, through SendInput with absolute
// coordinates, as a user's mouse produces it. Call it from a thread other
// than the one owning the windows under the pointer, and keep that thread
// dispatching: a click may start a modal loop there (a menu, a window drag).
#pragma once

#include <windows.h>

namespace qlumen::host {

// [any thread] Moves the pointer to a screen point.
void moveMouse(POINT screenPoint) noexcept;
// [any thread] Left button down and up at a screen point.
void clickMouse(POINT screenPoint) noexcept;
// [any thread] Presses at from, moves to to in steps, releases there.
void dragMouse(POINT from, POINT to, int steps) noexcept;

}  // namespace qlumen::host
