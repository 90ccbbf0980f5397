// One move-only owner per release call. put() releases what is held before
// handing out the address, so an out parameter never leaks a handle.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <objbase.h>

#include <utility>

namespace qlumen::com {

// Traits: `Handle`, `invalid()` and `close(Handle)`.
template <class Traits>
class UniqueResource {
public:
    using Handle = typename Traits::Handle;

    UniqueResource() noexcept = default;
    explicit UniqueResource(Handle handle) noexcept : handle_(handle) {}
    UniqueResource(UniqueResource&& other) noexcept : handle_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { reset(); }

    [[nodiscard]] Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != Traits::invalid(); }

    [[nodiscard]] Handle* put() noexcept {
        reset();
        return &handle_;
    }
    // Gives up ownership without closing.
    [[nodiscard]] Handle release() noexcept { return std::exchange(handle_, Traits::invalid()); }
    void reset(Handle handle = Traits::invalid()) noexcept {
        const Handle old = std::exchange(handle_, handle);
        if (old != Traits::invalid()) {
            Traits::close(old);
        }
    }

private:
    Handle handle_ = Traits::invalid();
};

namespace detail {

struct RegKeyTraits {
    using Handle = HKEY;
    static constexpr HKEY invalid() noexcept { return nullptr; }
    static void close(HKEY key) noexcept { RegCloseKey(key); }
};

struct BstrTraits {
    using Handle = BSTR;
    static constexpr BSTR invalid() noexcept { return nullptr; }
    static void close(BSTR text) noexcept { SysFreeString(text); }
};

template <class T>
struct CoTaskMemTraits {
    using Handle = T*;
    static constexpr T* invalid() noexcept { return nullptr; }
    static void close(T* memory) noexcept { CoTaskMemFree(memory); }
};

struct HModuleTraits {
    using Handle = HMODULE;
    static constexpr HMODULE invalid() noexcept { return nullptr; }
    static void close(HMODULE module) noexcept { FreeLibrary(module); }
};

}  // namespace detail

// An opened registry key; never holds a predefined root key.
using UniqueRegKey = UniqueResource<detail::RegKeyTraits>;
using UniqueBstr = UniqueResource<detail::BstrTraits>;
template <class T>
using UniqueCoTaskMem = UniqueResource<detail::CoTaskMemTraits<T>>;
// A module loaded by LoadLibrary.
using UniqueHModule = UniqueResource<detail::HModuleTraits>;

}  // namespace qlumen::com
