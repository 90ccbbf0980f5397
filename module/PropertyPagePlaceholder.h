#pragma once

#include <windows.h>
#include <unknwn.h>

namespace qlumen::module {

// [any thread] Creation form of "Kestrel PropertyPage Class".
[[nodiscard]] HRESULT createKestrelPropertyPage(IUnknown* outer, REFIID riid, void** object) noexcept;

}  // namespace qlumen::module
