// Pictures of what is on the screen, for the UI driver: a rectangle of the
// screen read back through the screen's device context (so windows of every
// thread appear as the user sees them) and written as a 24-bit BMP.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qlumen::host {

struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgr;  // top row first, 3 bytes a pixel, no padding
};

// [any thread] False when the screen cannot be read.
[[nodiscard]] bool captureScreen(const RECT& area, ScreenImage& image) noexcept;

// False with a one-line reason when the file cannot be written.
[[nodiscard]] bool writeBmp(const std::string& path, const ScreenImage& image, std::string& error);

}  // namespace qlumen::host
