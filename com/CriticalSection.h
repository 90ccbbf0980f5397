// A Win32 critical section owned for its lifetime, and a scoped holder.
#pragma once

#include <windows.h>

namespace qlumen::com {

// The owning thread may enter again without blocking, but each enter needs its own leave.
class CriticalSection {
public:
    CriticalSection() noexcept { InitializeCriticalSection(&section_); }
    ~CriticalSection() { DeleteCriticalSection(&section_); }
    // An initialised CRITICAL_SECTION must not be copied or moved, so the wrapper stays at one
    // address.
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() noexcept { EnterCriticalSection(&section_); }
    void leave() noexcept { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

class CriticalSectionGuard {
public:
    // Blocks until the section is free.
    explicit CriticalSectionGuard(CriticalSection& section) noexcept : section_(section) { section_.enter(); }
    ~CriticalSectionGuard() { section_.leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    // A reference, so the section must outlive the guard.
    CriticalSection& section_;
};

}  // namespace qlumen::com
