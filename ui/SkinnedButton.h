// The skinned button: a child window drawn from two bitmaps of the module's
// resources (one per state) with an optional line of text over it, which
// sends a fixed command to its parent on a left mouse-down. It has no focus,
// no keyboard handling and no notifications; its owner changes it with the
// BTN_* messages of win32/UiMessages.h.
#pragma once

#include <windows.h>

namespace qlumen::ui {

inline constexpr char kButtonClassName[] = "TS_BTN_CONTROL";

// The longest text a button keeps, in bytes (the terminator aside).
inline constexpr int kButtonTextCapacity = 63;

struct ButtonSpec {
    const char* windowText;  // kept as the window text, never drawn
    int childId;
    POINT position;  // in the parent's client coordinates
    WORD bitmap0;    // resource numbers in instance
    WORD bitmap1;    // also gives the button its size
    UINT command;    // WM_COMMAND's wParam on a press
};

// [ui thread] Creates the button (WS_EX_NOPARENTNOTIFY, WS_CHILD, 0 x 0), sends
// BTN_SETBITMAP0, BTN_SETBITMAP1, BTN_SETCOMMAND, shows it (SW_SHOWNORMAL);
// null when it cannot be created. font: the owner's buttonFont, not owned; it
// must outlive the button. The class must be registered for instance
// (registerUiWindowClasses). The button frees itself with its window.
//
// The button's window procedure runs on the creating thread. BTN_SETTEXT may
// come from any thread, but by SendMessage: it is handled on the button's
// thread while the sender waits, so the text is read before the call returns.
[[nodiscard]] HWND createSkinnedButton(HWND parent, HINSTANCE instance, const ButtonSpec& spec, HFONT font) noexcept;

// [any thread] The text a button keeps for text: at most kButtonTextCapacity
// bytes, cut before a double-byte character (of codePage) that would not fit
// whole. Returns the number of bytes written to out (which is terminated); a
// null text counts as empty.
int clipButtonText(const char* text, char (&out)[kButtonTextCapacity + 1], UINT codePage = CP_ACP) noexcept;

}  // namespace qlumen::ui
