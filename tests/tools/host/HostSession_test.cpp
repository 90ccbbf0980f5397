// qlumen-host's way of driving the plug-in (a player's: CoCreateInstance,
// SetEnable, types, AllocateStreamingResources, ProcessInput/ProcessOutput
// with time stamps) against the DirectShow graph's.
#include <gtest/gtest.h>

#include <string>

#include "plugin/Identifiers.h"
#include "tests/tools/host/HostTestSupport.h"
#include "tools/host/DmoSession.h"
#include "tools/host/PcmMediaType.h"
#include "tools/host/PluginControl.h"
#include "tools/host/ToolSupport.h"

namespace qlumen::test {
namespace {

using host::WavAudio;

struct SessionCase {
    const char* clip;
    unsigned blockMs;
};

class SessionAgainstGraph : public ::testing::TestWithParam<SessionCase> {};

// The effect's output does not depend on how the stream is cut into
// buffers, so any buffer length gives the graph's bytes exactly.
TEST_P(SessionAgainstGraph, DeliversTheGraphsBytesAtAnyBufferLength) {
    const SessionCase& c = GetParam();
    ASSERT_FALSE(preparedFolder().empty()) << "QLUMEN_HOST_TEST_WORK is not set: run the tests through ctest";
    const std::string path = preparedFile(std::string(c.clip) + ".wav");
    WavAudio input;
    std::string error;
    ASSERT_TRUE(host::readWav(path, input, error)) << error;

    GraphRunResult graph;
    runGraph(path, {0}, graph);
    if (HasFatalFailure()) return;

    host::DmoSession session;
    const char* step = "";
    HRESULT hr = session.create(CLSID_KestrelPlugin, step);
    ASSERT_EQ(hr, S_OK) << host::failureText(step, hr);
    ASSERT_NE(session.control(), nullptr);
    ASSERT_EQ(host::applyPreset(*session.control(), 0), S_OK);
    ASSERT_EQ(session.control()->SetBypass(0), S_OK);
    hr = session.negotiate(input.format, step);
    ASSERT_EQ(hr, S_OK) << host::failureText(step, hr, &input.format);

    const std::size_t blockFrames = input.format.sampleRate * c.blockMs / 1000;
    std::vector<std::uint8_t> output;
    host::StreamStatistics statistics;
    hr = session.stream(input.data.data(), input.data.size(), blockFrames, output, statistics, step);
    ASSERT_EQ(hr, S_OK) << host::failureText(step, hr);

    const std::size_t buffers = (input.frames() + blockFrames - 1) / blockFrames;
    EXPECT_EQ(statistics.inputBuffers, buffers);
    EXPECT_EQ(statistics.outputBlocks, buffers);  // output buffers as large as the input ones
    EXPECT_TRUE(statistics.timeLineContinuous);
    ASSERT_EQ(output.size(), graph.delivery.pcm.size());
    EXPECT_TRUE(output == graph.delivery.pcm);
}

INSTANTIATE_TEST_SUITE_P(Buffers, SessionAgainstGraph,
                         ::testing::Values(SessionCase{"clip16", 40}, SessionCase{"clip16", 7},
                                           SessionCase{"clip16", 100}, SessionCase{"clip24", 40},
                                           SessionCase{"clip24", 13}),
                         [](const auto& info) {
                             return std::string(info.param.clip) + "_" + std::to_string(info.param.blockMs) + "ms";
                         });

}  // namespace
}  // namespace qlumen::test
