/*
 * Hands out instances through a stored creator function and ties the module lock to the factory's
 * reference count. The count starts at 1 for the cache; the step from 1 to 2 takes one module lock
 * and the step back to 1 drops it, however many clients hold the factory in between.
 */
#include "com/ClassFactory.h"

#include <new>

#include "com/ModuleLock.h"

namespace qlumen::com {

HRESULT CachedClassFactory::create(CreateInstanceFunction createInstance, CachedClassFactory** factory) noexcept {
    if (factory == nullptr) {
        return E_POINTER;
    }
    *factory = new (std::nothrow) CachedClassFactory(createInstance);
    return *factory == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT CachedClassFactory::QueryInterface(REFIID riid, void** object) noexcept {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CachedClassFactory::AddRef() noexcept {
    const ULONG count = references_.add();
    // The first reference beyond the cache's own.
    if (count == 2) {
        lockModule();
    }
    return count;
}

ULONG CachedClassFactory::Release() noexcept {
    const ULONG count = references_.release();
    if (count == 1) {
        unlockModule();
    } else if (count == 0) {
        // No unlock here: the release that brought the count down to 1 already gave the lock back.
        delete this;
    }
    return count;
}

HRESULT CachedClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // An aggregating outer object must receive the inner IUnknown, so any other interface is
    // refused before the creator runs.
    if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) {
        return CLASS_E_NOAGGREGATION;
    }
    return createInstance_(outer, riid, object);
}

// These locks are separate from the reference count, so each TRUE needs a matching FALSE.
HRESULT CachedClassFactory::LockServer(BOOL lock) noexcept {
    if (lock) {
        lockModule();
    } else {
        unlockModule();
    }
    return S_OK;
}

}  // namespace qlumen::com
