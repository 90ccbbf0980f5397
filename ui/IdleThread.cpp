#include "ui/IdleThread.h"

#include <array>
#include <mutex>
#include <utility>

#include "win32/Handles.h"
#include "win32/MessageWait.h"

namespace qlumen::ui {
namespace {

struct IdleTable {
    // Held for each whole walk and for every change of the slots.
    std::mutex lock;
    std::array<AEffect*, kIdleSlotCount> slots{};
    int openFrames = 0;
    win32::UniqueHandle thread;
    DWORD threadId = 0;
    unsigned long long ticks = 0;
};

IdleTable& table() noexcept {
    static IdleTable instance;
    return instance;
}

// [idle thread] One tick: every effect in the table gets its idle call.
void idleAll() noexcept {
    IdleTable& idle = table();
    const std::lock_guard guard(idle.lock);
    ++idle.ticks;
    for (AEffect* effect : idle.slots) {
        if (effect != nullptr && effect->dispatcher != nullptr) {
            effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        }
    }
}

// [idle thread] Runs until WM_QUIT arrives.
DWORD WINAPI idleThreadMain(void* startedEvent) {
    MSG message;
    // The queue exists from here on, so the quit can be posted once the
    // starter has seen the event.
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(static_cast<HANDLE>(startedEvent));
    const UINT_PTR timer = SetTimer(nullptr, 0, kIdlePeriodMs, nullptr);
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == nullptr) {
            if (message.wParam == timer) {
                idleAll();
            }
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    KillTimer(nullptr, timer);
    return 0;
}

// [ui thread] Under the table lock.
void startIdleThread(IdleTable& idle) noexcept {
    const win32::UniqueHandle started(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!started) {
        return;
    }
    DWORD id = 0;
    win32::UniqueHandle thread(CreateThread(nullptr, 0, idleThreadMain, started.get(), 0, &id));
    if (!thread) {
        return;
    }
    // The thread sets the event before it touches the lock, so waiting here
    // under the lock is safe; it either starts or dies trying.
    const HANDLE handles[] = {started.get(), thread.get()};
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
        return;
    }
    idle.thread = std::move(thread);
    idle.threadId = id;
}

}  // namespace

int acquireIdleSlot(AEffect* effect) noexcept {
    IdleTable& idle = table();
    const std::lock_guard guard(idle.lock);
    ++idle.openFrames;
    int slot = kNoIdleSlot;
    if (effect != nullptr) {
        for (int index = 0; index < kIdleSlotCount; ++index) {
            if (idle.slots[index] == nullptr) {
                idle.slots[index] = effect;
                slot = index;
                break;
            }
        }
    }
    // Normally at the first open frame; a start that failed is tried again
    // by the next frame.
    if (!idle.thread) {
        startIdleThread(idle);
    }
    return slot;
}

void releaseIdleSlot(int slot) noexcept {
    IdleTable& idle = table();
    win32::UniqueHandle ending;
    DWORD endingId = 0;
    {
        // Waits for a walk under way to finish.
        const std::lock_guard guard(idle.lock);
        if (slot >= 0 && slot < kIdleSlotCount) {
            idle.slots[slot] = nullptr;
        }
        if (idle.openFrames > 0) {
            --idle.openFrames;
        }
        if (idle.openFrames == 0 && idle.thread) {
            ending = std::move(idle.thread);
            endingId = std::exchange(idle.threadId, 0);
        }
    }
    if (ending) {
        // Outside the lock: the thread may be waiting for it to serve a
        // last tick before it sees the quit.
        if (PostThreadMessageA(endingId, WM_QUIT, 0, 0)) {
            (void)win32::waitDispatchingSent(ending.get());
        }
    }
}

IdleStatus idleStatus() noexcept {
    IdleTable& idle = table();
    const std::lock_guard guard(idle.lock);
    IdleStatus status;
    status.openFrames = idle.openFrames;
    for (AEffect* effect : idle.slots) {
        status.usedSlots += effect != nullptr ? 1 : 0;
    }
    status.threadId = idle.threadId;
    status.ticks = idle.ticks;
    return status;
}

}  // namespace qlumen::ui
