// One thread changes parameters and programs as fast as it can while another
// processes blocks. Run under ThreadSanitizer by the native-tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "EffectHarness.h"

namespace qlumen {
namespace {

using testing::EffectHarness;

TEST(Stress, ControlChangesDuringProcessingStayClean) {
  EffectHarness fx(44100, 512);
  std::atomic<bool> done{false};
  std::atomic<long> changes{0};

  std::thread control([&] {
    unsigned step = 0;
    while (!done.load()) {
      ++step;
      if (step % 7 == 0) {
        fx.dispatch(effSetProgram, 0, step % 11);
      } else {
        fx.setParameter(static_cast<VstInt32>(step % 5), static_cast<float>((step * 37) % 101) / 100.0f);
      }
      char name[kVstMaxProgNameLen];
      fx.dispatch(effGetProgramName, 0, 0, name);
      fx.getParameter(static_cast<VstInt32>(step % 4));
      changes.fetch_add(1);
    }
  });

  std::vector<float> source, sourceRight;
  testing::makeProgrammeSignal(source, sourceRight, 44100, 44100);
  float worst = 0.0f;
  for (int round = 0; round < 40; ++round) {
    std::vector<float> left = source, right = sourceRight;
    fx.process(left, right, round % 3 == 0 ? 512 : 300);
    for (std::size_t i = 0; i < left.size(); ++i) {
      ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "round " << round;
      worst = std::max({worst, std::fabs(left[i]), std::fabs(right[i])});
    }
    if (round % 10 == 9) {
      // The streaming side's own calls in the middle of the traffic.
      fx.dispatch(effMainsChanged, 0, 0);
      fx.dispatch(effSetSampleRate, 0, 0, nullptr, round % 20 == 9 ? 48000.0f : 44100.0f);
      fx.dispatch(effMainsChanged, 0, 1);
    }
  }
  done = true;
  control.join();
  EXPECT_GT(changes.load(), 100);
  // The limiter bounds the output; its knee may overshoot the ceiling slightly.
  EXPECT_LT(worst, 1.1f);
}

}  // namespace
}  // namespace qlumen
