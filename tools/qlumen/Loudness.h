// Loudness and true peak after EBU R128 / ITU-R BS.1770, measured by
// libebur128. Memory stays flat for any length: the gating works on the
// library's histogram, not on a list of every block.
#pragma once

#include <ebur128.h>

#include <cstdint>
#include <string>

#include "tools/qlumen/Status.h"

namespace qlumen::cli {

class LoudnessMeter {
public:
    LoudnessMeter() = default;
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Fails only when the library cannot take the format (or is out of memory).
    [[nodiscard]] Status start(int channels, int sampleRateHz);
    [[nodiscard]] Status add(const float* interleaved, std::int64_t frames) noexcept;

    // Integrated loudness in LUFS; -infinity for silence or less than one
    // 400 ms gating block.
    double integratedLufs() const noexcept;
    // The largest inter-sample peak, linear (1.0 is full scale).
    double truePeak(int channel) const noexcept;
    double truePeak() const noexcept;
    int channels() const noexcept { return channelCount_; }

private:
    ebur128_state* state_ = nullptr;
    int channelCount_ = 0;
};

// "-14.2 LUFS", or "-inf LUFS".
std::string lufsText(double lufs);

}  // namespace qlumen::cli
