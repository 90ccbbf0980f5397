// Bytes one sample of a libsndfile subtype takes in a file.
#pragma once

#include <sndfile.h>

namespace qlumen::cli {

// Bytes of one sample of a plain PCM or floating-point subtype; 0 for
// block-coded and compressed subtypes, whose samples have no fixed size.
[[nodiscard]] constexpr int pcmSampleBytes(int subtype) noexcept {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

}  // namespace qlumen::cli
