/*
 * Decodes little-endian integer PCM of 8, 16, 24 or 32 bits and measures its peak and RMS against
 * full scale. measureLevels walks the whole frames sample by sample through readSample, and
 * decibelsText turns a linear level into text.
 */
#include "tools/host/PcmLevels.h"

#include <cmath>
#include <cstdio>

namespace qlumen::host {

std::int32_t readSample(const PcmFormat& format, const std::uint8_t* p) noexcept {
    std::int32_t container = 0;
    switch (format.containerBits) {
        case 8:
            // Offset binary: 0 becomes -128, 128 becomes 0 and 255 becomes 127.
            container = static_cast<std::int32_t>(p[0]) - 128;
            break;
        case 16:
            container = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
            break;
        case 24: {
            const std::uint32_t raw = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                      (static_cast<std::uint32_t>(p[2]) << 16);
            // Moves bit 23 into the sign bit and shifts back to extend the sign: 0xFFFFFF becomes
            // -1.
            container = static_cast<std::int32_t>(raw << 8) >> 8;
            break;
        }
        case 32:
            container = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
            break;
        default:
            return 0;
    }
    // Valid bits sit at the top of the container, so 24 valid bits in 32 are shifted down by 8.
    const int unused = format.containerBits - format.validBits;
    return unused > 0 ? container >> unused : container;
}

PcmLevels measureLevels(const PcmFormat& format, const std::uint8_t* data, std::size_t bytes) noexcept {
    PcmLevels levels;
    const std::size_t align = format.blockAlign();
    if (align == 0 || format.validBits == 0) return levels;
    levels.frames = bytes / align;
    const std::size_t sampleBytes = format.containerBits / 8u;
    const std::size_t samples = levels.frames * format.channels;
    // For 16 valid bits this is 32768, so -32768 measures exactly 1.0 and 32767 just under it.
    const double fullScale = std::ldexp(1.0, format.validBits - 1);
    double sumOfSquares = 0.0;
    double peak = 0.0;
    for (std::size_t i = 0; i < samples; ++i) {
        const double value = readSample(format, data + i * sampleBytes) / fullScale;
        peak = std::fmax(peak, std::fabs(value));
        sumOfSquares += value * value;
    }
    levels.peak = peak;
    levels.rms = samples == 0 ? 0.0 : std::sqrt(sumOfSquares / static_cast<double>(samples));
    return levels;
}

std::string decibelsText(double level) {
    // Written as a negated comparison so that NaN also takes this branch; log10 of zero is never
    // computed.
    if (!(level > 0.0)) return "-inf dBFS";
    char text[32];
    // A level of 0.5 gives "-6.02 dBFS".
    std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(level));
    return text;
}

}  // namespace qlumen::host
