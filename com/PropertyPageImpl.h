// IPropertyPage for a page whose window is a modeless child dialog.
//
// Page derives from PropertyPageImpl<Page> and from win32::Dialog, and
// provides SetObjects and Apply itself. The rest is here: one page site,
// the dialog's creation from its template and its destruction, the page
// information from string and dialog resources, showing, moving, help and
// keyboard and mouse messages offered to the dialog. Page may provide
//   SIZE pageSize(SIZE dialogSize) const noexcept;
// to report a size other than the template's.
//
// Every method runs on the thread that owns the page ([ui thread]).
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <cwchar>

#include "com/ComPtr.h"
#include "com/Handles.h"

namespace qlumen::com {

// The resources a page reports and creates its dialog from.
struct PageResources {
    UINT title;      // string
    UINT helpFile;   // string: a file name in the help directory
    UINT docString;  // string
    DWORD helpContext;
    WORD dialog;  // dialog template
};

namespace detail {

// A string resource copied into task memory as a wide string; null when
// the string does not exist (result S_OK) or cannot be allocated
// (E_OUTOFMEMORY).
[[nodiscard]] inline HRESULT loadTaskString(HINSTANCE instance, UINT id, UniqueCoTaskMem<wchar_t>& out) noexcept {
    out.reset();
    const wchar_t* text = nullptr;
    // A length of 0 hands out a read-only pointer into the resource itself.
    const int length = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) {
        return S_OK;
    }
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((static_cast<SIZE_T>(length) + 1) * sizeof(wchar_t)));
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    wmemcpy(copy, text, static_cast<size_t>(length));
    copy[length] = L'\0';
    out.reset(copy);
    return S_OK;
}

inline INT_PTR CALLBACK measuringProcedure(HWND, UINT message, WPARAM, LPARAM) noexcept {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The pixel size that a dialog template lays out at, measured by the dialog
// manager itself on a hidden copy, so it matches the page's own dialog.
[[nodiscard]] inline HRESULT measureDialog(HINSTANCE instance, WORD dialog, SIZE& size) noexcept {
    HWND holder = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (holder == nullptr) {
        return E_FAIL;
    }
    HWND measured = CreateDialogParamA(instance, MAKEINTRESOURCEA(dialog), holder, &measuringProcedure, 0);
    HRESULT result = E_FAIL;
    if (measured != nullptr) {
        RECT bounds{};
        GetWindowRect(measured, &bounds);
        size = {bounds.right - bounds.left, bounds.bottom - bounds.top};
        DestroyWindow(measured);
        result = S_OK;
    }
    DestroyWindow(holder);
    return result;
}

}  // namespace detail

