// The settings UI's three window classes, registered per module instance.
#pragma once

#include <windows.h>

namespace qlumen::ui {

inline constexpr char kFrameClassName[] = "TS_WMP_PLUGIN";
inline constexpr char kClientClassName[] = "TS_WMP_PLUGIN_CLIENT";

// [any thread] Registers the frame, client and button classes for instance
// unless it has them already; they stay registered for the process's life.
// Every class uses win32::Window::procedure, which keeps the window's object
// in its user data; the extra bytes are reserved pointer-sized but not
// used. A class left behind by an earlier load of the module at another
// address (its procedure is not ours) is registered anew. False when a
// class is missing after the call.
[[nodiscard]] bool registerUiWindowClasses(HINSTANCE instance) noexcept;

// [any thread, no window of the classes left] Removes the three classes
// again; registerUiWindowClasses brings them back.
void unregisterUiWindowClasses(HINSTANCE instance) noexcept;

}  // namespace qlumen::ui
