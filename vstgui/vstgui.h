// Our small control toolkit on Win32 GDI: geometry, bitmaps, views and the
// controls an effect editor is built of, and the frame window that owns and
// paints them.
//
// Threads. A CFrame window belongs to the thread that created it (the
// editor's client thread); every view, control and draw call runs there.
// Other threads only ask the editor for an update (AEffGUIEditor::postUpdate)
// or invalidate; they never touch a view.
//
// Coordinates are frame (panel) pixels, y downwards.
#pragma once

#include <windows.h>

#include <atomic>
#include <vector>

#include "win32/GdiObjects.h"
#include "win32/Window.h"

class AEffGUIEditor;
class CFrame;

struct CPoint {
    long h = 0;
    long v = 0;
    constexpr CPoint() = default;
    constexpr CPoint(long h, long v) : h(h), v(v) {}
};

struct CRect {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
    constexpr CRect() = default;
    constexpr CRect(long left, long top, long right, long bottom)
        : left(left), top(top), right(right), bottom(bottom) {}

    long width() const { return right - left; }
    long height() const { return bottom - top; }
    // Left and top edges are inside, right and bottom ones are not.
    bool pointInside(const CPoint& where) const {
        return where.h >= left && where.h < right && where.v >= top && where.v < bottom;
    }
    CRect& offset(long x, long y) {
        left += x;
        right += x;
        top += y;
        bottom += y;
        return *this;
    }
    RECT toRect() const { return RECT{left, top, right, bottom}; }
};

struct CColor {
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;
    unsigned char alpha = 255;  // kept, not blended: GDI draws opaque
    COLORREF toColorRef() const { return RGB(red, green, blue); }
};

// Display fonts, each a GDI font of a fixed pixel height (see CFrame::fontFor).
enum CFont {
    kSystemFont,
    kNormalFontVeryBig,
    kNormalFontBig,
    kNormalFont,
    kNormalFontSmall,
    kNormalFontSmaller,
    kNormalFontVerySmall,
    kSymbolFont,
    kNumStandardFonts
};

enum CTxtFace { kNormalFace = 0, kBoldFace = 1, kItalicFace = 2, kUnderlineFace = 4 };

enum CHoriTxtAlign { kLeftText, kCenterText, kRightText };

// Slider styles: which end value 0 is at.
enum { kLeft = 1 << 1, kRight = 1 << 2 };

// Mouse and key state of an input event.
enum CButtonState { kLButton = 1, kShift = 1 << 3, kControl = 1 << 4 };

class CBitmap;

// [editor client thread] Drawing into a frame's back buffer.
class CDrawContext {
public:
    CDrawContext(HDC context, CFrame* frame) : context_(context), frame_(frame) {}

    HDC getSystemContext() const { return context_; }
    CFrame* getFrame() const { return frame_; }

    // Copies the bitmap's pixels from source (bitmap coordinates) onto dest.
    void drawBitmap(const CBitmap& bitmap, const CRect& dest, const CPoint& source);
    // One line of text, vertically centred in rect, clipped to it.
    void drawString(const char* text, const CRect& rect, CFont font, int face, const CColor& color,
                    CHoriTxtAlign align);

private:
    HDC context_;
    CFrame* frame_;
};

// A bitmap, reference counted: it starts with one reference, remember()
// adds one, forget() drops one and deletes the object at zero.
class CBitmap {
public:
    // [any thread] Loads a BITMAP resource of the module holding the toolkit's
    // code (the DLL, or a test program linking the resources); isLoaded()
    // tells whether that worked.
    explicit CBitmap(long resourceId);
    // [any thread] Takes ownership of a bitmap made in code.
    explicit CBitmap(qlumen::win32::UniqueBitmap bitmap);

    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    void remember() { ++references_; }
    void forget() {
        if (--references_ == 0) delete this;
    }
    int getNbReference() const { return references_; }

    bool isLoaded() const { return static_cast<bool>(bitmap_); }
    long getWidth() const { return size_.cx; }
    long getHeight() const { return size_.cy; }
    HBITMAP getHandle() const { return bitmap_.get(); }

