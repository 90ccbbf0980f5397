// Sample values and levels of integer PCM, for the tools' summaries and for
// comparing renders sample by sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/host/WavFile.h"

namespace qlumen::host {

// The sample at p in units of its valid bits: the container's top validBits
// bits as a signed number (8-bit samples are offset binary).
[[nodiscard]] std::int32_t readSample(const PcmFormat& format, const std::uint8_t* p) noexcept;

struct PcmLevels {
    double peak = 0.0;  // linear, full scale 1.0
    double rms = 0.0;   // over every sample of every channel
    std::size_t frames = 0;
};

// Full scale is 2^(validBits - 1), so a square wave at the negative limit
// measures 0 dBFS. Only whole frames count.
[[nodiscard]] PcmLevels measureLevels(const PcmFormat& format, const std::uint8_t* data, std::size_t bytes) noexcept;

// "-3.01 dBFS", or "-inf dBFS" for silence.
[[nodiscard]] std::string decibelsText(double level);

}  // namespace qlumen::host
