// Owners of kernel and USER objects: handles closed with CloseHandle,
// windows and menus.
#pragma once

#include <windows.h>

#include "win32/UniqueResource.h"

namespace qlumen::win32 {
namespace detail {

struct KernelHandleTraits {
    using Handle = HANDLE;
    static HANDLE invalid() noexcept { return nullptr; }
    static void close(HANDLE handle) noexcept { CloseHandle(handle); }
};

struct WindowTraits {
    using Handle = HWND;
    static constexpr HWND invalid() noexcept { return nullptr; }
    static void close(HWND window) noexcept { DestroyWindow(window); }
};

struct MenuTraits {
    using Handle = HMENU;
    static constexpr HMENU invalid() noexcept { return nullptr; }
    static void close(HMENU menu) noexcept { DestroyMenu(menu); }
};

}  // namespace detail

// A thread, event or other kernel object; never INVALID_HANDLE_VALUE (the
// calls used here report failure with null).
using UniqueHandle = UniqueResource<detail::KernelHandleTraits>;
// A window that only its creating thread may destroy: keep it on that thread.
using UniqueWindow = UniqueResource<detail::WindowTraits>;
// A menu not attached to a window; destroying it destroys its submenus.
using UniqueMenu = UniqueResource<detail::MenuTraits>;

}  // namespace qlumen::win32
