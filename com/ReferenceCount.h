// The reference count of this module's and the host tools' COM objects:
// interlocked, starting where the object's creation form says.
#pragma once

#include <windows.h>

namespace qlumen::com {

class ReferenceCount {
public:
    explicit ReferenceCount(LONG initial) noexcept : count_(initial) {}
    ReferenceCount(const ReferenceCount&) = delete;
    ReferenceCount& operator=(const ReferenceCount&) = delete;

    // [any thread] The count after the change; the caller deletes its
    // object when release() answers 0.
    ULONG add() noexcept { return static_cast<ULONG>(InterlockedIncrement(&count_)); }
    [[nodiscard]] ULONG release() noexcept { return static_cast<ULONG>(InterlockedDecrement(&count_)); }

    // Teardown may take and drop references to the object; a count far from
    // zero keeps them from reaching zero a second time.
    void holdForTeardown() noexcept { InterlockedExchange(&count_, LONG_MAX / 2); }

private:
    LONG volatile count_;
};

}  // namespace qlumen::com
