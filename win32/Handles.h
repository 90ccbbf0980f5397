// Owners of kernel and USER objects: handles closed with CloseHandle,
// windows and menus.
#pragma once

#include <windows.h>

#include "win32/UniqueResource.h"

namespace qlumen::win32 {

// A thread, event or other kernel object; never INVALID_HANDLE_VALUE (the
// calls used here report failure with null).
using UniqueHandle = UniqueResource<HANDLE, &CloseHandle>;
// A window that only its creating thread may destroy: keep it on that thread.
using UniqueWindow = UniqueResource<HWND, &DestroyWindow>;
// A menu not attached to a window; destroying it destroys its submenus.
using UniqueMenu = UniqueResource<HMENU, &DestroyMenu>;

}  // namespace qlumen::win32
