// Reading back what a device context shows: a window, the screen (every
// thread's windows as the user sees them) or a bitmap.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qlumen::host {

// Pixels as 0x00RRGGBB, row by row from the top.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> values;
    [[nodiscard]] std::uint32_t at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
    [[nodiscard]] bool contains(std::uint32_t rgb) const;
};

// [any thread] width x height pixels from (left, top) of source: empty for
// an empty area, all zero when no buffer could be made to copy them into.
[[nodiscard]] Pixels readPixels(HDC source, int left, int top, int width, int height);
// [any thread] A rectangle of the screen; empty when the screen cannot be read.
[[nodiscard]] Pixels readScreen(const RECT& area);

}  // namespace qlumen::host
