// Shows a plug-in's property page the way a media player's settings dialog
// does: a top-level window of the host's own, a page site, and the page
// driven through IPropertyPage (site, objects, page info, activate, show;
// deactivate and release when closing).
#pragma once

#include <windows.h>
#include <ocidl.h>

#include "com/ComPtr.h"
#include "win32/Window.h"

namespace qlumen::host {

class PageHost final : private win32::Window {
public:
    PageHost() noexcept = default;
    ~PageHost() override;

    // [ui thread] Creates the page of class pageClass for object, a host
    // window at the screen point origin sized to the page, and activates the
    // page in it. On failure names the call that failed.
    [[nodiscard]] HRESULT open(REFCLSID pageClass, IUnknown* object, POINT origin, const char*& failedCall) noexcept;
    // [ui thread] Deactivates and releases the page (it stores its settings
    // as its window goes) and destroys the host window.
    void close() noexcept;

    [[nodiscard]] HWND window() const noexcept { return handle(); }
    // The page's own window, the host window's first child.
    [[nodiscard]] HWND pageWindow() const noexcept;

private:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept override;

    com::ComPtr<IPropertyPage> page_;
    bool active_ = false;
};

}  // namespace qlumen::host
