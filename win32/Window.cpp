/*
 * Connects window messages to C++ objects, and supplies the class registration and module lookup
 * used around window creation. A class registered with procedure() must exist before create()
 * runs. create() passes the object along, and procedure() stores it, then dispatches through it
 * until the window is destroyed.
 */
#include "win32/Window.h"

namespace qlumen::win32 {

LRESULT CALLBACK Window::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    auto* object = reinterpret_cast<Window*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        object = static_cast<Window*>(creation->lpCreateParams);
        // Returning FALSE for WM_NCCREATE makes CreateWindowExA give up and return null.
        if (object == nullptr) {
            return FALSE;  // a window of ours created without its object
        }
        object->handle_ = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    }
    if (object == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    const LRESULT result = object->handleMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The handler has already run with handle_ still set. windowDestroyed() must come last
        // because it may delete the object; afterwards only the local result is used.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        object->handle_ = nullptr;
        object->windowDestroyed();
    }
    return result;
}

HWND Window::create(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menuOrChildId, HINSTANCE instance) noexcept {
    // handle_ is set by WM_NCCREATE, before CreateWindowEx returns, so the
    // handler can use it from the first message on.
    return CreateWindowExA(exStyle, className, title, style, x, y, width, height, parent, menuOrChildId, instance,
                           this);
}

bool registerClassOnce(const WNDCLASSEXA& windowClass) noexcept {
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    // Matches by name and instance only, so other fields may differ from windowClass.
    if (GetClassInfoExA(windowClass.hInstance, windowClass.lpszClassName, &existing)) {
        return true;
    }
    if (RegisterClassExA(&windowClass) != 0) {
        return true;
    }
    // Another thread may have registered it meanwhile.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HINSTANCE moduleContaining(const void* address) noexcept {
    HMODULE module = nullptr;
    // The second flag takes no reference, so callers must not pass the result to FreeLibrary.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char*>(address), &module)) {
        return nullptr;
    }
    return module;
}

}  // namespace qlumen::win32
