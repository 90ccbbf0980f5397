// The base of every window class of the module: the class procedure finds
// the C++ object behind a window and forwards each message to its member
// handler.
//
// The object travels as the creation parameter (CreateWindowEx's last
// argument) and is kept in the window's user data from WM_NCCREATE on, the
// first message a window gets. Messages that arrive before it (a few
// WM_GETMINMAXINFO) get the default handling, and so does everything after
// WM_NCDESTROY, which tells the object that its window is gone.
#pragma once

#include <windows.h>

namespace qlumen::win32 {

class Window {
public:
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The window, null before create() and after its destruction.
    [[nodiscard]] HWND handle() const noexcept { return handle_; }

    // [any thread] The procedure to register for a class whose windows are
    // created by create().
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

protected:
    Window() noexcept = default;
    virtual ~Window() = default;

    // [the window's thread] Creates the window with this object behind it;
    // null when creation fails (handle() then stays null).
    HWND create(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                int height, HWND parent, HMENU menuOrChildId, HINSTANCE instance) noexcept;

    // [the window's thread] Every message from WM_NCCREATE to WM_NCDESTROY.
    virtual LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept = 0;
    // [the window's thread] After WM_NCDESTROY: handle() is null again. An
    // object that owns itself may delete itself here, and nowhere else.
    virtual void windowDestroyed() noexcept {}

    [[nodiscard]] LRESULT defaultHandling(UINT message, WPARAM wParam, LPARAM lParam) const noexcept {
        return DefWindowProcA(handle_, message, wParam, lParam);
    }

private:
    HWND handle_ = nullptr;
};

// [any thread] Registers the class unless the instance has it already
// (classes live until the process ends). False when it is neither there nor
// could be registered.
[[nodiscard]] bool registerClassOnce(const WNDCLASSEXA& windowClass) noexcept;

// [any thread] The module (DLL or program) whose image holds address: where
// code linked into it finds its own resources.
[[nodiscard]] HINSTANCE moduleContaining(const void* address) noexcept;

}  // namespace qlumen::win32
