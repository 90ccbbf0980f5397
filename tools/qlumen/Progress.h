// A progress bar on stderr for long renders. It appears only when stderr is
// a terminal and the render has already taken a while, so short runs and
// scripts see nothing.
#pragma once

#include <chrono>
#include <cstdint>

namespace qlumen::cli {

class ProgressBar {
 public:
  // totalFrames <= 0: the length is unknown; the bar then shows seconds done.
  ProgressBar(std::int64_t totalFrames, double sampleRateHz) noexcept;
  // Erases the bar if it was drawn.
  ~ProgressBar();

  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(std::int64_t framesDone) noexcept;

 private:
  using Clock = std::chrono::steady_clock;

  void draw(std::int64_t framesDone) noexcept;

  std::int64_t totalFrames;
  double sampleRateHz;
  bool enabled;
  bool drawn = false;
  Clock::time_point started;
  Clock::time_point lastDrawn;
};

}  // namespace qlumen::cli
