/*
 * Copies a rectangle of a device context into memory by blitting it into a 32-bit DIB section and
 * taking the section's bits over into a Pixels value. readScreen obtains the screen's device
 * context and leaves the copying to readPixels. The result owns its values, so it outlives the GDI
 * objects used on the way.
 */
#include "tools/host/Pixels.h"

#include <algorithm>

#include "win32/GdiObjects.h"

namespace qlumen::host {

using win32::SelectedObject;
using win32::UniqueBitmap;
using win32::UniqueMemoryDc;
using win32::WindowDc;

bool Pixels::contains(std::uint32_t rgb) const {
    return std::find(values.begin(), values.end(), rgb) != values.end();
}

Pixels readPixels(HDC source, int left, int top, int width, int height) {
    Pixels pixels;
    if (width <= 0 || height <= 0) {
        return pixels;
    }
    pixels.width = width;
    pixels.height = height;
    pixels.values.assign(static_cast<std::size_t>(width) * height, 0);
    // A 32-bit top-down section: its bits are the pixels in reading order.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // The negative height makes the section top-down; a positive one would put the bottom line
    // first.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const UniqueMemoryDc memory(CreateCompatibleDC(source));
    const UniqueBitmap section(CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!memory || !section || bits == nullptr) {
        return pixels;
    }
    {
        const SelectedObject selected(memory.get(), section.get());
        BitBlt(memory.get(), 0, 0, width, height, source, left, top, SRCCOPY);
        // GDI may batch the blit, so it is flushed before the bits are read directly.
        GdiFlush();
    }
    const auto* values = static_cast<const std::uint32_t*>(bits);
    for (std::size_t i = 0; i < pixels.values.size(); ++i) {
        // The top byte of a BI_RGB pixel has no defined content; clearing it lets contains compare
        // plain 0x00RRGGBB values.
        pixels.values[i] = values[i] & 0x00FFFFFFu;
    }
    return pixels;
}

Pixels readScreen(const RECT& area) {
    const WindowDc screen(nullptr);
    if (!screen) {
        return {};
    }
    return readPixels(screen.get(), area.left, area.top, area.right - area.left, area.bottom - area.top);
}

}  // namespace qlumen::host
