// One quality scale for the lossy encoders: --quality 0 (smallest) to 10
// (best) means about the same to the ear whichever codec is written, each
// mapped onto the range its own tools offer:
//
//   quality  Vorbis (oggenc -q)  MP3 (LAME VBR -V)  Opus (stereo bit rate)
//      0          0                    9                 48 kb/s
//      5          5                    2                128 kb/s
//     10         10                    0                256 kb/s
//
// with straight lines between those points. 5 is the default.
#pragma once

namespace qlumen::cli {

inline constexpr double kDefaultQuality = 5.0;

// libsndfile's SFC_SET_COMPRESSION_LEVEL for quality 0..10 with the given
// encoding (SF_FORMAT_VORBIS, _OPUS or _MPEG_LAYER_III); 0 is libsndfile's
// best, 1 its smallest. Opus's rate is per channel: a mono file gets half.
[[nodiscard]] double compressionLevelFor(int subtype, double quality) noexcept;

}  // namespace qlumen::cli
