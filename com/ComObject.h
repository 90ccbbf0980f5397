// Object root and creation forms for this module's COM classes.
//
// A class T served by these forms derives from ComObjectRoot and from its COM
// interfaces, and leaves QueryInterface/AddRef/Release to the forms. It
// provides, publicly:
//   void* interfaceFor(REFIID riid) noexcept;  // each supported interface,
//                                             // IID_IUnknown as its identity,
//                                             // nullptr for anything else
//   HRESULT finalConstruct() noexcept;        // bring-up after construction
//   void finalRelease() noexcept;             // teardown after the last
//                                             // Release or a failed bring-up
// and a noexcept default constructor. ComObjectRoot has empty defaults for
// finalConstruct and finalRelease.
//
// createComObject<T>(outer, riid, object) makes either a plain object, which
// counts its own references, or, with a controlling outer object, an
// aggregated one whose interfaces delegate IUnknown to the outer object and
// which hands the outer object its non-delegating IUnknown.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <concepts>
#include <new>
#include <type_traits>

#include "com/CriticalSection.h"
#include "com/ModuleLock.h"
#include "com/ReferenceCount.h"

namespace qlumen::com {

class ComObjectRoot {
public:
    ComObjectRoot(const ComObjectRoot&) = delete;
    ComObjectRoot& operator=(const ComObjectRoot&) = delete;

    // The object's own lock, for whatever the class needs to serialise.
    [[nodiscard]] CriticalSection& objectLock() noexcept { return objectLock_; }

    [[nodiscard]] HRESULT finalConstruct() noexcept { return S_OK; }
    void finalRelease() noexcept {}

protected:
    // Every living object keeps the module loaded.
    ComObjectRoot() noexcept { lockModule(); }
    ~ComObjectRoot() { unlockModule(); }

private:
    CriticalSection objectLock_;
};

template <class T>
concept ComClass = std::derived_from<T, ComObjectRoot> && requires(T& object, REFIID riid) {
    { object.interfaceFor(riid) }
    noexcept->std::same_as<void*>;
    { object.finalConstruct() }
    noexcept->std::same_as<HRESULT>;
    { object.finalRelease() }
    noexcept;
};

namespace detail {

// Every COM interface pointer starts with the IUnknown part of its vtable.
inline IUnknown* asUnknown(void* interfacePointer) noexcept {
    return static_cast<IUnknown*>(interfacePointer);
}

// A plain object: T with its own reference count.
template <ComClass T>
class ComObject final : public T {
public:
    ComObject() noexcept = default;

    // [any thread]
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) {
            return E_POINTER;
        }
        void* found = this->interfaceFor(riid);
        *object = found;
        if (found == nullptr) {
            return E_NOINTERFACE;
        }
        asUnknown(found)->AddRef();
        return S_OK;
    }
    // [any thread]
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return references_.add(); }
    // [any thread]
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = references_.release();
        if (left == 0) {
            destroy();
        }
        return left;
    }

    [[nodiscard]] HRESULT queryNonDelegating(REFIID riid, void** object) noexcept {
        return QueryInterface(riid, object);
    }

    // Creation only: counts without the virtual call and never destroys.
    void holdForConstruction() noexcept { references_.add(); }
    void endConstructionHold() noexcept { (void)references_.release(); }

    void destroy() noexcept {
        references_.holdForTeardown();
        this->finalRelease();
        delete this;
    }

private:
    ReferenceCount references_{0};
};

// An aggregated object: T's interfaces delegate to the controlling outer
// object; the inner, non-delegating IUnknown owns the reference count and is
// what the outer object holds.
template <ComClass T>
class ComAggregatedObject final : public T {
public:
    explicit ComAggregatedObject(IUnknown* outer) noexcept : inner_(*this), outer_(outer) {}

    // [any thread]
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        return outer_->QueryInterface(riid, object);
    }
    // [any thread]
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return outer_->AddRef(); }
    // [any thread]
    ULONG STDMETHODCALLTYPE Release() noexcept override { return outer_->Release(); }

    [[nodiscard]] HRESULT queryNonDelegating(REFIID riid, void** object) noexcept {
        return inner_.QueryInterface(riid, object);
    }

    void holdForConstruction() noexcept { inner_.references.add(); }
    void endConstructionHold() noexcept { (void)inner_.references.release(); }

    void destroy() noexcept {
        inner_.references.holdForTeardown();
        this->finalRelease();
        delete this;
    }

private:
    struct InnerUnknown final : IUnknown {
        explicit InnerUnknown(ComAggregatedObject& owner) noexcept : owner(owner) {}

        // [any thread] Answers the object's own interfaces; the reference
        // taken on them goes to the outer object, as their IUnknown delegates.
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
            if (object == nullptr) {
                return E_POINTER;
            }
            if (IsEqualIID(riid, IID_IUnknown)) {
                *object = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            void* found = owner.interfaceFor(riid);
            *object = found;
            if (found == nullptr) {
                return E_NOINTERFACE;
            }
            asUnknown(found)->AddRef();
            return S_OK;
        }
        ULONG STDMETHODCALLTYPE AddRef() noexcept override { return references.add(); }
        ULONG STDMETHODCALLTYPE Release() noexcept override {
            const ULONG left = references.release();
            if (left == 0) {
                owner.destroy();
            }
            return left;
        }

        ComAggregatedObject& owner;
        ReferenceCount references{0};
    };

    InnerUnknown inner_;
    // Not counted: the outer object owns us, so counting it would be a cycle.
    IUnknown* const outer_;
};

// Runs bring-up under one extra reference, so that bring-up can hand the
// object around without destroying it, then answers riid through the
// object's own (non-delegating) QueryInterface. On any failure the object is
// torn down at once.
template <class Object>
[[nodiscard]] HRESULT constructAndQuery(Object* created, REFIID riid, void** object) noexcept {
    created->holdForConstruction();
    const HRESULT constructed = created->finalConstruct();
    created->endConstructionHold();
    if (FAILED(constructed)) {
        created->destroy();
        return constructed;
    }
    const HRESULT queried = created->queryNonDelegating(riid, object);
    if (FAILED(queried)) {
        *object = nullptr;
        created->destroy();
    }
    return queried;
}

}  // namespace detail

// [any thread] Creates a T, alone (outer null) or aggregated in outer, and
// answers riid. Aggregation gives only the non-delegating IUnknown.
template <ComClass T>
[[nodiscard]] HRESULT createComObject(IUnknown* outer, REFIID riid, void** object) noexcept {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (outer == nullptr) {
        auto* created = new (std::nothrow) detail::ComObject<T>();
        if (created == nullptr) {
            return E_OUTOFMEMORY;
        }
        return detail::constructAndQuery(created, riid, object);
    }
    if (!IsEqualIID(riid, IID_IUnknown)) {
        return CLASS_E_NOAGGREGATION;
    }
    auto* created = new (std::nothrow) detail::ComAggregatedObject<T>(outer);
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    return detail::constructAndQuery(created, riid, object);
}

}  // namespace qlumen::com
