/*
 * Ties each dialog window to its C++ object, which the creation call passes as a raw pointer
 * without handing over ownership.
 */
#include "win32/Dialog.h"

namespace qlumen::win32 {

INT_PTR CALLBACK Dialog::procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    auto* object = reinterpret_cast<Dialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (message == WM_INITDIALOG) {
        object = reinterpret_cast<Dialog*>(lParam);
        if (object == nullptr) {
            return FALSE;
        }
        object->handle_ = dialog;
        // Stored before the handler runs, so messages its WM_INITDIALOG work sends to the dialog
        // already find the object.
        SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(object));
    }
    if (object == nullptr) {
        return FALSE;
    }
    const INT_PTR handled = object->handleDialogMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        object->handle_ = nullptr;
        // Nothing touches the object after this call and the result is a local, so an override may
        // delete it.
        object->dialogDestroyed();
    }
    return handled;
}

HWND Dialog::createModeless(HINSTANCE instance, WORD templateId, HWND parent) noexcept {
    return CreateDialogParamA(instance, MAKEINTRESOURCEA(templateId), parent, &Dialog::procedure,
                              reinterpret_cast<LPARAM>(this));
}

}  // namespace qlumen::win32
