#include "com/ModuleLock.h"

namespace qlumen::com {
namespace {

// Changed only through interlocked operations: objects come and go on any thread.
LONG volatile moduleLocks = 0;

}  // namespace

void lockModule() noexcept {
    InterlockedIncrement(&moduleLocks);
}

void unlockModule() noexcept {
    InterlockedDecrement(&moduleLocks);
}

LONG moduleLockCount() noexcept {
    return InterlockedCompareExchange(&moduleLocks, 0, 0);
}

}  // namespace qlumen::com
