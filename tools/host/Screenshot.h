// Screenshots for the UI driver, written as 24-bit BMPs.
#pragma once

#include <string>

#include "tools/host/Pixels.h"

namespace qlumen::host {

// False with a one-line reason when the file cannot be written.
[[nodiscard]] bool writeBmp(const std::string& path, const Pixels& image, std::string& error);

}  // namespace qlumen::host
