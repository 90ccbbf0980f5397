// Helpers of the UI tests: a recording host window, message pumping with a
// deadline, real mouse clicks from another thread, and pixel captures.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace qlumen::ui::test {

// A visible top-level window that records the WM_COMMANDs it receives.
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

// Dispatches this thread's messages until done() holds or timeoutMs passes;
// the final value of done().
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 3000);
// Dispatches this thread's messages for about ms milliseconds.
void pumpFor(DWORD ms);

// A left click at a screen point, injected with SendInput from a thread of
// its own while this thread keeps dispatching; returns once the injecting
// thread is done and the queue has been drained for settleMs.
void clickAt(POINT screen, DWORD settleMs = 200);
// The centre of a window, in screen coordinates.
POINT centreOf(HWND window);

// Pixels as 0x00RRGGBB, row by row from the top.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> values;
    [[nodiscard]] std::uint32_t at(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
    [[nodiscard]] bool contains(std::uint32_t rgb) const;
};
// What a window shows in its client area, read through its own context.
Pixels capture(HWND window);
// A bitmap's own pixels.
Pixels pixelsOf(HBITMAP bitmap);
// How many pixels of the top-left width x height region differ.
int differingPixels(const Pixels& a, const Pixels& b, int width, int height);

constexpr std::uint32_t rgb(int r, int g, int b) {
    return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

}  // namespace qlumen::ui::test
