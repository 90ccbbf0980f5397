// WAV into a pipe, as sox and ffmpeg write it: the header cannot be
// completed at the end, so its RIFF and data sizes say "unknown"
// (0xFFFFFFFF) and readers take the samples up to the end of the stream.
// The samples follow as raw little-endian words of the WAV's own coding.
#pragma once

#include <sndfile.h>

#include "tools/qlumen/Status.h"

namespace qlumen::cli {

// The sample codings such a WAV holds: integer PCM, float, A-law and
// u-law (block-coded ones need sizes the stream cannot give).
bool streamedWavHolds(int subtype) noexcept;

// Writes the header for info (a WAV format with one of those codings) to
// fd, and answers in rawFormat the libsndfile format of the samples after it.
[[nodiscard]] Status writeStreamedWavHeader(int fd, const SF_INFO& info, int& rawFormat);

}  // namespace qlumen::cli
