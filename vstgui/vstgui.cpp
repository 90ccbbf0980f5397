/*
 * Draws and drives the editor's panel: CFrame is a Win32 child window that holds views such as
 * sliders, buttons and text displays. A button press goes to the view under the pointer, which
 * then gets the mouse until release or loss of capture. Controls turn input into a limited value,
 * tell their listener and mark themselves dirty; the frame then invalidates the dirty views, and a
 * later paint redraws them through a back buffer. Bitmaps are shared: a holder calls remember when
 * it takes one and forget when it lets go. The frame owns its views.
 */
#include "vstgui/vstgui.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "vstgui/aeffguieditor.h"

using qlumen::win32::SelectedObject;
using qlumen::win32::UniqueBitmap;
using qlumen::win32::UniqueFont;
using qlumen::win32::UniqueMemoryDc;

namespace {

// Counts CBitmap objects, including those whose image did not load.
std::atomic<long> liveBitmaps{0};

// The module holding this code: where the toolkit's bitmaps are.
HINSTANCE toolkitModule() {
    // The function's own address identifies the module, which also works inside a DLL, where the
    // process's main module would be the host's.
    return qlumen::win32::moduleContaining(reinterpret_cast<const void*>(&toolkitModule));
}

constexpr char kFrameClassName[] = "QlumenToolkitFrame";

float clampTo(float value, float low, float high) {
    // NaN passes through unchanged, because every comparison with it is false; setValue therefore
    // tests for it first.
    return std::min(std::max(value, low), high);
}

}  // namespace

// --- Drawing -----------------------------------------------------------------

void CDrawContext::drawBitmap(const CBitmap& bitmap, const CRect& dest, const CPoint& source) {
    if (!bitmap.isLoaded()) return;
    UniqueMemoryDc bitmapDc(CreateCompatibleDC(context_));
    if (!bitmapDc) return;
    // Declared after the DC and so destroyed before it, while the DC still exists.
    SelectedObject selected(bitmapDc.get(), bitmap.getHandle());
    BitBlt(context_, dest.left, dest.top, dest.width(), dest.height(), bitmapDc.get(), source.h, source.v, SRCCOPY);
}

void CDrawContext::drawString(const char* text, const CRect& rect, CFont font, int face, const CColor& color,
                              CHoriTxtAlign align) {
    HFONT gdiFont = frame_ != nullptr ? frame_->fontFor(font, face) : nullptr;
    SelectedObject selected(context_, gdiFont);
    // Keeps the background already drawn visible between the letters.
    SetBkMode(context_, TRANSPARENT);
    SetTextColor(context_, color.toColorRef());
    // DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX shows an ampersand as
    // itself instead of underlining the next letter.
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    format |= align == kCenterText ? DT_CENTER : align == kRightText ? DT_RIGHT : DT_LEFT;
    RECT box = rect.toRect();
    DrawTextA(context_, text, -1, &box, format);
}

// --- CBitmap -----------------------------------------------------------------

CBitmap::CBitmap(long resourceId)
    : bitmap_(static_cast<HBITMAP>(
          LoadImageA(toolkitModule(), MAKEINTRESOURCEA(resourceId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))),
      size_(qlumen::win32::bitmapSize(bitmap_.get())) {
    // Counted even when the load failed, since the destructor takes one off in either case.
    ++liveBitmaps;
}

// The size is read from the member because made has been moved from by then; this needs bitmap_ to
// be declared before size_ in the class.
CBitmap::CBitmap(UniqueBitmap made) : bitmap_(std::move(made)), size_(qlumen::win32::bitmapSize(bitmap_.get())) {
    ++liveBitmaps;
}

CBitmap::~CBitmap() {
    --liveBitmaps;
}

long CBitmap::liveCount() {
    return liveBitmaps.load();
}

void CBitmap::draw(CDrawContext* context, const CRect& rect) {
    // Uses only the top left corner of rect and draws the bitmap at its natural size, whereas the
    // overload below fills rect's size from an offset in the bitmap.
    context->drawBitmap(*this, CRect(rect.left, rect.top, rect.left + getWidth(), rect.top + getHeight()),
                        CPoint(0, 0));
}

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset) {
    context->drawBitmap(*this, rect, offset);
}

// --- CControl ----------------------------------------------------------------

CControl::CControl(const CRect& size, CControlListener* listener, long tag)
    : CView(size), listener_(listener), tag_(tag) {}

