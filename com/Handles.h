// Owners of the COM and registry resources: registry keys, BSTRs, task
// memory, loaded modules.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <objbase.h>

#include "win32/UniqueResource.h"

namespace qlumen::com {

using win32::UniqueResource;

// An opened registry key; never holds a predefined root key.
using UniqueRegKey = UniqueResource<HKEY, &RegCloseKey>;
using UniqueBstr = UniqueResource<BSTR, &SysFreeString>;
template <class T>
using UniqueCoTaskMem = UniqueResource<T*, &CoTaskMemFree>;
// A module loaded by LoadLibrary.
using UniqueHModule = UniqueResource<HMODULE, &FreeLibrary>;

}  // namespace qlumen::com
