// One move-only owner per release call: UniqueResource<HKEY, &RegCloseKey>.
// put() releases what is held before handing out the address, so an out
// parameter never leaks a handle.
#pragma once

#include <utility>

namespace qlumen::win32 {

// Handle: a pointer-like handle type whose empty value is null. Release: the
// function that frees one (its result, if any, is not needed: nothing can be
// done about a failed release).
template <class Handle, auto Release>
class UniqueResource {
public:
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
    explicit operator bool() const noexcept { return handle_ != nullptr; }

    [[nodiscard]] Handle* put() noexcept {
        reset();
        return &handle_;
    }
    // Gives up ownership without closing.
    [[nodiscard]] Handle release() noexcept { return std::exchange(handle_, nullptr); }
    void reset(Handle handle = nullptr) noexcept {
        const Handle old = std::exchange(handle_, handle);
        if (old != nullptr) {
            (void)Release(old);
        }
    }

private:
    Handle handle_ = nullptr;
};

}  // namespace qlumen::win32