// Does not call the listener, so code can move a control without causing a change notice. The
// comparison comes after the clamp: at 1 with a maximum of 1, a new value of 1.4 changes nothing
// and causes no repaint.
void CControl::setValue(float newValue) {
    if (std::isnan(newValue)) return;
    newValue = clampTo(newValue, vmin_, vmax_);
    if (newValue == value_) return;
    value_ = newValue;
    setDirty();
}

void CControl::changeByUser(float newValue) {
    const float before = value_;
    setValue(newValue);
    // Compares the stored value, not the requested one, so dragging on past the end of the range
    // sends no further notices.
    if (value_ != before && listener_ != nullptr) {
        CDrawContext* none = nullptr;  // controls draw at the next paint, not here
        listener_->valueChanged(none, this);
    }
}

void CControl::beginEdit() {
    // The tag doubles as the parameter index the host is told about. A control outside a frame, or
    // in a frame without an editor, skips the notice.
    if (frame_ != nullptr && frame_->getEditor() != nullptr) frame_->getEditor()->beginEdit(tag_);
}

void CControl::endEdit() {
    if (frame_ != nullptr && frame_->getEditor() != nullptr) frame_->getEditor()->endEdit(tag_);
}

// --- CHorizontalSlider -------------------------------------------------------

CHorizontalSlider::CHorizontalSlider(const CRect& size, CControlListener* listener, long tag, long minPos, long maxPos,
                                     CBitmap* handle, CBitmap* background, const CPoint& offset, long style)
    : CControl(size, listener, tag),
      minPos_(minPos),
      maxPos_(maxPos),
      handle_(handle),
      background_(background),
      offset_(offset),
      style_(style) {
    // Each reference taken here is given back in the destructor, so the bitmaps outlive the
    // slider's use of them.
    if (handle != nullptr) handle->remember();
    if (background != nullptr) background->remember();
}

CHorizontalSlider::~CHorizontalSlider() {
    if (handle_ != nullptr) handle_->forget();
    if (background_ != nullptr) background_->forget();
}

long CHorizontalSlider::handleWidth() const {
    return handle_ != nullptr ? handle_->getWidth() : 0;
}

long CHorizontalSlider::handleLeft() const {
    // With minPos 10, maxPos 110 and value 0.25 the handle sits at 10 + 25 = 35; with kRight the
    // share is 0.75 and it sits at 85.
    const float range = static_cast<float>(maxPos_ - minPos_);
    const float share = (style_ & kRight) != 0 ? 1.0f - value_ : value_;
    return minPos_ + std::lround(share * range);
}

float CHorizontalSlider::valueForHandleLeft(float left) const {
    // The inverse of handleLeft: 35 in a range of 10 to 110 gives 0.25. A range of zero or less
    // would break the division and answers 0. The result may lie outside 0..1; setValue clamps it.
    const float range = static_cast<float>(maxPos_ - minPos_);
    if (range <= 0.0f) return 0.0f;
    const float share = (left - static_cast<float>(minPos_)) / range;
    return (style_ & kRight) != 0 ? 1.0f - share : share;
}

void CHorizontalSlider::draw(CDrawContext* context) {
    if (background_ != nullptr) background_->draw(context, size_, CPoint(0, 0));
    if (handle_ != nullptr) {
        // The height is relative to the view, while handleLeft is already in the frame's
        // coordinates.
        const long top = size_.top + offset_.v;
        handle_->draw(context, CRect(handleLeft(), top, handleLeft() + handle_->getWidth(), top + handle_->getHeight()),
                      CPoint(0, 0));
    }
    setDirty(false);
}

void CHorizontalSlider::mouseDown(CPoint where, long buttons) {
    // Sent before the first change, so the host sees the gesture open before its values arrive.
    beginEdit();
    tracking_ = true;
    // The right edge is excluded: a handle at 35 that is 10 wide covers 35 to 44.
    const bool onHandle = where.h >= handleLeft() && where.h < handleLeft() + handleWidth();
    // Linear mode, or a click on the track beside the handle: the handle's
    // centre jumps under the pointer. A click on the handle in the circular
    // modes grabs it where it is.
    if (AEffGUIEditor::getKnobMode() == 2 || !onHandle) {
        // Taking off half the handle's width centres it: a click at 60 with a handle 10 wide puts
        // its left edge at 55.
        changeByUser(valueForHandleLeft(static_cast<float>(where.h) - static_cast<float>(handleWidth()) / 2.0f));
    }
    // Taken after a possible jump, so the drag goes on from the value now shown.
    anchorX_ = where.h;
    anchorValue_ = value_;
    anchorFine_ = (buttons & kShift) != 0;
}

