// Registration with the media player and with COM.
#pragma once

#include <windows.h>

#include "com/Handles.h"

namespace qlumen::module {

// [any thread] Loads string resource id (ANSI, at most 511 characters) into
// holder as a BSTR. S_OK when loaded; S_FALSE with holder null when the
// module has no such string; E_OUTOFMEMORY when no BSTR could be made.
[[nodiscard]] HRESULT loadStringToBstr(com::UniqueBstr& holder, HINSTANCE instance, UINT id) noexcept;

// [any thread, COM initialised] The player's registration, then the class
// keys. A failed player registration leaves the class keys untouched.
[[nodiscard]] HRESULT registerServer() noexcept;

// [any thread, COM initialised] The player's unregistration (its answer does
// not matter), then the class keys.
[[nodiscard]] HRESULT unregisterServer() noexcept;

}  // namespace qlumen::module