template <class Page>
class PropertyPageImpl : public IPropertyPage {
public:
    // [ui thread] One site at a time: a second one while one is held is
    // refused; null lets the held one go.
    HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) noexcept override {
        if (site == nullptr) {
            site_.reset();
            return S_OK;
        }
        if (site_) {
            return E_UNEXPECTED;
        }
        site_ = ComPtr<IPropertyPageSite>(site);
        return S_OK;
    }

    // [ui thread] Creates the dialog as a child of parent (WM_INITDIALOG runs
    // within) and moves it to the rectangle.
    HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL /*modal*/) noexcept override {
        if (rect == nullptr) {
            return E_POINTER;
        }
        if (page().handle() != nullptr) {
            return E_UNEXPECTED;
        }
        if (page().createModeless(resources_.instance, resources_.dialog, parent) == nullptr) {
            return E_FAIL;
        }
        MoveWindow(page().handle(), rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }

    // [ui thread] Destroys the dialog if it exists (its WM_DESTROY runs
    // within).
    HRESULT STDMETHODCALLTYPE Deactivate() noexcept override {
        if (HWND dialog = page().handle()) {
            DestroyWindow(dialog);
        }
        return S_OK;
    }

    // [ui thread] Title, help file and doc string in task memory (the caller
    // frees them; none is left allocated on failure), the help context and
    // the page's size.
    HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) noexcept override {
        if (info == nullptr) {
            return E_POINTER;
        }
        SIZE dialogSize{};
        HRESULT result = detail::measureDialog(resources_.instance, resources_.dialog, dialogSize);
        if (FAILED(result)) {
            return result;
        }
        UniqueCoTaskMem<wchar_t> title;
        UniqueCoTaskMem<wchar_t> helpFile;
        UniqueCoTaskMem<wchar_t> docString;
        result = detail::loadTaskString(resources_.instance, resources_.title, title);
        if (SUCCEEDED(result)) {
            result = detail::loadTaskString(resources_.instance, resources_.helpFile, helpFile);
        }
        if (SUCCEEDED(result)) {
            result = detail::loadTaskString(resources_.instance, resources_.docString, docString);
        }
        if (FAILED(result)) {
            return result;
        }
        info->cb = sizeof *info;
        info->pszTitle = title.release();
        info->size = page().pageSize(dialogSize);
        info->pszDocString = docString.release();
        info->pszHelpFile = helpFile.release();
        info->dwHelpContext = resources_.helpContext;
        return S_OK;
    }

    // [ui thread]
    HRESULT STDMETHODCALLTYPE Show(UINT command) noexcept override {
        if (page().handle() == nullptr) {
            return E_UNEXPECTED;
        }
        ShowWindow(page().handle(), static_cast<int>(command));
        return S_OK;
    }

    // [ui thread]
    HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) noexcept override {
        if (rect == nullptr) {
            return E_POINTER;
        }
        if (page().handle() == nullptr) {
            return E_UNEXPECTED;
        }
        MoveWindow(page().handle(), rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }

    // [ui thread]
    HRESULT STDMETHODCALLTYPE IsPageDirty() noexcept override { return dirty_ ? S_OK : S_FALSE; }

    // [ui thread] Windows Help on the help file in directory, as a context
    // popup for the page's help context. A path that would not fit MAX_PATH
    // is refused; no directory means the file name alone.
    HRESULT STDMETHODCALLTYPE Help(LPCOLESTR directory) noexcept override {
        UniqueCoTaskMem<wchar_t> file;
        const HRESULT loaded = detail::loadTaskString(resources_.instance, resources_.helpFile, file);
        if (FAILED(loaded)) {
            return loaded;
        }
        if (!file) {
            return E_FAIL;
        }
        wchar_t path[MAX_PATH];
        const size_t directoryLength = directory != nullptr ? wcsnlen(directory, MAX_PATH) : 0;
        const size_t fileLength = wcslen(file.get());
        const size_t separator = directoryLength > 0 ? 1 : 0;
        if (directoryLength + separator + fileLength >= MAX_PATH) {
            return E_INVALIDARG;
        }
        wmemcpy(path, directory != nullptr ? directory : L"", directoryLength);
        if (separator != 0) {
            path[directoryLength] = L'\\';
        }
        wmemcpy(path + directoryLength + separator, file.get(), fileLength + 1);
        return WinHelpW(page().handle(), path, HELP_CONTEXTPOPUP, resources_.helpContext) ? S_OK : E_FAIL;
    }

    // [ui thread] Keyboard and mouse messages go to the dialog's own
    // navigation; S_OK when it took the message.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) noexcept override {
        if (message == nullptr) {
            return E_POINTER;
        }
        const bool keyboard = message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST;
        const bool mouse = message->message >= WM_MOUSEFIRST && message->message <= WM_MOUSELAST;
        if (page().handle() == nullptr || !(keyboard || mouse)) {
            return S_FALSE;
        }
        return IsDialogMessageA(page().handle(), message) ? S_OK : S_FALSE;
    }

    // The size GetPageInfo reports: the template's unless Page says other.
    [[nodiscard]] SIZE pageSize(SIZE dialogSize) const noexcept { return dialogSize; }

protected:
    explicit PropertyPageImpl(HINSTANCE instance, const PageResources& resources) noexcept
        : resources_{instance, resources} {}
    ~PropertyPageImpl() = default;

    [[nodiscard]] IPropertyPageSite* pageSite() const noexcept { return site_.get(); }
    void setDirty(bool dirty) noexcept { dirty_ = dirty; }

private:
    struct Resources : PageResources {
        Resources(HINSTANCE moduleInstance, const PageResources& values) noexcept
            : PageResources(values), instance(moduleInstance) {}
        HINSTANCE instance;
    };

    [[nodiscard]] Page& page() noexcept { return static_cast<Page&>(*this); }

    Resources resources_;
    ComPtr<IPropertyPageSite> site_;
    bool dirty_ = false;
};

}  // namespace qlumen::com
