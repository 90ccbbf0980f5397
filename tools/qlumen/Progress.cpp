#include "tools/qlumen/Progress.h"

#include <unistd.h>

#include <cstdio>

#include "tools/qlumen/InterruptCleanup.h"

namespace qlumen::cli {
namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(1500);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;

}  // namespace

ProgressBar::ProgressBar(std::int64_t totalFrames, double sampleRateHz) noexcept
    : totalFrames(totalFrames),
      sampleRateHz(sampleRateHz > 0.0 ? sampleRateHz : 1.0),
      enabled(isatty(STDERR_FILENO) != 0),
      started(Clock::now()),
      lastDrawn(started) {}

ProgressBar::~ProgressBar() {
  if (!drawn) return;
  std::fputs("\r\033[K", stderr);
  setProgressLineOpen(false);
}

void ProgressBar::update(std::int64_t framesDone) noexcept {
  if (!enabled) return;
  const auto now = Clock::now();
  if (now - started < kQuietStart || (drawn && now - lastDrawn < kRedrawInterval)) return;
  lastDrawn = now;
  draw(framesDone);
}

void ProgressBar::draw(std::int64_t framesDone) noexcept {
  const double secondsDone = static_cast<double>(framesDone) / sampleRateHz;
  if (totalFrames > 0) {
    double fraction = static_cast<double>(framesDone) / static_cast<double>(totalFrames);
    fraction = fraction < 0.0 ? 0.0 : (fraction > 1.0 ? 1.0 : fraction);
    const int filled = static_cast<int>(fraction * kBarWidth);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = 0;
    std::fprintf(stderr, "\r[%s] %3d%%  %.1f / %.1f s", bar, static_cast<int>(fraction * 100.0), secondsDone,
                 static_cast<double>(totalFrames) / sampleRateHz);
  } else {
    std::fprintf(stderr, "\r%.1f s rendered", secondsDone);
  }
  std::fflush(stderr);
  // An interrupt now must end the line before the shell's prompt.
  if (!drawn) setProgressLineOpen(true);
  drawn = true;
}

}  // namespace qlumen::cli
