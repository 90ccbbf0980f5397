/*
 * Drives and inspects real windows for the UI tests. The waiting side rests on pumpUntil: pumpFor
 * and runWhileDispatching are built on it, and clickWhileDispatching uses both, sending the click
 * from a second thread while the caller dispatches. Mouse events pass through sendMouse, whereas
 * keys sent alone go straight to SendInput. The window counters hand the address of a local int
 * through LPARAM to their enumeration callbacks.
 */
#include "tests/support/WindowsUi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <tlhelp32.h>

#include "tools/host/MouseInput.h"
#include "win32/GdiObjects.h"
#include "win32/Handles.h"

namespace qlumen::test {
namespace {

// One batch: heldKey down (when not 0), then the mouse event.
void sendMouse(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0, WORD heldKey = 0) {
    INPUT inputs[2]{};
    UINT count = 0;
    if (heldKey != 0) {
        inputs[count].type = INPUT_KEYBOARD;
        inputs[count].ki.wVk = heldKey;
        ++count;
    }
    // Takes the next free slot: index 0 without a key, index 1 after one. The key is only pressed
    // here, so the caller has to release it with holdKey(key, false).
    INPUT& mouse = inputs[count++];
    mouse.type = INPUT_MOUSE;
    mouse.mi.dx = dx;
    mouse.mi.dy = dy;
    mouse.mi.mouseData = data;
    mouse.mi.dwFlags = flags;
    SendInput(count, inputs, sizeof(INPUT));
}

}  // namespace

// --- Pumping ----------------------------------------------------------------

bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32
        // ms. The last done() call catches a condition met during the final dispatch or wait.
        if (GetTickCount() - start >= timeoutMs) {
            return done();
        }
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // Wakes for new input, but after about 10 ms at the latest, because a condition changed by
        // another thread, such as the finished flag, posts no message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

void pumpFor(DWORD ms) {
    const DWORD start = GetTickCount();
    pumpUntil([&] { return GetTickCount() - start >= ms; }, ms + 1000);
}

bool runWhileDispatching(const std::function<void()>& script, DWORD timeoutMs) {
    std::atomic<bool> finished{false};
    std::thread runner([&] {
        script();
        finished = true;
    });
    const bool done = pumpUntil([&] { return finished.load(); }, timeoutMs);
    // Joined even after a timeout, since the thread uses references to this frame. This wait does
    // not dispatch, so a script must be able to end by itself.
    runner.join();
    return done;
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        Sleep(5);
    }
    return true;
}

// --- Input -------------------------------------------------------------------

void moveToScreen(POINT screen, WORD heldKey) {
    const POINT absolute = host::absoluteMousePosition(screen);
    sendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, absolute.x, absolute.y, 0, heldKey);
}

void pressLeft() {
    sendMouse(MOUSEEVENTF_LEFTDOWN);
}

void releaseLeft() {
    sendMouse(MOUSEEVENTF_LEFTUP);
}

void wheelNotches(int notches, WORD heldKey) {
    // Scrolling towards the user gives a negative product, carried as its unsigned bit pattern: -1
    // notch is -120, sent as 0xFFFFFF88.
    sendMouse(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(notches * WHEEL_DELTA), heldKey);
}

void holdKey(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

void tapKey(WORD key) {
    INPUT inputs[2]{};
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

void clickWhileDispatching(POINT screen, DWORD settleMs) {
    // A pause between the events, so the window takes each as a message of
    // its own.
    runWhileDispatching(
        [&] {
            moveToScreen(screen);
            Sleep(30);
            pressLeft();
            Sleep(30);
            releaseLeft();
        },
        5000);
    pumpFor(settleMs);
}

POINT centreOf(HWND window) {
    RECT bounds{};
    GetWindowRect(window, &bounds);
    return {(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
}

// --- Pixels ------------------------------------------------------------------

Pixels capture(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    const win32::WindowDc context(window);
    return host::readPixels(context.get(), 0, 0, client.right, client.bottom);
}

Pixels captureScreen(const RECT& area) {
    return host::readScreen(area);
}

Pixels pixelsOf(HBITMAP bitmap) {
    BITMAP header{};
    GetObjectA(bitmap, sizeof header, &header);
    const win32::WindowDc screen(nullptr);
    win32::UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
    // Declared after the memory context, so it is destroyed before it. GDI allows a bitmap in one
    // context at a time, so the caller's must not be selected elsewhere.
    const win32::SelectedObject selected(memory.get(), bitmap);
    return host::readPixels(memory.get(), 0, 0, header.bmWidth, header.bmHeight);
}

int differingPixels(const Pixels& a, const Pixels& b, int width, int height) {
    int count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Tested first so that at() is not called outside either picture. An 8x10 picture
            // compared over a 10x10 region counts at least 20.
            const bool inside = x < a.width && y < a.height && x < b.width && y < b.height;
            if (!inside || a.at(x, y) != b.at(x, y)) {
                ++count;
            }
        }
    }
    return count;
}

// --- Leak checks -------------------------------------------------------------

namespace {

BOOL CALLBACK countOne(HWND, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

BOOL CALLBACK countProcessTopLevel(HWND window, LPARAM count) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) {
        ++*reinterpret_cast<int*>(count);
        // EnumChildWindows also visits the children of children, so countOne need not recurse.
        EnumChildWindows(window, countOne, count);
    }
    return TRUE;
}

}  // namespace

int countProcessWindows() {
    int count = 0;
    EnumWindows(countProcessTopLevel, reinterpret_cast<LPARAM>(&count));
    return count;
}

int countThreadWindows(DWORD threadId) {
    int count = 0;
    EnumThreadWindows(threadId, countOne, reinterpret_cast<LPARAM>(&count));
    return count;
}

int countProcessThreads() {
    const win32::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    // The snapshot call reports failure as INVALID_HANDLE_VALUE, which is not null, so both are
    // tested.
    if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) {
        return -1;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        // A thread snapshot covers the whole system whatever process id is given, hence the filter
        // by owner.
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    }
    return count;
}

}  // namespace qlumen::test
