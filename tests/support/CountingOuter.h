// A controlling outer object for aggregation tests: it counts its references
// and queries and, as an aggregator does, forwards the queries it does not
// answer to the inner object.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace qlumen::testing {

class CountingOuter final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        ++queries;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (inner == nullptr) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return inner->QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

    IUnknown* inner = nullptr;
    LONG references = 1;
    int queries = 0;
};

}  // namespace qlumen::testing
