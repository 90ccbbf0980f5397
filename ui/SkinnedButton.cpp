/*
 * Implements a button as a window object that is driven by messages: BTN_* messages set its
 * bitmaps, command, state and text, and draw() renders whatever is current. createSkinnedButton
 * makes the window, configures it and then shows it, in that order, because the size is taken from
 * bitmap1 when WM_SHOWWINDOW arrives. A left press is passed to the parent as WM_COMMAND. The
 * object lives on the heap and deletes itself when its window is gone, so callers hold only the
 * window handle.
 */
#include "ui/SkinnedButton.h"

#include <new>

#include "win32/GdiObjects.h"
#include "win32/UiMessages.h"
#include "win32/Window.h"

namespace qlumen::ui {
namespace {

constexpr COLORREF kTextColour = RGB(210, 210, 210);
constexpr int kTextLeftMargin = 5;

// One per button window; created by createSkinnedButton and deleted after
// its window's last message.
class SkinnedButton final : public win32::Window {
public:
    SkinnedButton(HINSTANCE instance, HFONT font) noexcept : instance_(instance), font_(font) {}

    // [ui thread] Null when the window could not be created; the object is
    // then gone too.
    [[nodiscard]] static HWND make(HWND parent, HINSTANCE instance, const ButtonSpec& spec, HFONT font) noexcept {
        auto* button = new (std::nothrow) SkinnedButton(instance, font);
        if (button == nullptr) {
            return nullptr;
        }
        // The flag sits on this stack frame, so it can still be read after the object is gone.
        // WM_NCCREATE sets it through attached_. If creation fails later than that,
        // windowDestroyed has already deleted the button and a second delete would corrupt the
        // heap; if it fails earlier, nobody else frees it.
        bool attached = false;
        button->attached_ = &attached;
        HWND window = button->create(WS_EX_NOPARENTNOTIFY, kButtonClassName, spec.windowText, WS_CHILD, spec.position.x,
                                     spec.position.y, 0, 0, parent,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.childId)), instance);
        if (window == nullptr) {
            // Once the window existed, its destruction deleted the object.
            if (!attached) {
                delete button;
            }
            return nullptr;
        }
        // The flag's lifetime ends with this function, so the pointer to it must not stay behind
        // in the object.
        button->attached_ = nullptr;
        return window;
    }

private:
    // [ui thread] Every message of the button's window, including the
    // BTN_SETTEXT that other threads send.
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept override {
        switch (message) {
            case WM_NCCREATE:
                if (attached_ != nullptr) {
                    *attached_ = true;
                }
                return defaultHandling(message, wParam, lParam);
            case WM_DESTROY:
                // The bitmaps go with the window's destruction; the object itself stays until
                // windowDestroyed, since further messages still follow WM_DESTROY.
                bitmap0_.reset();
                bitmap1_.reset();
                return 0;
            case WM_PAINT: {
                const win32::PaintDc paint(handle());
                draw();
                return 0;
            }
            case WM_SHOWWINDOW:
                fitToBitmap1();
                return 0;
            case WM_LBUTTONDOWN:
                if (IsWindowEnabled(handle())) {
                    // SendMessage returns only after the parent has handled the command. That
                    // handler may destroy this button, so no member is used after the call.
                    SendMessageA(GetParent(handle()), WM_COMMAND, static_cast<WPARAM>(command_), 0);
                }
                return 0;
            case BTN_SETBITMAP0:
                // Replaces the previous bitmap, or leaves none if loading fails. Unlike a state or
                // text change, this neither redraws nor resizes the button.
                bitmap0_.reset(loadBitmap(wParam));
                return 0;
            case BTN_SETBITMAP1:
                bitmap1_.reset(loadBitmap(wParam));
                return 0;
            case BTN_SETSTATE0:
            case BTN_SETSTATE1:
                state_ = message == BTN_SETSTATE1 ? 1 : 0;
                draw();
                return 0;
            case BTN_SETCOMMAND:
                command_ = static_cast<UINT>(wParam);
                return 0;
            case BTN_SETTEXT:
                // The text is copied into text_, so the sender's buffer is needed only until the
                // message returns.
                clipButtonText(reinterpret_cast<const char*>(lParam), text_);
                draw();
                return 0;
            default:
                return defaultHandling(message, wParam, lParam);
        }
    }

    // Requires an object made with new, as make() does; nothing may touch the object afterwards.
    void windowDestroyed() noexcept override { delete this; }

    [[nodiscard]] HBITMAP loadBitmap(WPARAM resource) const noexcept {
        return LoadBitmapA(instance_, MAKEINTRESOURCEA(LOWORD(resource)));
    }

