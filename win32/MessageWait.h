// Waiting on a kernel object from a thread that owns windows.
//
// A thread that owns windows must keep answering messages that other
// threads send it while it waits: creating or destroying a child of one of
// its windows on another thread, or a cross-thread SendMessage to one of
// its controls, blocks the other thread until this one answers. A plain
// WaitForSingleObject there deadlocks. These waits dispatch sent messages
// only; posted messages stay queued for the thread's own loop.
#pragma once

#include <windows.h>

namespace qlumen::win32 {

// [any thread] Waits until one of the handles (at most
// MAXIMUM_WAIT_OBJECTS - 1) is signalled or timeoutMs passes, answering sent
// messages meanwhile. The index of the signalled handle, or -1 on timeout
// or failure.
[[nodiscard]] int waitAnyDispatchingSent(const HANDLE* handles, DWORD count, DWORD timeoutMs = INFINITE) noexcept;

// [any thread] The same for one handle: true once it is signalled.
[[nodiscard]] inline bool waitDispatchingSent(HANDLE handle, DWORD timeoutMs = INFINITE) noexcept {
    return waitAnyDispatchingSent(&handle, 1, timeoutMs) == 0;
}

}  // namespace qlumen::win32
