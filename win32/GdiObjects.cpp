/*
 * Asks GDI for a bitmap's dimensions and turns any failure into an empty size.
 */
#include "win32/GdiObjects.h"

namespace qlumen::win32 {

SIZE bitmapSize(HBITMAP bitmap) noexcept {
    BITMAP info{};
    if (bitmap == nullptr || GetObjectA(bitmap, sizeof info, &info) != sizeof info) {
        return SIZE{0, 0};
    }
    return SIZE{info.bmWidth, info.bmHeight};
}

}  // namespace qlumen::win32
