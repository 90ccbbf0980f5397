// The module's lock count: living objects, LockServer locks and outside
// references to cached class factories. DllCanUnloadNow answers from it.
#pragma once

#include <windows.h>

namespace qlumen::com {

// [any thread]
void lockModule() noexcept;
// [any thread]
void unlockModule() noexcept;
// [any thread] The current count; 0 means the module may be unloaded.
[[nodiscard]] LONG moduleLockCount() noexcept;

}  // namespace qlumen::com