    // [editor client thread] The whole bitmap with its top left at rect's, or
    // the part of it that starts at offset, as large as rect.
    void draw(CDrawContext* context, const CRect& rect);
    void draw(CDrawContext* context, const CRect& rect, const CPoint& offset);

    // Counts live bitmaps (a leak check for tests).
    static long liveCount();

protected:
    ~CBitmap();

private:
    qlumen::win32::UniqueBitmap bitmap_;
    SIZE size_{};
    int references_ = 1;
};

// A rectangle of the frame that draws itself and may take the mouse.
// [editor client thread] for everything but setDirty/isDirty (atomic).
class CView {
public:
    explicit CView(const CRect& size) : size_(size) {}
    virtual ~CView() = default;
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    virtual void draw(CDrawContext* context) = 0;

    // Mouse: down, each move while the frame tracks this view, up; lost when
    // the capture went elsewhere before the button came up. wheel: distance
    // in notches (positive away from the user). buttons: CButtonState bits.
    virtual void mouseDown(CPoint /*where*/, long /*buttons*/) {}
    virtual void mouseMoved(CPoint /*where*/, long /*buttons*/) {}
    virtual void mouseUp(CPoint /*where*/, long /*buttons*/) {}
    virtual void mouseLost() {}
    virtual bool wheel(CPoint /*where*/, float /*distance*/, long /*buttons*/) { return false; }
    // Whether a click here starts tracking (views that only show do not).
    virtual bool takesMouse() const { return false; }

    void setDirty(bool state = true) { dirty_.store(state, std::memory_order_relaxed); }
    bool isDirty() const { return dirty_.load(std::memory_order_relaxed); }
    const CRect& getViewSize() const { return size_; }

    void attached(CFrame* owner) { frame_ = owner; }
    CFrame* getFrame() const { return frame_; }

protected:
    CRect size_;
    CFrame* frame_ = nullptr;

private:
    std::atomic<bool> dirty_{true};
};

class CControl;

class CControlListener {
public:
    // [editor client thread] The user changed control's value.
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;

protected:
    ~CControlListener() = default;
};

// A view with a value and a tag. The value is clamped to the control's
// range (0..1 unless set otherwise); NaN is ignored.
class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener, long tag);

    virtual void setValue(float value);
    float getValue() const { return value_; }
    long getTag() const { return tag_; }
    void setMin(float minimum) { vmin_ = minimum; }
    void setMax(float maximum) { vmax_ = maximum; }
    float getMin() const { return vmin_; }
    float getMax() const { return vmax_; }
    CControlListener* getListener() const { return listener_; }

    // Bracket one user gesture for the host (through the frame's editor).
    void beginEdit();
    void endEdit();

protected:
    // Sets the value and, when it changed, tells the listener once.
    void changeByUser(float newValue);

    CControlListener* listener_;
    long tag_;
    float value_ = 0.0f;
    float vmin_ = 0.0f;
    float vmax_ = 1.0f;
};

// Value steps of user input. The wheel moves a value by 1/100 of its range
// per notch, by 1/1000 with Shift or Ctrl held; a drag with Shift held moves
// it at 1/10 of the pointer's speed.
inline constexpr float kWheelStep = 0.01f;
inline constexpr float kFineWheelStep = 0.001f;
inline constexpr float kFineDragFactor = 0.1f;

// A handle bitmap moved over a track bitmap. Positions are frame x
// coordinates of the handle's left edge: with kLeft value 0 puts it at
// minPos and 1 at maxPos (kRight: the other way round).
class CHorizontalSlider : public CControl {
public:
    CHorizontalSlider(const CRect& size, CControlListener* listener, long tag, long minPos, long maxPos,
                      CBitmap* handle, CBitmap* background, const CPoint& offset = CPoint(0, 0), long style = kLeft);
    ~CHorizontalSlider() override;