void CHorizontalSlider::follow(CPoint where, long buttons) {
    const bool fine = (buttons & kShift) != 0;
    if (fine != anchorFine_) {
        // Re-anchor where Shift changed, so the handle does not jump.
        anchorX_ = where.h;
        anchorValue_ = value_;
        anchorFine_ = fine;
    }
    const float range = static_cast<float>(maxPos_ - minPos_);
    if (range <= 0.0f) return;
    // Measured from the anchor rather than from the last move, so rounding does not add up and
    // returning to the start restores the value. A move of 20 pixels over a range of 100 adds 0.2.
    float delta = static_cast<float>(where.h - anchorX_) / range;
    // With kRight the value grows towards the left.
    if ((style_ & kRight) != 0) delta = -delta;
    if (fine) delta *= kFineDragFactor;
    changeByUser(clampTo(anchorValue_ + delta, 0.0f, 1.0f));
}

void CHorizontalSlider::mouseMoved(CPoint where, long buttons) {
    // Moves count only between mouseDown and the end of the gesture.
    if (!tracking_) return;
    follow(where, buttons);
    // Gives the host idle time during the drag.
    if (frame_ != nullptr && frame_->getEditor() != nullptr) frame_->getEditor()->trackingIdle();
}

void CHorizontalSlider::mouseUp(CPoint where, long buttons) {
    if (!tracking_) return;
    // The release position is applied before the gesture closes, so the last value still falls
    // inside it.
    follow(where, buttons);
    tracking_ = false;
    endEdit();
}

void CHorizontalSlider::mouseLost() {
    // There is no final position here, so the value stays where the last move left it. The flag
    // keeps endEdit from being sent twice for one gesture.
    if (!tracking_) return;
    tracking_ = false;
    endEdit();
}

bool CHorizontalSlider::wheel(CPoint, float distance, long buttons) {
    const float step = (buttons & (kShift | kControl)) != 0 ? kFineWheelStep : kWheelStep;
    // Each notch is a complete gesture of its own, as the wheel has no release to wait for.
    beginEdit();
    changeByUser(clampTo(value_ + distance * step, 0.0f, 1.0f));
    endEdit();
    return true;
}

// --- COnOffButton ------------------------------------------------------------

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* bitmap, long style)
    : CControl(size, listener, tag), bitmap_(bitmap), style_(style) {
    if (bitmap != nullptr) bitmap->remember();
}

COnOffButton::~COnOffButton() {
    if (bitmap_ != nullptr) bitmap_->forget();
}

void COnOffButton::draw(CDrawContext* context) {
    if (bitmap_ != nullptr) {
        // The bitmap holds two pictures, off above on: at a height of 40 the on state is drawn
        // from row 20.
        const long half = bitmap_->getHeight() / 2;
        bitmap_->draw(context, size_, CPoint(0, value_ >= 0.5f ? half : 0));
    }
    setDirty(false);
}

void COnOffButton::mouseDown(CPoint, long) {
    beginEdit();
    // Uses the same 0.5 threshold as draw, so a click flips the state that is shown. The gesture
    // opens and closes within the press.
    changeByUser(value_ >= 0.5f ? 0.0f : 1.0f);
    endEdit();
}

// --- CParamDisplay -----------------------------------------------------------

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, long style)
    : CControl(size, nullptr, -1), background_(background), style_(style) {
    // Infinite limits switch off the clamp in setValue, so the display can show numbers outside
    // 0..1.
    vmin_ = -HUGE_VALF;
    vmax_ = HUGE_VALF;
    if (background != nullptr) background->remember();
}

CParamDisplay::~CParamDisplay() {
    if (background_ != nullptr) background_->forget();
}

void CParamDisplay::getText(char* text) const {
    // Terminated first, so a converter that writes nothing yields an empty text.
    text[0] = '\0';
    if (stringConvert_ != nullptr) {
        stringConvert_(value_, text);
    } else {
        // The bound matches the buffer in draw; a caller of getText has to supply 256 bytes.
        std::snprintf(text, 256, "%2.2f", static_cast<double>(value_));
    }
}

void CParamDisplay::draw(CDrawContext* context) {
    if (background_ != nullptr) background_->draw(context, size_, CPoint(0, 0));
    char text[256];
    getText(text);
    context->drawString(text, size_, font_, face_, fontColor_, horiAlign_);
    setDirty(false);
}

// --- CFrame ------------------------------------------------------------------

