#include "win32/MessageWait.h"

namespace qlumen::win32 {

int waitAnyDispatchingSent(const HANDLE* handles, DWORD count, DWORD timeoutMs) noexcept {
    if (handles == nullptr || count == 0 || count >= MAXIMUM_WAIT_OBJECTS) {
        return -1;
    }
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        DWORD remaining = INFINITE;
        if (timeoutMs != INFINITE) {
            const ULONGLONG elapsed = GetTickCount64() - start;
            remaining = elapsed >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - elapsed);
        }
        // MWMO_INPUTAVAILABLE: a message that arrived before the wait and was
        // already seen (by a GetQueueStatus, say) still wakes it.
        const DWORD result =
            MsgWaitForMultipleObjectsEx(count, handles, remaining, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
        if (result < WAIT_OBJECT_0 + count) {
            return static_cast<int>(result - WAIT_OBJECT_0);
        }
        if (result != WAIT_OBJECT_0 + count) {
            return -1;  // timeout or failure
        }
        // Peeking answers every pending sent message; with this filter it
        // should remove no posted one, but one that comes back anyway is
        // handed on rather than lost.
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_SENDMESSAGE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                break;
            }
            DispatchMessageA(&message);
        }
    }
}

}  // namespace qlumen::win32
