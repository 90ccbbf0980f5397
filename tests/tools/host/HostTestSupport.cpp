/*
 * Runs the plug-in in a DirectShow graph for the tests and measures how two blocks of PCM differ.
 * runGraph builds the graph, sets preset, bypass and enable through the plug-in's interfaces, runs
 * the graph and then copies out what was delivered. The path functions find the prepared files
 * from an environment variable, and a global test environment keeps COM initialised on the main
 * thread while the tests run.
 */
#include "tests/tools/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "com/ComPtr.h"
#include "plugin/Identifiers.h"
#include "tools/host/PcmLevels.h"
#include "tools/host/PcmMediaType.h"
#include "tools/host/PluginControl.h"
#include "tools/host/ToolSupport.h"
#include "wmp/WmpInterfaces.h"

namespace qlumen::test {
namespace {

// Every test runs on the main thread, a single-threaded apartment as a
// player's UI thread is (the plug-in's class is registered "Apartment").
class ApartmentEnvironment final : public ::testing::Environment {
public:
    // Only S_OK passes: S_FALSE would mean that COM was already initialised on this thread.
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

// Registered during static initialisation, before the tests start. GoogleTest takes ownership, so
// nothing here deletes the object, and the pointer is there only to make the call happen.
[[maybe_unused]] ::testing::Environment* const apartment =
    ::testing::AddGlobalTestEnvironment(new ApartmentEnvironment);

}  // namespace

std::string windowsPathOf(const std::string& path) {
    // Only a path with a leading slash is converted: "/tmp/a.wav" becomes "Z:\tmp\a.wav".
    if (path.empty() || path[0] != '/') return path;
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

std::string preparedFolder() {
    const char* folder = std::getenv("QLUMEN_HOST_TEST_WORK");
    return folder == nullptr ? std::string() : windowsPathOf(folder);
}

std::string preparedFile(const std::string& name) {
    // Without a prepared folder this yields just "\" and the name, so callers check
    // preparedFolder() first.
    return preparedFolder() + "\\" + name;
}

bool fileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void runGraph(const std::string& path, const GraphRunOptions& options, GraphRunResult& result) {
    host::AudioGraph graph;
    const char* step = "";
    HRESULT hr = graph.build(host::widePath(path), CLSID_KestrelPlugin, step);
    ASSERT_EQ(hr, S_OK) << host::failureText(step, hr)
                        << " (the dshow.prepare test registers the DLL in the tests' Wine prefix)";
    IKestrelControl* control = graph.control();
    ASSERT_NE(control, nullptr) << "the DMO Wrapper does not forward the plug-in's control interface";
    ASSERT_EQ(host::applyPreset(*control, options.presetIndex), S_OK);
    ASSERT_EQ(control->SetBypass(options.bypass), S_OK);
    com::ComPtr<IWMPPluginEnable> enable;
    ASSERT_EQ(control->QueryInterface(IID_IWMPPluginEnable, enable.putVoid()), S_OK);
    ASSERT_EQ(enable->SetEnable(options.enabled), S_OK);

    hr = graph.run(60000, step);
    ASSERT_EQ(hr, S_OK) << host::failureText(step, hr);
    host::PluginState state;
    // Read after the run, because the latency depends on the sample rate, which the plug-in learns
    // with the stream.
    ASSERT_EQ(host::readPluginState(*control, state), S_OK);
    // Reached only when each step above succeeded; after a failure result keeps the values it came
    // with. The copies outlive the graph, which is destroyed on return.
    result.parsedFormat = graph.parsedFormat();
    result.redescribed = graph.redescribed();
    result.delivery = graph.delivery();
    result.latencyFrames = state.latencyFrames;
}

PcmDifference comparePcm(const host::PcmFormat& format, const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes,
                         std::int64_t threshold) {
    PcmDifference difference;
    const std::size_t sampleBytes = format.containerBits / 8u;
    // A container under 8 bits gives zero bytes per sample, and the test avoids dividing by it.
    // Bytes left over after the last whole sample are ignored.
    difference.samples = sampleBytes == 0 ? 0 : bytes / sampleBytes;
    for (std::size_t i = 0; i < difference.samples; ++i) {
        // Widened to 64 bits before subtracting: the extremes of 32-bit samples lie 4294967295
        // apart, which 32 signed bits can't hold.
        const std::int64_t delta = static_cast<std::int64_t>(host::readSample(format, a + i * sampleBytes)) -
                                   host::readSample(format, b + i * sampleBytes);
        const std::int64_t size = delta < 0 ? -delta : delta;
        difference.largest = std::max(difference.largest, size);
        if (size != 0) ++difference.differing;
        // Strictly above, so with the default threshold of 0 this count equals differing.
        if (size > threshold) ++difference.beyond;
    }
    return difference;
}

std::size_t firstSoundingFrame(const host::PcmFormat& format, const std::uint8_t* data, std::size_t bytes) {
    const std::size_t align = format.blockAlign();
    const std::size_t sampleBytes = format.containerBits / 8u;
    // Whole frames only; 10 bytes of 16-bit stereo are two frames, and the last two bytes are not
    // examined.
    const std::size_t frames = align == 0 ? 0 : bytes / align;
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (std::size_t channel = 0; channel < format.channels; ++channel)
            if (host::readSample(format, data + frame * align + channel * sampleBytes) != 0) return frame;
    return frames;
}

}  // namespace qlumen::test