CFrame::CFrame(const CRect& size, void* parentWindow, AEffGUIEditor* editor) : size_(size), editor_(editor) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &qlumen::win32::Window::procedure;
    // The same module is passed to create below, since Windows looks up a window class by name and
    // module together.
    windowClass.hInstance = toolkitModule();
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    windowClass.lpszClassName = kFrameClassName;
    // No background brush: the frame paints every pixel itself.
    if (!qlumen::win32::registerClassOnce(windowClass)) return;
    create(0, kFrameClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, size.left, size.top, size.width(),
           size.height(), static_cast<HWND>(parentWindow), nullptr, toolkitModule());
}

CFrame::~CFrame() {
    // The window goes first: its WM_DESTROY may still call mouseLost on the tracked view, so the
    // views have to be alive.
    if (handle() != nullptr) DestroyWindow(handle());
    for (CView* view : views_)
        delete view;
    if (background_ != nullptr) background_->forget();
}

void CFrame::setBackground(CBitmap* bitmap) {
    // The new bitmap is taken before the old one is let go; if both are the same, the count would
    // otherwise reach zero in between.
    if (bitmap != nullptr) bitmap->remember();
    if (background_ != nullptr) background_->forget();
    background_ = bitmap;
    if (handle() != nullptr) InvalidateRect(handle(), nullptr, FALSE);
}

bool CFrame::addView(CView* view) {
    if (view == nullptr) return false;
    // The frame owns the view from the call on, even on failure: after a false answer for a
    // non-null view the caller must not use it, as it has been deleted.
    try {
        views_.push_back(view);
    } catch (const std::bad_alloc&) {
        delete view;
        return false;
    }
    view->attached(this);
    view->setDirty();
    invalidateDirtyViews();
    return true;
}

void CFrame::invalidateDirtyViews() {
    if (handle() == nullptr) return;
    for (CView* view : views_) {
        // The mark stays set until the view is drawn, so invalidating it again before the paint
        // just adds the same area.
        if (view->isDirty()) {
            const RECT box = view->getViewSize().toRect();
            InvalidateRect(handle(), &box, FALSE);
        }
    }
}

HFONT CFrame::fontFor(CFont font, int face) {
    // Replaced before it serves as an array index.
    if (font < 0 || font >= kNumStandardFonts) font = kNormalFont;
    const int bold = (face & kBoldFace) != 0 ? 1 : 0;
    // The font is made on first use and kept in the frame, so repeated paints do not create it
    // again.
    UniqueFont& slot = fonts_[font][bold];
    if (!slot) {
        // Pixel heights of the display fonts (character height, so negative).
        static constexpr int kHeights[kNumStandardFonts] = {12, 18, 14, 12, 11, 10, 9, 12};
        const char* faceName = font == kSymbolFont ? "Symbol" : "Tahoma";
        // Plain pixels (no antialiasing), so a text's colour is exact.
        slot.reset(CreateFontA(-kHeights[font], 0, 0, 0, bold != 0 ? FW_BOLD : FW_NORMAL, (face & kItalicFace) != 0,
                               (face & kUnderlineFace) != 0, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, faceName));
    }
    return slot.get();
}

CView* CFrame::viewAt(CPoint where) const {
    // The last added view is on top.
    for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
        // Views that do not take the mouse are passed over, so a click reaches the one beneath.
        if ((*it)->takesMouse() && (*it)->getViewSize().pointInside(where)) return *it;
    }
    return nullptr;
}

long CFrame::buttonState(WPARAM keys) {
    long state = 0;
    if ((keys & MK_LBUTTON) != 0) state |= kLButton;
    if ((keys & MK_SHIFT) != 0) state |= kShift;
    if ((keys & MK_CONTROL) != 0) state |= kControl;
    return state;
}

void CFrame::endTracking(bool lost) {
    CView* const view = tracked_;
    // Cleared before mouseLost, so a message that arrives during the call finds no gesture to end
    // a second time.
    tracked_ = nullptr;
    if (view != nullptr && lost) view->mouseLost();
}

