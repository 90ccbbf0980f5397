// The tool's commands: render a file through the effect and list the
// effect's programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/qlumen/RenderOptions.h"
#include "tools/qlumen/Status.h"

namespace qlumen::cli {

// The sample buffers of one render together stay within this many bytes,
// whatever the channel count.
inline constexpr std::size_t kRenderBufferBytes = std::size_t{16} << 20;

// Called after each chunk of a render with the frames done so far, the
// total (0 when the length is not known) and the rate, for showing seconds.
// [the rendering thread]
using ProgressCallback = std::function<void(std::int64_t framesDone, std::int64_t framesTotal, double sampleRateHz)>;

// What a render measured, for the caller to report.
struct RenderResult {
    // Samples beyond the output's full scale (clipped when written); 0 for
    // float outputs, which hold them.
    std::int64_t clippedSamples = 0;
    // The largest sample magnitude the effect produced, linear (1 = 0 dBFS).
    double peak = 0.0;
    // Something about the input the user should hear of, though the render
    // succeeded (the MP3 decoder skipped damaged data); empty if nothing.
    std::string inputNote;
    // With options.verbose: the summary, one line each, without newlines.
    std::vector<std::string> summary;
};

// Renders options.inputPath to options.outputPath. Safe to call from
// several threads at once, for different outputs. [any thread]
[[nodiscard]] Status render(const RenderOptions& options, const ProgressCallback& progress, RenderResult& result);
// One line per program: index, name, and its four values with their texts.
[[nodiscard]] Status listPresets(std::FILE* out);

}  // namespace qlumen::cli
