// Peak and RMS levels of interleaved audio, accumulated block by block so a
// long file never has to be in memory. Samples that are not finite (NaN or
// infinity, which float files can hold) are counted apart and left out of
// the levels, which are those of the finite samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qlumen::cli {

class AudioStats {
public:
    explicit AudioStats(int channels);

    void add(const float* interleaved, std::int64_t frames) noexcept;

    // Over all channels; 0 when nothing was added.
    double peak() const noexcept;
    double rms() const noexcept;
    double channelPeak(int channel) const noexcept;
    double channelRms(int channel) const noexcept;
    int channels() const noexcept { return static_cast<int>(peaks_.size()); }
    std::int64_t nonFiniteSamples(int channel) const noexcept;
    std::int64_t nonFiniteSamples() const noexcept;

private:
    std::vector<double> peaks_;
    std::vector<double> sumsOfSquares_;
    std::vector<std::int64_t> nonFinite_;
    std::int64_t frames_ = 0;
};

// A linear level in dBFS with two decimals; silence reads "-inf".
std::string decibelText(double level);

}  // namespace qlumen::cli
