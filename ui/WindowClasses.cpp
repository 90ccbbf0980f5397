/*
 * Builds one class record per window kind and registers it under the module instance, with one
 * shared window procedure. The procedure's address also tells a current class from a stale one,
 * which registerFresh removes before registering.
 */
#include "ui/WindowClasses.h"

#include "ui/SkinnedButton.h"
#include "win32/Window.h"

namespace qlumen::ui {
namespace {

WNDCLASSEXA classFor(HINSTANCE instance, const char* name, UINT style, HBRUSH background) noexcept {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = style;
    windowClass.lpfnWndProc = &win32::Window::procedure;
    windowClass.cbWndExtra = sizeof(void*);
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    return windowClass;
}

[[nodiscard]] bool registerFresh(const WNDCLASSEXA& windowClass) noexcept {
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    // A name can be registered once per instance, so a class with another procedure has to go
    // first; its windows would call an address that is no longer ours. A class with our procedure
    // is left alone.
    if (GetClassInfoExA(windowClass.hInstance, windowClass.lpszClassName, &existing) &&
        existing.lpfnWndProc != windowClass.lpfnWndProc) {
        // Fails while windows of the class exist; then the old one stays.
        UnregisterClassA(windowClass.lpszClassName, windowClass.hInstance);
    }
    return win32::registerClassOnce(windowClass);
}

}  // namespace

bool registerUiWindowClasses(HINSTANCE instance) noexcept {
    auto* darkGrey = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    // Each result is stored before the three are combined, so one failure doesn't keep the other
    // classes from being registered.
    const bool frame = registerFresh(classFor(instance, kFrameClassName, CS_OWNDC | CS_BYTEALIGNCLIENT, darkGrey));
    const bool client = registerFresh(classFor(instance, kClientClassName, CS_OWNDC | CS_BYTEALIGNCLIENT, darkGrey));
    const bool button = registerFresh(classFor(instance, kButtonClassName, 0, nullptr));
    return frame && client && button;
}

void unregisterUiWindowClasses(HINSTANCE instance) noexcept {
    UnregisterClassA(kButtonClassName, instance);
    UnregisterClassA(kClientClassName, instance);
    UnregisterClassA(kFrameClassName, instance);
}

}  // namespace qlumen::ui
