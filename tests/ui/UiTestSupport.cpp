/*
 * Waits for windows to finish painting, places the system cursor, clicks with it, and gives tests
 * a popup window that records WM_COMMAND. The waits rest on painted(): pumpUntilPainted repeats it
 * while messages are dispatched, and the HostWindow constructor ends with such a wait. For a
 * click, another thread moves the cursor and works the button while the calling thread goes on
 * dispatching, so the window under the cursor can answer meanwhile.
 */
#include "tests/ui/UiTestSupport.h"

namespace qlumen::ui::test {
namespace {

constexpr char kHostClassName[] = "QlumenTestHost";

void registerHostClass() {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = kHostClassName;
    RegisterClassExA(&windowClass);  // once; later calls fail harmlessly
}

// EnumChildWindows also visits the children of children, so one pass covers the whole tree.
// Returning FALSE ends it at the first window with an update region; if there is none, the
// caller's flag keeps its value.
BOOL CALLBACK notePendingPaint(HWND window, LPARAM context) {
    if (IsWindowVisible(window) && GetUpdateRect(window, nullptr, FALSE)) {
        *reinterpret_cast<bool*>(context) = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool painted(HWND window) {
    if (window == nullptr || !IsWindow(window)) {
        return false;
    }
    // A hidden window gets no WM_PAINT, so waiting for its update region to empty could last until
    // the timeout; it counts as painted.
    bool pending = IsWindowVisible(window) && GetUpdateRect(window, nullptr, FALSE);
    if (!pending) {
        EnumChildWindows(window, &notePendingPaint, reinterpret_cast<LPARAM>(&pending));
    }
    return !pending;
}

bool pumpUntilPainted(HWND window, DWORD timeoutMs) {
    return pumpUntil([window] { return painted(window); }, timeoutMs);
}

bool cursorAt(POINT screen) {
    POINT cursor{};
    return GetCursorPos(&cursor) && cursor.x == screen.x && cursor.y == screen.y;
}

bool moveCursorTo(POINT screen) {
    // Under load a window's thread may take an older pointer event of the
    // display after the move and put the cursor back where it was: the
    // move counts once the cursor still stands there a moment later.
    const ULONGLONG start = GetTickCount64();
    // The limit is checked only between tries, so a try begun just before 5 s still runs out its
    // own wait.
    while (GetTickCount64() - start < 5000) {
        qlumen::test::moveToScreen(screen);
        if (qlumen::test::waitFor([screen] { return cursorAt(screen); }, 1000)) {
            Sleep(30);
            if (cursorAt(screen)) {
                return true;
            }
        }
    }
    return false;
}

void clickWhileDispatching(POINT screen, DWORD settleMs) {
    // A pause between press and release, so the window takes each as a
    // message of its own.
    qlumen::test::runWhileDispatching(
        [&] {
            if (!moveCursorTo(screen)) {
                return;
            }
            qlumen::test::pressLeft();
            Sleep(30);
            qlumen::test::releaseLeft();
        },
        10000);
    if (settleMs > 0) {
        pumpFor(settleMs);
    }
}

HostWindow::HostWindow(int x, int y, int width, int height) noexcept {
    registerHostClass();
    window_ = CreateWindowExA(0, kHostClassName, "host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, height,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // The window starts with DefWindowProcA, so creation messages do not come to procedure. The
    // pointer is stored before the procedure is swapped, so that procedure finds its host from its
    // first message on.
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostWindow::procedure));
    (void)pumpUntilPainted(window_);
}

HostWindow::~HostWindow() {
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
}

LRESULT CALLBACK HostWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    auto* host = reinterpret_cast<HostWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (host != nullptr && message == WM_COMMAND) {
        host->commands.push_back({wParam, lParam});
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace qlumen::ui::test
