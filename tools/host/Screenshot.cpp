#include "tools/host/Screenshot.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "win32/GdiObjects.h"

namespace qlumen::host {

bool captureScreen(const RECT& area, ScreenImage& image) noexcept {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return false;
  win32::WindowDc screen(nullptr);
  if (!screen) return false;
  win32::UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
  win32::UniqueBitmap bitmap(CreateCompatibleBitmap(screen.get(), width, height));
  if (!memory || !bitmap) return false;
  {
    win32::SelectedObject selected(memory.get(), bitmap.get());
    if (!BitBlt(memory.get(), 0, 0, width, height, screen.get(), area.left, area.top, SRCCOPY)) return false;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(height));
  if (GetDIBits(memory.get(), bitmap.get(), 0, static_cast<UINT>(height), rows.data(), &info, DIB_RGB_COLORS) !=
      height) {
    return false;
  }
  image.width = width;
  image.height = height;
  image.bgr.resize(static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(image.bgr.data() + static_cast<std::size_t>(y) * width * 3, rows.data() + y * stride,
                static_cast<std::size_t>(width) * 3);
  }
  return true;
}

bool writeBmp(const std::string& path, const ScreenImage& image, std::string& error) {
  const std::size_t stride = (static_cast<std::size_t>(image.width) * 3 + 3) & ~std::size_t{3};
  const std::size_t pixelBytes = stride * static_cast<std::size_t>(image.height);
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER header{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = static_cast<DWORD>(file.bfOffBits + pixelBytes);
  header.biSize = sizeof header;
  header.biWidth = image.width;
  header.biHeight = image.height;  // bottom-up, as readers expect
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(pixelBytes);

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!out) {
    error = "cannot write '" + path + "'";
    return false;
  }
  std::vector<std::uint8_t> row(stride, 0);
  bool written = std::fwrite(&file, sizeof file, 1, out.get()) == 1 &&
                 std::fwrite(&header, sizeof header, 1, out.get()) == 1;
  for (int y = image.height - 1; written && y >= 0; --y) {
    std::memcpy(row.data(), image.bgr.data() + static_cast<std::size_t>(y) * image.width * 3,
                static_cast<std::size_t>(image.width) * 3);
    written = std::fwrite(row.data(), 1, stride, out.get()) == stride;
  }
  if (!written || std::fclose(out.release()) != 0) {
    error = "cannot write '" + path + "'";
    return false;
  }
  return true;
}

}  // namespace qlumen::host
