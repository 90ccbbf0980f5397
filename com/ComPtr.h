// A counted COM interface pointer. Holds one reference while it is non-null;
// put() releases what it holds before handing out its address, so an out
// parameter never leaks the previous reference.
#pragma once

#include <unknwn.h>

#include <cstddef>
#include <utility>

namespace qlumen::com {

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}

    // Takes a reference of its own; the caller keeps theirs.
    explicit ComPtr(T* pointer) noexcept : pointer_(pointer) { addRef(); }

    ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_) { addRef(); }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}

    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr(other).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    ~ComPtr() { reset(); }

    [[nodiscard]] T* get() const noexcept { return pointer_; }
    T* operator->() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    // Address for an out parameter that hands back a new reference.
    [[nodiscard]] T** put() noexcept {
        reset();
        return &pointer_;
    }
    [[nodiscard]] void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

    // Adopts a reference the caller already owns (no AddRef).
    void attach(T* pointer) noexcept {
        reset();
        pointer_ = pointer;
    }
    // Hands the held reference to the caller (no Release).
    [[nodiscard]] T* detach() noexcept { return std::exchange(pointer_, nullptr); }

    void reset() noexcept {
        if (T* old = std::exchange(pointer_, nullptr)) {
            old->Release();
        }
    }

    void swap(ComPtr& other) noexcept { std::swap(pointer_, other.pointer_); }

    template <class U>
    [[nodiscard]] HRESULT queryTo(ComPtr<U>& out) const noexcept {
        if (pointer_ == nullptr) {
            out.reset();
            return E_POINTER;
        }
        return pointer_->QueryInterface(__uuidof(U), out.putVoid());
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.pointer_ == b.pointer_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.pointer_ == nullptr; }

private:
    void addRef() const noexcept {
        if (pointer_ != nullptr) {
            pointer_->AddRef();
        }
    }

    T* pointer_ = nullptr;
};

}  // namespace qlumen::com
