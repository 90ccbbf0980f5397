// IUnknown for small COM objects that implement one interface and count
// their own references. Derived is made with one reference
// (new (std::nothrow) Derived(...)) and deletes itself on the last Release;
// its destructor may be private if it befriends this base.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "com/ReferenceCount.h"

namespace qlumen::com {

template <class Derived, class Interface, const IID& interfaceId>
class SingleInterfaceObject : public Interface {
public:
    // [any thread]
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, interfaceId)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // [any thread]
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return references_.add(); }
    // [any thread]
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = references_.release();
        if (left == 0) {
            delete static_cast<Derived*>(this);
        }
        return left;
    }

protected:
    SingleInterfaceObject() noexcept = default;
    ~SingleInterfaceObject() = default;
    SingleInterfaceObject(const SingleInterfaceObject&) = delete;
    SingleInterfaceObject& operator=(const SingleInterfaceObject&) = delete;

private:
    ReferenceCount references_{1};
};

}  // namespace qlumen::com
