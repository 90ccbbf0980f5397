// Mono and more-than-stereo files: which channels the effect sees and what
// the output carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ToolTestSupport.h"

namespace qlumen::tooltest {
namespace {

constexpr int kFrames = 12000;
constexpr int kRate = 44100;

double largestDifference(const std::vector<float>& actual, const std::vector<float>& expected, std::size_t offset) {
  double largest = 0.0;
  for (std::size_t i = 0; i < actual.size(); ++i) largest = std::max(largest, std::fabs(double(actual[i]) - expected[i + offset]));
  return largest;
}

class Channels : public ::testing::Test {
 protected:
  RunResult render(const std::string& input, const std::string& output, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"render", (dir / input).string(), (dir / output).string(), "--preset", "Cinema"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runQlumen(args);
  }
  TemporaryDirectory dir;
};

// A mono file is the same signal on both inputs; the file written is mono
// and carries the effect's right output, free of the width stage's phase.
TEST_F(Channels, MonoIsFedToBothInputsAndWrittenFromTheRightOutput) {
  const std::vector<float> mono = testSignal(1, kFrames, kRate);
  writeSound(dir / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 1, mono);
  const RunResult run = render("mono.wav", "out.wav");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Sound output = readSound(dir / "out.wav");
  ASSERT_EQ(output.info.channels, 1);
  ASSERT_EQ(output.frames(), kFrames);
  const EffectStream expected = renderWithEffect(mono, mono, kRate, 4, {});
  EXPECT_LE(largestDifference(output.samples, expected.right, expected.latency), 1e-6);
}

TEST_F(Channels, MonoToStereoWritesBothOutputs) {
  const std::vector<float> mono = testSignal(1, kFrames, kRate);
  writeSound(dir / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 1, mono);
  const RunResult run = render("mono.wav", "out.wav", {"--mono-to-stereo"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Sound output = readSound(dir / "out.wav");
  ASSERT_EQ(output.info.channels, 2);
  ASSERT_EQ(output.frames(), kFrames);
  const EffectStream expected = renderWithEffect(mono, mono, kRate, 4, {});
  EXPECT_LE(largestDifference(output.channel(0), expected.left, expected.latency), 1e-6);
  EXPECT_LE(largestDifference(output.channel(1), expected.right, expected.latency), 1e-6);
}

// Front left and right are enhanced; the other channels come out unchanged
// and in time with them: as they were when aligned, delayed by the
// latency when the latency is kept.
TEST_F(Channels, ChannelsBeyondTheFirstTwoPassThroughInTime) {
  const std::vector<float> samples = testSignal(4, kFrames, kRate);
  writeSound(dir / "quad.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 4, samples);
  const Sound input = readSound(dir / "quad.wav");
  const EffectStream expected = renderWithEffect(input.channel(0), input.channel(1), kRate, 4, {});
  const std::size_t latency = static_cast<std::size_t>(expected.latency);

  ASSERT_EQ(render("quad.wav", "aligned.wav").exitCode, 0);
  const Sound aligned = readSound(dir / "aligned.wav");
  ASSERT_EQ(aligned.info.channels, 4);
  ASSERT_EQ(aligned.frames(), kFrames);
  EXPECT_LE(largestDifference(aligned.channel(0), expected.left, latency), 1e-6);
  EXPECT_LE(largestDifference(aligned.channel(1), expected.right, latency), 1e-6);
  EXPECT_EQ(aligned.channel(2), input.channel(2));
  EXPECT_EQ(aligned.channel(3), input.channel(3));

  ASSERT_EQ(render("quad.wav", "raw.wav", {"--keep-latency", "--block", "100"}).exitCode, 0);
  const Sound raw = readSound(dir / "raw.wav");
  ASSERT_EQ(raw.frames(), kFrames);
  EXPECT_LE(largestDifference(raw.channel(0), expected.left, 0), 1e-6);
  for (int channel : {2, 3}) {
    std::vector<float> delayed(latency, 0.0f);
    const std::vector<float> original = input.channel(channel);
    delayed.insert(delayed.end(), original.begin(), original.end() - static_cast<std::ptrdiff_t>(latency));
    EXPECT_EQ(raw.channel(channel), delayed) << "channel " << channel;
  }
}

}  // namespace
}  // namespace qlumen::tooltest