void CFrame::paint() {
    qlumen::win32::PaintDc paintDc(handle());
    if (!paintDc) return;
    const RECT& dirtyBox = paintDc.updateRect();
    // Made once and kept between paints, because later paints refresh only part of it.
    if (!backBuffer_) {
        backBuffer_.reset(CreateCompatibleBitmap(paintDc.get(), size_.width(), size_.height()));
        if (!backBuffer_) return;
    }
    UniqueMemoryDc memory(CreateCompatibleDC(paintDc.get()));
    if (!memory) return;
    {
        SelectedObject selected(memory.get(), backBuffer_.get());
        // Only the invalid part is drawn; the rest of the buffer still holds
        // what was last shown there.
        IntersectClipRect(memory.get(), dirtyBox.left, dirtyBox.top, dirtyBox.right, dirtyBox.bottom);
        CDrawContext context(memory.get(), this);
        if (background_ != nullptr) {
            // The call covers the full panel, but the clip region limits what is written.
            background_->draw(&context, CRect(0, 0, size_.width(), size_.height()), CPoint(0, 0));
        } else {
            FillRect(memory.get(), &dirtyBox, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        // Drawn in the order added, so later views end up on top, which matches the backward
        // search in viewAt.
        for (CView* view : views_) {
            RECT overlap{};
            const RECT box = view->getViewSize().toRect();
            // Tests overlap rather than the dirty mark: the background has just painted over a
            // clean view in this area too.
            if (IntersectRect(&overlap, &box, &dirtyBox)) view->draw(&context);
        }
        BitBlt(paintDc.get(), dirtyBox.left, dirtyBox.top, dirtyBox.right - dirtyBox.left,
               dirtyBox.bottom - dirtyBox.top, memory.get(), dirtyBox.left, dirtyBox.top, SRCCOPY);
    }
}

LRESULT CFrame::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // the paint covers everything: no erase, no flicker
        case WM_PAINT:
            paint();
            return 0;
        case kUpdateMessage:
            if (editor_ != nullptr) editor_->update();
            // Controls moved by update() are only marked dirty; this turns the marks into a paint.
            invalidateDirtyViews();
            return 0;
        case WM_LBUTTONDOWN: {
            SetFocus(handle());  // the wheel goes to the focus window
            const CPoint where(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            CView* view = viewAt(where);
            // A second press during a gesture is ignored, so the view already tracked keeps the
            // mouse.
            if (view == nullptr || tracked_ != nullptr) return 0;
            tracked_ = view;
            // Capture keeps the moves and the release coming when the pointer leaves the window.
            SetCapture(handle());
            view->mouseDown(where, buttonState(wParam));
            invalidateDirtyViews();
            return 0;
        }
        case WM_MOUSEMOVE:
            if (tracked_ != nullptr) {
                // These macros keep the sign, which matters under capture: a pointer 5 pixels left
                // of the window is -5, not 65531.
                tracked_->mouseMoved(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), buttonState(wParam));
                invalidateDirtyViews();
            }
            return 0;
        case WM_LBUTTONUP:
            if (tracked_ != nullptr) {
                CView* const view = tracked_;
                tracked_ = nullptr;  // before ReleaseCapture, whose WM_CAPTURECHANGED then finds nothing to end
                view->mouseUp(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), buttonState(wParam));
                ReleaseCapture();
                invalidateDirtyViews();
            }
            return 0;
        case WM_CAPTURECHANGED:
            // lParam is the window that gains the capture; if it is this one, nothing was lost.
            if (reinterpret_cast<HWND>(lParam) != handle()) {
                endTracking(true);
                invalidateDirtyViews();
            }
            return 0;
        case WM_MOUSEWHEEL: {
            POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Wheel positions come in screen coordinates, unlike those of the other mouse messages
            // here.
            ScreenToClient(handle(), &screen);
            const CPoint where(screen.x, screen.y);
            CView* view = viewAt(where);
            if (view == nullptr) return defaultHandling(message, wParam, lParam);  // on to the parent
            // Whole notches only; a finer wheel's remainder counts towards the next.
            wheelRemainder_ += GET_WHEEL_DELTA_WPARAM(wParam);
            // WHEEL_DELTA is 120: three steps of 50 add up to 150, which gives one notch and
            // leaves 30. Division rounds towards zero, so -150 gives -1 and leaves -30.
            const int notches = wheelRemainder_ / WHEEL_DELTA;
            wheelRemainder_ -= notches * WHEEL_DELTA;
            // For the wheel the key flags are in the low word of wParam; the high word holds the
            // distance.
            const long buttons = buttonState(GET_KEYSTATE_WPARAM(wParam));
            for (int i = 0; i < std::abs(notches); ++i)
                view->wheel(where, notches > 0 ? 1.0f : -1.0f, buttons);
            invalidateDirtyViews();
            return 0;
        }
        case WM_DESTROY:
            endTracking(true);  // a gesture under way still gets its end
            return 0;
        default:
            return defaultHandling(message, wParam, lParam);
    }
}
