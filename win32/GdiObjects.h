// Owners of GDI objects and device contexts, one per release call:
// DeleteObject for bitmaps, fonts and brushes, DeleteDC for memory
// contexts, ReleaseDC for window contexts, EndPaint for paint contexts, and
// a selection that puts the previous object back.
#pragma once

#include <windows.h>

#include "win32/UniqueResource.h"

namespace qlumen::win32 {
using UniqueBitmap = UniqueResource<HBITMAP, &DeleteObject>;
using UniqueFont = UniqueResource<HFONT, &DeleteObject>;
using UniqueBrush = UniqueResource<HBRUSH, &DeleteObject>;
// A context from CreateCompatibleDC.
using UniqueMemoryDc = UniqueResource<HDC, &DeleteDC>;

// GetDC for the window's lifetime of this object, then ReleaseDC.
class WindowDc {
public:
    explicit WindowDc(HWND window) noexcept : window_(window), context_(GetDC(window)) {}
    ~WindowDc() {
        if (context_ != nullptr) {
            ReleaseDC(window_, context_);
        }
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;

    [[nodiscard]] HDC get() const noexcept { return context_; }
    explicit operator bool() const noexcept { return context_ != nullptr; }

private:
    HWND window_;
    HDC context_;
};

// BeginPaint on construction, EndPaint on destruction; validates the update
// region even when nothing is drawn.
class PaintDc {
public:
    explicit PaintDc(HWND window) noexcept : window_(window), context_(BeginPaint(window, &paint_)) {}
    ~PaintDc() { EndPaint(window_, &paint_); }
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;

    [[nodiscard]] HDC get() const noexcept { return context_; }
    [[nodiscard]] const RECT& updateRect() const noexcept { return paint_.rcPaint; }
    explicit operator bool() const noexcept { return context_ != nullptr; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC context_;
};

// Selects an object into a context and selects the previous one back, so the
// object can be deleted afterwards (a selected object cannot be).
class SelectedObject {
public:
    SelectedObject(HDC context, HGDIOBJ object) noexcept
        : context_(context), previous_(object != nullptr ? SelectObject(context, object) : nullptr) {}
    ~SelectedObject() {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) {
            SelectObject(context_, previous_);
        }
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC context_;
    HGDIOBJ previous_;
};

// A bitmap's width and height; 0 x 0 for a null or unreadable handle.
[[nodiscard]] SIZE bitmapSize(HBITMAP bitmap) noexcept;

}  // namespace qlumen::win32
