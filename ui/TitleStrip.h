// The editor frame's title strip: a left piece, a one-pixel middle column
// repeated as far as needed, and a right piece, composed once into one
// bitmap of the editor's width.
#pragma once

#include <windows.h>

#include "win32/GdiObjects.h"

namespace qlumen::ui {

struct TitleStrip {
    win32::UniqueBitmap bitmap;  // null when it could not be composed
    int width = 0;
    int height = 0;  // the left piece's
};

// [ui thread] Composes a strip `width` wide from the three pieces (not
// taken over): the left piece at x = 0, the middle column at every x from
// the left piece's width up to width - rightWidth - 1, the right piece at
// width - rightWidth; each a plain copy of the piece at its own size. The
// strip is compatible with the left piece and as high as it.
[[nodiscard]] TitleStrip composeTitleStrip(HBITMAP left, HBITMAP middle, HBITMAP right, int width) noexcept;

// [ui thread] The same from the module's bitmaps 208 (left), 209 (middle)
// and 210 (right).
[[nodiscard]] TitleStrip loadTitleStrip(HINSTANCE instance, int width) noexcept;

}  // namespace qlumen::ui
