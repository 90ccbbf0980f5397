// The tool's commands: render a file through the effect, list the effect's
// programs, and measure files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/qlumen/RenderOptions.h"
#include "tools/qlumen/Status.h"

namespace qlumen::cli {

// Renders options.inputPath to options.outputPath. With options.verbose a
// short summary goes to summary.
[[nodiscard]] Status render(const RenderOptions& options, std::FILE* summary);
// One line per program: index, name, and its four values with their texts.
[[nodiscard]] Status listPresets(std::FILE* out);
// Format, length, peak and RMS level of each file.
[[nodiscard]] Status describeFiles(const std::vector<std::string>& paths, std::FILE* out);

}  // namespace qlumen::cli
