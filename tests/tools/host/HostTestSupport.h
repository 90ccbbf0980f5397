// Shared by the DirectShow-graph tests: where the prepared files are, how
// to run the plug-in in a graph, and how two renders compare.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/host/AudioGraph.h"
#include "tools/host/WavFile.h"

namespace qlumen::test {

// The folder the set-up script prepared (clips, native references, the
// registered prefix), as a Windows path; empty when the tests were started
// without it.
[[nodiscard]] std::string preparedFolder();
[[nodiscard]] std::string preparedFile(const std::string& name);
[[nodiscard]] bool fileExists(const std::string& path);

// A Unix path as Wine sees it (Z: maps the Unix root); Windows paths are
// returned unchanged.
[[nodiscard]] std::string windowsPathOf(const std::string& path);

// Options for one run of the graph. The plug-in's stored settings are not
// trusted: every run sets a preset and the switches it needs.
struct GraphRunOptions {
    int presetIndex = 0;
    LONG bypass = 0;
    BOOL enabled = TRUE;
};

struct GraphRunResult {
    host::PcmFormat parsedFormat;
    bool redescribed = false;
    host::GraphDelivery delivery;
    int latencyFrames = 0;
};

// Builds the graph for the file, applies the options through the plug-in's
// interfaces inside the wrapper, runs it to the end. Any failure is a
// GoogleTest failure (check with HasFatalFailure).
void runGraph(const std::string& path, const GraphRunOptions& options, GraphRunResult& result);

struct PcmDifference {
    std::size_t samples = 0;    // compared
    std::int64_t largest = 0;   // largest |a - b|, in units of the valid bits
    std::size_t differing = 0;  // samples with a != b
    std::size_t beyond = 0;     // samples with |a - b| above the threshold asked for
};

// Sample by sample over the common length; both in the same format.
[[nodiscard]] PcmDifference comparePcm(const host::PcmFormat& format, const std::uint8_t* a, const std::uint8_t* b,
                                       std::size_t bytes, std::int64_t threshold = 0);

// The first frame in which any channel is not zero, or frames when none.
[[nodiscard]] std::size_t firstSoundingFrame(const host::PcmFormat& format, const std::uint8_t* data,
                                             std::size_t bytes);

}  // namespace qlumen::test
