// The module's class table and its record: the instance handle, one cached
// class factory per class, and the lock under which factories are created.
#pragma once

#include <windows.h>

#include <span>

#include "com/ClassFactory.h"
#include "com/RegistryScriptRunner.h"

namespace qlumen::module {

struct ObjectMapRow {
    const CLSID& clsid;
    UINT registryScript;  // REGISTRY resource
    com::CreateInstanceFunction createInstance;
};

// The rows, in registration order.
[[nodiscard]] std::span<const ObjectMapRow> objectMap() noexcept;

// [any thread, under the loader lock] Process attach: remembers the
// instance, readies the lock.
void initialiseModule(HINSTANCE instance) noexcept;
// [any thread, under the loader lock] Process detach: releases the cached
// factories.
void terminateModule() noexcept;

// [any thread] The instance handle of this module, for its resources.
[[nodiscard]] HINSTANCE moduleInstance() noexcept;

// [any thread] The class factory of clsid (created on first request), asked
// for riid. *object is null unless this succeeds.
[[nodiscard]] HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** object) noexcept;

// [any thread] Runs every row's registry script, in order. Registering stops
// at the first failure; unregistering runs every script and reports the first
// failure.
[[nodiscard]] HRESULT runObjectMapScripts(com::RegistryScriptMode mode) noexcept;

}  // namespace qlumen::module
