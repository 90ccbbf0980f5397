// Helpers of the settings UI tests: a recording host window, beside the
// shared input, pumping and capture plumbing.
#pragma once

#include <windows.h>

#include <vector>

#include "tests/support/WindowsUi.h"

namespace qlumen::ui::test {

// [ui thread] A visible top-level window that records the WM_COMMANDs it receives.
class HostWindow {
public:
    HostWindow(int x, int y, int width, int height) noexcept;
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    [[nodiscard]] HWND handle() const noexcept { return window_; }

    struct Command {
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Command> commands;

private:
    static LRESULT CALLBACK procedure(HWND, UINT, WPARAM, LPARAM) noexcept;
    HWND window_ = nullptr;
};

// [any thread] Whether window and every window inside it have painted: no
// update region is left.
bool painted(HWND window);
// [ui thread] Dispatches until painted(window), at most timeoutMs.
bool pumpUntilPainted(HWND window, DWORD timeoutMs = 3000);

// [any thread] Whether the system's cursor stands at screen.
bool cursorAt(POINT screen);
// [any thread] Moves the cursor to screen and waits until it stays there
// (moving it again when it was put back); false after 5 s.
bool moveCursorTo(POINT screen);
// [ui thread] A left click at screen from another thread while this one
// dispatches; the button goes down only once the cursor stands there, then
// dispatches for settleMs.
void clickWhileDispatching(POINT screen, DWORD settleMs = 200);

// The shared plumbing, under the names these tests use.
using qlumen::test::capture;
using qlumen::test::centreOf;
using qlumen::test::differingPixels;
using qlumen::test::Pixels;
using qlumen::test::pixelsOf;
using qlumen::test::pumpFor;
using qlumen::test::pumpUntil;
using qlumen::test::rgb;

}  // namespace qlumen::ui::test
