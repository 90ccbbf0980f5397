#include "tools/qlumen/LossyQuality.h"

#include <sndfile.h>

#include <algorithm>

namespace qlumen::cli {
namespace {

// The value at quality 0, 5 and 10, and straight lines between.
double between(double atZero, double atFive, double atTen, double quality) noexcept {
    quality = std::clamp(quality, 0.0, 10.0);
    return quality <= 5.0 ? atZero + (atFive - atZero) * quality / 5.0
                          : atFive + (atTen - atFive) * (quality - 5.0) / 5.0;
}

// libsndfile gives Opus 6 kb/s per channel at level 1 and 256 kb/s at 0,
// evenly between; its Vorbis level is 1 - oggenc's quality / 10, and its
// MP3 level LAME's VBR setting / 10 (its level 1, -V 10, is refused).
constexpr double kOpusSmallestBitsPerChannel = 6000.0;
constexpr double kOpusLargestBitsPerChannel = 256000.0;

}  // namespace

double compressionLevelFor(int subtype, double quality) noexcept {
    switch (subtype) {
        case SF_FORMAT_VORBIS:
            return 1.0 - between(0.0, 5.0, 10.0, quality) / 10.0;
        case SF_FORMAT_MPEG_LAYER_III:
            return between(9.0, 2.0, 0.0, quality) / 10.0;
        case SF_FORMAT_OPUS: {
            // The scale's figures are for stereo: half as much per channel.
            const double bitsPerChannel = between(24000.0, 64000.0, 128000.0, quality);
            return std::clamp((kOpusLargestBitsPerChannel - bitsPerChannel) /
                                  (kOpusLargestBitsPerChannel - kOpusSmallestBitsPerChannel),
                              0.0, 1.0);
        }
        default:
            return 1.0 - quality / 10.0;
    }
}

}  // namespace qlumen::cli
