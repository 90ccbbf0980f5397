// The base of the module's modeless child dialogs: the dialog procedure
// finds the C++ object behind a dialog and forwards each message to its
// member handler.
//
// The object travels as CreateDialogParam's parameter and is kept in the
// dialog's DWLP_USER slot from WM_INITDIALOG on. The few messages before it
// (WM_SETFONT) get the dialog manager's default handling, and so does
// everything after WM_NCDESTROY, which tells the object that its window is
// gone.
#pragma once

#include <windows.h>

namespace qlumen::win32 {

class Dialog {
public:
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // The dialog window, null before createModeless() and after its
    // destruction.
    [[nodiscard]] HWND handle() const noexcept { return handle_; }

protected:
    Dialog() noexcept = default;
    virtual ~Dialog() = default;

    // [the dialog's thread] Creates the dialog from a template of instance
    // with this object behind it; null when creation fails. WM_INITDIALOG
    // has been handled when it returns.
    HWND createModeless(HINSTANCE instance, WORD templateId, HWND parent) noexcept;

    // [the dialog's thread] Every message from WM_INITDIALOG to
    // WM_NCDESTROY, as a dialog procedure: true when handled (a result other
    // than the return value goes through setMessageResult), false for the
    // default handling. WM_INITDIALOG's return value is its result.
    virtual INT_PTR handleDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept = 0;
    // [the dialog's thread] After WM_NCDESTROY: handle() is null again.
    virtual void dialogDestroyed() noexcept {}

    // The message's result, for the messages whose result is not the
    // procedure's return value.
    void setMessageResult(LRESULT result) const noexcept { SetWindowLongPtrA(handle_, DWLP_MSGRESULT, result); }

private:
    static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

    HWND handle_ = nullptr;
};

}  // namespace qlumen::win32
