// Owners of the COM and registry resources: registry keys, BSTRs, task
// memory, loaded modules.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <objbase.h>

#include "win32/UniqueResource.h"

namespace qlumen::com {

using win32::UniqueResource;

namespace detail {

struct RegKeyTraits {
    using Handle = HKEY;
    static constexpr HKEY invalid() noexcept { return nullptr; }
    static void close(HKEY key) noexcept { RegCloseKey(key); }
};

struct BstrTraits {
    using Handle = BSTR;
    static constexpr BSTR invalid() noexcept { return nullptr; }
    static void close(BSTR text) noexcept { SysFreeString(text); }
};

template <class T>
struct CoTaskMemTraits {
    using Handle = T*;
    static constexpr T* invalid() noexcept { return nullptr; }
    static void close(T* memory) noexcept { CoTaskMemFree(memory); }
};

struct HModuleTraits {
    using Handle = HMODULE;
    static constexpr HMODULE invalid() noexcept { return nullptr; }
    static void close(HMODULE module) noexcept { FreeLibrary(module); }
};

}  // namespace detail

// An opened registry key; never holds a predefined root key.
using UniqueRegKey = UniqueResource<detail::RegKeyTraits>;
using UniqueBstr = UniqueResource<detail::BstrTraits>;
template <class T>
using UniqueCoTaskMem = UniqueResource<detail::CoTaskMemTraits<T>>;
// A module loaded by LoadLibrary.
using UniqueHModule = UniqueResource<detail::HModuleTraits>;

}  // namespace qlumen::com
