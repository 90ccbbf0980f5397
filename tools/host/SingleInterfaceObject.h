// IUnknown for the host tools' small COM objects that implement one
// interface and count their own references. Derived is made with one
// reference (new (std::nothrow) Derived(...)) and deletes itself on the
// last Release; its destructor may be private if it befriends this base.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace qlumen::host {

template <class Derived, class Interface, const IID& interfaceId>
class SingleInterfaceObject : public Interface {
 public:
  // [any thread]
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == interfaceId) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // [any thread]
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  // [any thread]
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete static_cast<Derived*>(this);
    return static_cast<ULONG>(left);
  }

 protected:
  SingleInterfaceObject() noexcept = default;
  ~SingleInterfaceObject() = default;
  SingleInterfaceObject(const SingleInterfaceObject&) = delete;
  SingleInterfaceObject& operator=(const SingleInterfaceObject&) = delete;

 private:
  LONG references_ = 1;
};

}  // namespace qlumen::host