    // Showing and hiding alike: the size of bitmap1, and the top of the
    // siblings' order. Without bitmap1 the size stays as it is.
    void fitToBitmap1() noexcept {
        const SIZE size = win32::bitmapSize(bitmap1_.get());
        UINT flags = SWP_NOMOVE | SWP_NOACTIVATE;
        if (bitmap1_.get() == nullptr) {
            flags |= SWP_NOSIZE;
        }
        // The zero position is ignored because of SWP_NOMOVE. SWP_NOZORDER is left out on purpose
        // of the order: HWND_TOP takes effect only without it.
        SetWindowPos(handle(), HWND_TOP, 0, 0, size.cx, size.cy, flags);
    }

    // Through the window's own context, also inside WM_PAINT, so that a
    // state or text change shows at once.
    void draw() const noexcept {
        const win32::WindowDc window(handle());
        if (!window) {
            return;
        }
        const win32::UniqueMemoryDc memory(CreateCompatibleDC(window.get()));
        if (!memory) {
            return;
        }
        RECT client{};
        GetClientRect(handle(), &client);
        HBITMAP picture = state_ == 1 ? bitmap1_.get() : bitmap0_.get();
        // The picture goes down first and covers the earlier text. A state without a bitmap skips
        // this step, and the text is still drawn.
        if (picture != nullptr) {
            const win32::SelectedObject selected(memory.get(), picture);
            BitBlt(window.get(), 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
        }
        if (text_[0] != '\0') {
            const win32::SelectedObject font(window.get(), font_);
            const COLORREF previousColour = SetTextColor(window.get(), kTextColour);
            // Transparent mode lets the picture show between the letters; the opaque default would
            // fill the text's background with a plain colour.
            const int previousMode = SetBkMode(window.get(), TRANSPARENT);
            DRAWTEXTPARAMS margins{};
            margins.cbSize = sizeof margins;
            margins.iLeftMargin = kTextLeftMargin;
            margins.iRightMargin = 0;
            // The length -1 relies on text_ being terminated, which clipButtonText ensures. The
            // cast is acceptable because the function modifies the string only with
            // DT_MODIFYSTRING, which is not passed.
            DrawTextExA(window.get(), const_cast<char*>(text_), -1, &client, DT_SINGLELINE | DT_VCENTER | DT_LEFT,
                        &margins);
            SetBkMode(window.get(), previousMode);
            SetTextColor(window.get(), previousColour);
        }
    }

    HINSTANCE instance_;
    // Borrowed from the owner and never deleted here.
    HFONT font_;
    win32::UniqueBitmap bitmap0_;
    win32::UniqueBitmap bitmap1_;
    UINT command_ = 0;
    int state_ = 0;
    char text_[kButtonTextCapacity + 1] = {};
    bool* attached_ = nullptr;  // during creation only
};

}  // namespace

int clipButtonText(const char* text, char (&out)[kButtonTextCapacity + 1], UINT codePage) noexcept {
    int length = 0;
    if (text != nullptr) {
        // The limit counts bytes, not characters. After 61 single bytes a double-byte character
        // still fits, as 61 + 2 = 63; after 62 it would need 64, so the loop stops and 62 is
        // returned. A lead byte directly before the terminator is dropped too, which also keeps
        // the loop from stepping past the end of the text.
        while (text[length] != '\0' && length < kButtonTextCapacity) {
            if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[length]))) {
                // Both bytes or neither: half a character would draw as junk.
                if (length + 2 > kButtonTextCapacity || text[length + 1] == '\0') {
                    break;
                }
                out[length] = text[length];
                out[length + 1] = text[length + 1];
                length += 2;
            } else {
                out[length] = text[length];
                ++length;
            }
        }
    }
    out[length] = '\0';
    return length;
}

HWND createSkinnedButton(HWND parent, HINSTANCE instance, const ButtonSpec& spec, HFONT font) noexcept {
    HWND button = SkinnedButton::make(parent, instance, spec, font);
    if (button == nullptr) {
        return nullptr;
    }
    // The bitmaps must be set before ShowWindow, or the button would keep its 0 x 0 size. The
    // command is in place by then too, so the first press already carries it.
    SendMessageA(button, BTN_SETBITMAP0, spec.bitmap0, 0);
    SendMessageA(button, BTN_SETBITMAP1, spec.bitmap1, 0);
    SendMessageA(button, BTN_SETCOMMAND, spec.command, 0);
    ShowWindow(button, SW_SHOWNORMAL);
    return button;
}

}  // namespace qlumen::ui
