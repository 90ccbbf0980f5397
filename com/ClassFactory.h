// A class object that creates instances through a creator function and that
// a module caches until it unloads. The cache's own reference does not keep
// the module loaded; every further reference does (as a module lock), so
// DllCanUnloadNow says S_FALSE while anyone else holds the factory.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "com/ReferenceCount.h"

namespace qlumen::com {

// Creation form of a class: alone (outer null) or aggregated in outer.
using CreateInstanceFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** object) noexcept;

class CachedClassFactory final : public IClassFactory {
public:
    // [any thread] *factory receives the cache's reference, which is no
    // module lock.
    [[nodiscard]] static HRESULT create(CreateInstanceFunction createInstance, CachedClassFactory** factory) noexcept;

    // [any thread]
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    // [any thread]
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    // [any thread]
    ULONG STDMETHODCALLTYPE Release() noexcept override;

    // [any thread] An outer object may ask for IUnknown only.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept override;
    // [any thread]
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override;

private:
    explicit CachedClassFactory(CreateInstanceFunction createInstance) noexcept : createInstance_(createInstance) {}
    ~CachedClassFactory() = default;

    const CreateInstanceFunction createInstance_;
    ReferenceCount references_{1};
};

}  // namespace qlumen::com
