/*
 * Implements the host window that the button tests use as a parent. Construction registers a plain
 * window class, creates the popup and then replaces its procedure, after which each WM_COMMAND is
 * appended to the public commands list and goes no further.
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

}  // namespace

HostWindow::HostWindow(int x, int y, int width, int height) noexcept {
    registerHostClass();
    window_ = CreateWindowExA(0, kHostClassName, "host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width,
                              height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // The object pointer is stored before the procedure is swapped, so the new procedure finds its
    // host from its first message on. Messages sent during creation still go to DefWindowProcA.
    // The window keeps this raw address, so the object must stay where it is, which the deleted
    // copy operations ensure.
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostWindow::procedure));
    pumpFor(50);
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
