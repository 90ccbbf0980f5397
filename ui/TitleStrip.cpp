/*
 * Loads three pieces and copies them side by side into one new bitmap. A missing piece, a width of
 * 0 or less, or a failed context or bitmap gives an empty strip, so callers test the bitmap. The
 * result has its own pixels, so the loaded pieces are freed on return.
 */
#include "ui/TitleStrip.h"

#include <utility>

#include "resources/ResourceIds.h"

namespace qlumen::ui {
namespace {

win32::UniqueBitmap loadBitmap(HINSTANCE instance, WORD id) noexcept {
    return win32::UniqueBitmap(LoadBitmapA(instance, MAKEINTRESOURCEA(id)));
}

}  // namespace

TitleStrip composeTitleStrip(HBITMAP left, HBITMAP middle, HBITMAP right, int width) noexcept {
    TitleStrip strip;
    const SIZE leftSize = win32::bitmapSize(left);
    const SIZE middleSize = win32::bitmapSize(middle);
    const SIZE rightSize = win32::bitmapSize(right);
    if (width <= 0 || leftSize.cy <= 0) {
        return strip;
    }
    const win32::WindowDc screen(nullptr);
    const win32::UniqueMemoryDc source(CreateCompatibleDC(screen.get()));
    const win32::UniqueMemoryDc target(CreateCompatibleDC(screen.get()));
    if (!source || !target) {
        return strip;
    }
    win32::UniqueBitmap composed;
    {
        // A bitmap made compatible with a context that holds the left piece
        // takes the piece's format.
        const win32::SelectedObject leftIn(source.get(), left);
        // A fresh memory context holds a monochrome bitmap, so without the left piece selected the
        // strip would come out in black and white.
        composed.reset(CreateCompatibleBitmap(source.get(), width, leftSize.cy));
    }
    if (!composed) {
        return strip;
    }
    {
        const win32::SelectedObject composedIn(target.get(), composed.get());
        {
            const win32::SelectedObject pieceIn(source.get(), left);
            BitBlt(target.get(), 0, 0, leftSize.cx, leftSize.cy, source.get(), 0, 0, SRCCOPY);
        }
        {
            const win32::SelectedObject pieceIn(source.get(), middle);
            // With width 100, left 30 and right 20, x runs from 30 to 79 and the right piece
            // starts at 80. At width 40 the loop doesn't run, and the right piece, at 20, covers
            // the left one's last 10 columns.
            for (int x = leftSize.cx; x < width - rightSize.cx; ++x) {
                BitBlt(target.get(), x, 0, middleSize.cx, middleSize.cy, source.get(), 0, 0, SRCCOPY);
            }
        }
        {
            const win32::SelectedObject pieceIn(source.get(), right);
            BitBlt(target.get(), width - rightSize.cx, 0, rightSize.cx, rightSize.cy, source.get(), 0, 0, SRCCOPY);
        }
    }
    // The selection has ended by now; a bitmap still selected in one context can't be selected
    // into another.
    strip.bitmap = std::move(composed);
    strip.width = width;
    strip.height = leftSize.cy;
    return strip;
}

TitleStrip loadTitleStrip(HINSTANCE instance, int width) noexcept {
    const win32::UniqueBitmap left = loadBitmap(instance, IDB_STRIP_LEFT);
    const win32::UniqueBitmap right = loadBitmap(instance, IDB_STRIP_RIGHT);
    const win32::UniqueBitmap middle = loadBitmap(instance, IDB_STRIP_MIDDLE);
    if (!left || !right || !middle) {
        return {};
    }
    return composeTitleStrip(left.get(), middle.get(), right.get(), width);
}

}  // namespace qlumen::ui
