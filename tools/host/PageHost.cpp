/*
 * Hosts a COM property page in a popup window of its own. Opening creates the page, gives it a
 * site and the object, asks for its size, builds a window to fit and then activates and shows the
 * page inside it. Closing undoes this in reverse and copes with an open that stopped partway,
 * because it checks the page, the active flag and the window separately.
 */
#include "tools/host/PageHost.h"

#include <new>

#include "com/Result.h"
#include "com/SingleInterfaceObject.h"

namespace qlumen::host {
namespace {

constexpr char kHostClassName[] = "QlumenPageHost";

// The player's side of the page: no container, no accelerators of its own.
class PageSite final : public com::SingleInterfaceObject<PageSite, IPropertyPageSite, IID_IPropertyPageSite> {
public:
    HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) noexcept override {
        if (locale == nullptr) return E_POINTER;
        *locale = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) noexcept override {
        if (container == nullptr) return E_POINTER;
        *container = nullptr;
        return E_NOTIMPL;
    }
    // S_FALSE tells the page that the site did not handle the key, so the page can process it
    // itself.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) noexcept override { return S_FALSE; }
};

}  // namespace

PageHost::~PageHost() {
    close();
}

HRESULT PageHost::open(REFCLSID pageClass, IUnknown* object, POINT origin, const char*& failedCall) noexcept {
    failedCall = "CoCreateInstance (the property page)";
    QL_RETURN_IF_FAILED(CoCreateInstance(pageClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page_.putVoid()));

    failedCall = "IPropertyPage::SetPageSite";
    com::ComPtr<IPropertyPageSite> site;
    // attach takes over the new object's first reference without adding another.
    site.attach(new (std::nothrow) PageSite);
    QL_RETURN_HR_IF_NULL(E_OUTOFMEMORY, site.get());
    QL_RETURN_IF_FAILED(page_->SetPageSite(site.get()));

    failedCall = "IPropertyPage::SetObjects";
    QL_RETURN_IF_FAILED(page_->SetObjects(1, &object));

    failedCall = "IPropertyPage::GetPageInfo";
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    QL_RETURN_IF_FAILED(page_->GetPageInfo(&info));
    // GetPageInfo hands these strings to the caller to free. They are not used here, and
    // CoTaskMemFree accepts null.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);

    failedCall = "creating the host window";
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &win32::Window::procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kHostClassName;
    if (!win32::registerClassOnce(windowClass)) return HRESULT_FROM_WIN32(GetLastError());
    // The page's size is the client area, so the frame is grown by the border: with a one-pixel
    // border, a 300 by 200 page needs a 302 by 202 window.
    RECT frame{0, 0, info.size.cx, info.size.cy};
    const DWORD style = WS_POPUP | WS_BORDER | WS_CLIPCHILDREN;
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    if (create(0, kHostClassName, "Q-lumen", style, origin.x, origin.y, frame.right - frame.left,
               frame.bottom - frame.top, nullptr, nullptr, instance) == nullptr) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    ShowWindow(handle(), SW_SHOW);
    UpdateWindow(handle());

    failedCall = "IPropertyPage::Activate";
    const RECT pageRect{0, 0, info.size.cx, info.size.cy};
    QL_RETURN_IF_FAILED(page_->Activate(handle(), &pageRect, FALSE));
    // Set before Show, so that close still deactivates the page if Show fails.
    active_ = true;
    failedCall = "IPropertyPage::Show";
    QL_RETURN_IF_FAILED(page_->Show(SW_SHOW));
    return S_OK;
}

void PageHost::close() noexcept {
    if (page_) {
        if (active_) {
            (void)page_->Show(SW_HIDE);
            (void)page_->Deactivate();
            active_ = false;
        }
        (void)page_->SetObjects(0, nullptr);
        (void)page_->SetPageSite(nullptr);
        // Released before the host window is destroyed, so that the page has let go of its parent
        // by then.
        page_.reset();
    }
    if (handle() != nullptr) DestroyWindow(handle());
}

HWND PageHost::pageWindow() const noexcept {
    // Null both without a host window and when that window has no child yet.
    return handle() == nullptr ? nullptr : GetWindow(handle(), GW_CHILD);
}

LRESULT PageHost::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return defaultHandling(message, wParam, lParam);
}

}  // namespace qlumen::host
