// Peak and RMS levels of interleaved audio, accumulated block by block so a
// long file never has to be in memory.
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
  int channels() const noexcept { return static_cast<int>(peaks.size()); }

 private:
  std::vector<double> peaks;
  std::vector<double> sumsOfSquares;
  std::int64_t frames = 0;
};

// A linear level in dBFS with two decimals; silence reads "-inf".
std::string decibelText(double level);

}  // namespace qlumen::cli
