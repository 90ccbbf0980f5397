// What `qlumen info` and `render --verbose` say about a file's level: peak
// and RMS per channel, integrated loudness and true peak.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/qlumen/Status.h"

namespace qlumen::cli {

struct FileLevels {
    SF_INFO info{};
    std::int64_t frames = 0;
    // What the header states, when the file holds fewer frames; else -1.
    std::int64_t statedFrames = -1;
    // Linear, 1.0 is full scale; one entry per channel.
    std::vector<double> peak;
    std::vector<double> rms;
    std::vector<double> truePeak;
    double overallPeak = 0.0;
    double overallRms = 0.0;
    double overallTruePeak = 0.0;
    double loudnessLufs = 0.0;  // -infinity when too short or silent
    // NaN and infinite samples per channel: left out of peak and RMS, and
    // silence to the loudness meter, which needs every sample in its time.
    std::vector<std::int64_t> nonFinite;
};

// Reads the whole file once, block by block. A file that ends before its
// stated length fails, with the levels of what it holds measured.
[[nodiscard]] Status measureFile(const std::string& path, FileLevels& levels);

// The info command: one block of lines per file on out. A file that cannot be
// read gets its one-line reason on err and the others are still measured.
// Answers how many files failed.
int reportFiles(const std::vector<std::string>& paths, std::FILE* out, std::FILE* err);

// "-23.0 LUFS -> -16.4 LUFS, true peak -3.10 -> -0.52 dBTP".
std::string loudnessChange(const FileLevels& before, const FileLevels& after);

}  // namespace qlumen::cli