    void draw(CDrawContext* context) override;
    void mouseDown(CPoint where, long buttons) override;
    void mouseMoved(CPoint where, long buttons) override;
    void mouseUp(CPoint where, long buttons) override;
    void mouseLost() override;
    bool wheel(CPoint where, float distance, long buttons) override;
    bool takesMouse() const override { return true; }

    // The frame x of the handle's left edge for the current value.
    long handleLeft() const;
    long handleWidth() const;

private:
    float valueForHandleLeft(float left) const;
    void follow(CPoint where, long buttons);

    long minPos_;
    long maxPos_;
    CBitmap* handle_;
    CBitmap* background_;
    CPoint offset_;
    long style_;

    // Drag state: the value follows the pointer from this anchor.
    bool tracking_ = false;
    long anchorX_ = 0;
    float anchorValue_ = 0.0f;
    bool anchorFine_ = false;
};

// A two-state switch: the upper half of its bitmap shows off (value < 0.5),
// the lower half on. A click toggles between 0 and 1.
class COnOffButton : public CControl {
public:
    COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* bitmap, long style = 0);
    ~COnOffButton() override;

    void draw(CDrawContext* context) override;
    void mouseDown(CPoint where, long buttons) override;
    bool takesMouse() const override { return true; }

private:
    CBitmap* bitmap_;
    long style_;
};

// Shows a value as text over a background bitmap. Its value is not clamped
// (a display may show any range).
class CParamDisplay : public CControl {
public:
    using StringConvert = void (*)(float value, char* text);

    CParamDisplay(const CRect& size, CBitmap* background = nullptr, long style = 0);
    ~CParamDisplay() override;

    void draw(CDrawContext* context) override;

    void setFont(CFont newFont) { font_ = newFont; }
    void setTxtFace(int newFace) { face_ = newFace; }
    void setFontColor(CColor color) { fontColor_ = color; }
    void setStringConvert(StringConvert convert) { stringConvert_ = convert; }
    void setHoriAlign(CHoriTxtAlign align) { horiAlign_ = align; }
    // The text the display draws for its value now (at most 255 characters).
    void getText(char* text) const;

private:
    CBitmap* background_;
    long style_;
    CFont font_ = kNormalFont;
    int face_ = kNormalFace;
    CColor fontColor_{255, 255, 255, 255};
    StringConvert stringConvert_ = nullptr;
    CHoriTxtAlign horiAlign_ = kCenterText;
};

// The editor's window: a child of the host's window that owns its views and
// paints them double-buffered (everything into a memory bitmap, then one
// blit; no background erase), so nothing flickers.
class CFrame : public qlumen::win32::Window {
public:
    // [editor client thread] Creates the window; isOpen() tells whether that
    // worked.
    CFrame(const CRect& size, void* parentWindow, AEffGUIEditor* editor);
    // [editor client thread] Destroys the window and deletes the views.
    ~CFrame() override;

    bool isOpen() const { return handle() != nullptr; }
    HWND getSystemWindow() const { return handle(); }
    AEffGUIEditor* getEditor() const { return editor_; }

    void setBackground(CBitmap* bitmap);  // takes a reference
    // Takes ownership of view (deleted with the frame); false if it could not
    // be kept, in which case it is deleted at once.
    bool addView(CView* view);
    // Invalidates the rectangles of the dirty views; they are drawn at the
    // next paint.
    void invalidateDirtyViews();
    // The font of a display; made once per frame, owned by it.
    HFONT fontFor(CFont font, int face);

    // The private message a posted update arrives as.
    static constexpr UINT kUpdateMessage = WM_APP + 0x51;

protected:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept override;

private:
    void paint();
    CView* viewAt(CPoint where) const;
    void endTracking(bool lost);
    static long buttonState(WPARAM keys);

    CRect size_;
    AEffGUIEditor* editor_;
    CBitmap* background_ = nullptr;
    std::vector<CView*> views_;
    CView* tracked_ = nullptr;
    int wheelRemainder_ = 0;
    qlumen::win32::UniqueBitmap backBuffer_;
    qlumen::win32::UniqueFont fonts_[kNumStandardFonts][2];
};
