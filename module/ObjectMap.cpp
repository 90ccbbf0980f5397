/*
 * Serves the module's classes from one table of rows. getClassObject finds a row by class
 * identifier and asks its cached factory for the interface, while runObjectMapScripts walks the
 * same rows to register or unregister. initialiseModule has to come before the scripts, which are
 * loaded through the instance handle it stores. Factories sit in an array parallel to the rows
 * until terminateModule releases them.
 */
#include "module/ObjectMap.h"

#include <atomic>
#include <iterator>

#include "com/CriticalSection.h"
#include "com/Result.h"
#include "plugin/Identifiers.h"
#include "plugin/KestrelPlugin.h"
#include "resources/ResourceIds.h"
#include "ui/KestrelPropertyPage.h"

namespace qlumen::module {
namespace {

// A factory is matched to its row by position, and the array's size follows from this table.
constexpr ObjectMapRow rows[] = {
    {CLSID_KestrelPlugin, IDR_KESTREL_PLUGIN, &createKestrelPlugin},
    {CLSID_KestrelPropertyPage, IDR_KESTREL_PROPERTY_PAGE, &ui::createKestrelPropertyPage},
};
constexpr std::size_t rowCount = std::size(rows);

HINSTANCE instance = nullptr;

// Each row's factory, created on first request and kept until detach.
// Read without the lock first; created only under it.
std::atomic<com::CachedClassFactory*> factories[rowCount] = {};

// Guards the creation of the factories.
com::CriticalSection objectMapLock;

// The array keeps ownership: no reference is added for the caller, which must not release the
// pointer it gets.
[[nodiscard]] HRESULT cachedFactory(std::size_t row, com::CachedClassFactory** factory) noexcept {
    *factory = factories[row].load(std::memory_order_acquire);
    if (*factory != nullptr) {
        return S_OK;
    }
    const com::CriticalSectionGuard guard(objectMapLock);
    // Tested again: another thread may have created it meanwhile.
    *factory = factories[row].load(std::memory_order_acquire);
    HRESULT result = S_OK;
    if (*factory == nullptr) {
        result = com::CachedClassFactory::create(rows[row].createInstance, factory);
        if (SUCCEEDED(result)) {
            // The release store pairs with the acquire load made without the lock, so a thread
            // that sees the pointer also sees the finished factory. After a failed creation the
            // slot stays null and the next request tries again.
            factories[row].store(*factory, std::memory_order_release);
        }
    }
    return result;
}

}  // namespace

std::span<const ObjectMapRow> objectMap() noexcept {
    return rows;
}

void initialiseModule(HINSTANCE moduleInstance) noexcept {
    instance = moduleInstance;
}

void terminateModule() noexcept {
    for (auto& factory : factories) {
        // The exchange empties the slot as it takes the pointer, so a repeated call finds null and
        // releases nothing twice.
        if (com::CachedClassFactory* cached = factory.exchange(nullptr)) {
            cached->Release();
        }
    }
}

HINSTANCE moduleInstance() noexcept {
    return instance;
}

HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** object) noexcept {
    QL_RETURN_HR_IF_NULL(E_POINTER, object);
    *object = nullptr;
    for (std::size_t row = 0; row < rowCount; ++row) {
        if (IsEqualCLSID(clsid, rows[row].clsid)) {
            com::CachedClassFactory* factory = nullptr;
            QL_RETURN_IF_FAILED(cachedFactory(row, &factory));
            // The client's reference comes from QueryInterface, apart from the one the cache
            // holds.
            return factory->QueryInterface(riid, object);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT runObjectMapScripts(com::RegistryScriptMode mode) noexcept {
    HRESULT firstFailure = S_OK;
    for (const ObjectMapRow& row : rows) {
        const HRESULT result = com::runRegistryScriptResource(instance, row.registryScript, mode);
        if (FAILED(result)) {
            // Scripts of earlier rows that have already run are not undone here.
            if (mode == com::RegistryScriptMode::registering) {
                return result;
            }
            // Unregistering removes as much as it can.
            if (SUCCEEDED(firstFailure)) {
                firstFailure = result;
            }
        }
    }
    return firstFailure;
}

}  // namespace qlumen::module
