// The plug-in in the DirectShow graph a player's chain builds, under Wine's
// DirectShow: File Source (Async) -> WAVE parser -> DMO Wrapper -> Sample
// Grabber -> Null Renderer, run unpaced to EC_COMPLETE.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/tools/host/HostTestSupport.h"
#include "tools/host/WavFile.h"

namespace qlumen::test {
namespace {

using host::PcmFormat;
using host::WavAudio;

// Wine's DMO Wrapper hands the plug-in the parser's 40 ms buffers, 1764
// frames at 44.1 kHz, and each comes back as one output block (its output
// buffers hold max(GetOutputSizeInfo, 16384) bytes). The references are
// rendered in blocks of the same size, though the effect's output does not
// depend on the block size.
constexpr std::size_t kWrapperChunkFrames = 1764;

// The graph's output against the native renderer's. Both run the same
// effect on the same samples; they differ only in the conversions around
// it. The plug-in reads a positive 16-bit sample as x/32767 and a negative
// one as x/32768 where the native tool (through libsndfile) reads x/32768,
// so positive input differs by up to one part in 32767, under one step at
// full scale; and on the way out the plug-in truncates 16-bit samples
// toward zero where libsndfile rounds to nearest, one more step at most.
// For 24 bits the plug-in rounds and libsndfile drops the bits below the
// 24, again one step, plus the input scaling (now one part in 2^23) that
// can move a float by one unit in its last place. Two steps of the format
// bound both; measured on the demo clip: 2 for 16 bits, 1 for 24.
constexpr std::int64_t kNativeToleranceSteps = 2;

bool sameLayout(const PcmFormat& a, const PcmFormat& b) {
    return a.channels == b.channels && a.sampleRate == b.sampleRate && a.containerBits == b.containerBits &&
           a.validBits == b.validBits;
}

std::string nativeMissingReason() {
    std::ifstream file(preparedFile("native-missing.txt"));
    if (!file) return {};
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void readPrepared(const std::string& name, WavAudio& audio) {
    const std::string path = preparedFile(name);
    ASSERT_FALSE(preparedFolder().empty()) << "QLUMEN_HOST_TEST_WORK is not set: run the tests through ctest";
    std::string error;
    ASSERT_TRUE(host::readWav(path, audio, error)) << error << " (the dshow.prepare test makes it)";
}

struct NativeCase {
    const char* clip;
    int preset;
    bool redescribed;  // Wine's parser gives wide samples as plain PCM
};

class GraphAgainstNative : public ::testing::TestWithParam<NativeCase> {};

TEST_P(GraphAgainstNative, DeliversTheNativeRenderWithinTwoSteps) {
    const NativeCase& c = GetParam();
    WavAudio input;
    readPrepared(std::string(c.clip) + ".wav", input);
    if (HasFatalFailure()) return;

    GraphRunResult run;
    runGraph(preparedFile(std::string(c.clip) + ".wav"), {c.preset}, run);
    if (HasFatalFailure()) return;
    const host::GraphDelivery& delivered = run.delivery;

    EXPECT_EQ(run.redescribed, c.redescribed);
    EXPECT_TRUE(sameLayout(delivered.format, input.format)) << host::describeFormat(delivered.format);
    EXPECT_EQ(delivered.largestSampleBytes, kWrapperChunkFrames * input.format.blockAlign());
    EXPECT_TRUE(delivered.timeLineContinuous);
    ASSERT_EQ(delivered.pcm.size(), input.data.size()) << "the plug-in must return every frame it is given";

    // The effect is at work: most samples move by more than a few steps.
    const PcmDifference fromInput =
        comparePcm(input.format, delivered.pcm.data(), input.data.data(), input.data.size(), 8);
    EXPECT_GT(fromInput.beyond, fromInput.samples / 2);

    const std::string reference = "native-" + std::string(c.clip) + "-preset" + std::to_string(c.preset) + ".wav";
    if (const std::string reason = nativeMissingReason(); !reason.empty()) GTEST_SKIP() << reason;
    WavAudio native;
    readPrepared(reference, native);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(sameLayout(native.format, input.format)) << host::describeFormat(native.format);
    ASSERT_EQ(native.data.size(), delivered.pcm.size());
    const PcmDifference difference =
        comparePcm(input.format, delivered.pcm.data(), native.data.data(), native.data.size());
    EXPECT_LE(difference.largest, kNativeToleranceSteps)
        << difference.differing << " of " << difference.samples << " samples differ";
}

INSTANTIATE_TEST_SUITE_P(Clips, GraphAgainstNative,
                         ::testing::Values(NativeCase{"clip16", 0, false}, NativeCase{"clip24", 3, true}),
                         [](const auto& info) { return std::string(info.param.clip); });

// Silence, then a tone that starts at full swing on its first sample, then
// silence: the first sounding output frame shows the delay exactly.
constexpr std::size_t kOnsetFrame = 3000;

WavAudio onsetClip(std::uint32_t sampleRate) {
    WavAudio audio;
    audio.format = PcmFormat{2, sampleRate, 16, 16, 0, false};
    const std::size_t toneFrames = sampleRate / 10;
    const std::size_t frames = kOnsetFrame + toneFrames + 3000;
    audio.data.assign(frames * 4, 0);
    constexpr double kPi = 3.14159265358979323846;
    for (std::size_t i = 0; i < toneFrames; ++i) {
        const auto value = static_cast<std::int16_t>(
            std::lround(16000.0 * std::cos(2.0 * kPi * 1000.0 * static_cast<double>(i) / sampleRate)));
        for (std::size_t channel = 0; channel < 2; ++channel) {
            std::uint8_t* sample = audio.data.data() + (kOnsetFrame + i) * 4 + channel * 2;
            sample[0] = static_cast<std::uint8_t>(value & 0xFF);
            sample[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
        }
    }
    return audio;
}

struct LatencyCase {
    std::uint32_t sampleRate;
    int latencyFrames;  // the compressor's and the limiter's look-ahead
};

class GraphLatency : public ::testing::TestWithParam<LatencyCase> {};

// Wine's wrapper never calls AllocateStreamingResources: the plug-in must
// give the effect the stream's rate when the stream starts regardless.
TEST_P(GraphLatency, OnsetComesOutDelayedByTheReportedLatency) {
    const LatencyCase& c = GetParam();
    ASSERT_FALSE(preparedFolder().empty()) << "QLUMEN_HOST_TEST_WORK is not set: run the tests through ctest";
    const WavAudio clip = onsetClip(c.sampleRate);
    const std::string path = preparedFile("onset-" + std::to_string(c.sampleRate) + ".wav");
    std::string error;
    ASSERT_TRUE(host::writeWav(path, clip, error)) << error;

    GraphRunResult run;
    runGraph(path, {0}, run);
    if (HasFatalFailure()) return;
    EXPECT_EQ(run.latencyFrames, c.latencyFrames);
    ASSERT_EQ(run.delivery.pcm.size(), clip.data.size());
    ASSERT_EQ(firstSoundingFrame(clip.format, clip.data.data(), clip.data.size()), kOnsetFrame);
    EXPECT_EQ(firstSoundingFrame(run.delivery.format, run.delivery.pcm.data(), run.delivery.pcm.size()),
              kOnsetFrame + static_cast<std::size_t>(run.latencyFrames));
}

INSTANTIATE_TEST_SUITE_P(Rates, GraphLatency, ::testing::Values(LatencyCase{44100, 440}, LatencyCase{48000, 478}),
                         [](const auto& info) { return std::to_string(info.param.sampleRate) + "Hz"; });

struct PassCase {
    const char* name;
    const char* clip;
    LONG bypass;
    BOOL enabled;
};

class GraphPassThrough : public ::testing::TestWithParam<PassCase> {};

// A disabled plug-in stays in the chain and must pass the audio on as it
// came, and so must a bypassed one.
TEST_P(GraphPassThrough, DeliversTheInputByteForByte) {
    const PassCase& c = GetParam();
    WavAudio input;
    readPrepared(std::string(c.clip) + ".wav", input);
    if (HasFatalFailure()) return;
    GraphRunResult run;
    runGraph(preparedFile(std::string(c.clip) + ".wav"), {0, c.bypass, c.enabled}, run);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(run.delivery.pcm == input.data);
}

INSTANTIATE_TEST_SUITE_P(Switches, GraphPassThrough,
                         ::testing::Values(PassCase{"Bypassed16", "clip16", 1, TRUE},
                                           PassCase{"Disabled16", "clip16", 0, FALSE},
                                           PassCase{"Bypassed24", "clip24", 7, TRUE},
                                           PassCase{"Disabled24", "clip24", 0, FALSE}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qlumen::test
