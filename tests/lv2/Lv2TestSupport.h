// Helpers for the LV2 tests: an instance driven as a host drives it, the
// programs the tests run (lv2apply, lv2info, sord_validate, qlumen), sound
// files and test signals.
#pragma once

#include <sndfile.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lv2/EnhancerPlugin.h"
#include "lv2/PortTable.h"

namespace qlumen::lv2test {

// An instance with its own port buffers, as a host connects them.
class Instance {
public:
    // Null plugin() when the rate is refused. capacity: the longest run().
    Instance(double rateHz, std::uint32_t capacity);

    [[nodiscard]] lv2::EnhancerPlugin* plugin() const { return plugin_.get(); }
    [[nodiscard]] float& control(std::uint32_t port) { return controls_[port]; }
    [[nodiscard]] float latencyPort() const { return controls_[lv2::kPortLatency]; }
    // The effect's parameter as it holds it now (normalised).
    [[nodiscard]] float effectParameter(int index) const;
    // Times the effect designed its coefficients so far.
    [[nodiscard]] unsigned designCount() const;
    // Times the effect's control lock was taken so far.
    [[nodiscard]] unsigned long controlLockCount() const;

    // Processes the two channels in runs of `runFrames` (the last may be
    // shorter), appending to the outputs. in-place: the host hands the
    // output buffers as inputs too.
    void process(const std::vector<float>& left, const std::vector<float>& right, std::uint32_t runFrames,
                 std::vector<float>& outLeft, std::vector<float>& outRight, bool inPlace = false);
    // One run of `frames` frames of the current input buffers.
    void run(std::uint32_t frames) { plugin_->run(frames); }
    std::vector<float>& inLeft() { return in_[0]; }
    std::vector<float>& inRight() { return in_[1]; }

private:
    std::unique_ptr<lv2::EnhancerPlugin> plugin_;
    std::array<float, lv2::kPortCount> controls_{};
    std::array<std::vector<float>, 2> in_;
    std::array<std::vector<float>, 2> out_;
};

// A two-channel programme signal: tones, noise, a loud burst, a pause and
// a quiet tail, so that the compressor, the gate and the limiter all act.
void programmeSignal(int rateHz, int frames, std::vector<float>& left, std::vector<float>& right);
void sineSignal(int rateHz, int frames, double frequencyHz, double amplitude, std::vector<float>& signal);

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs a program found on PATH (or by path) with the test's environment;
// stdin is /dev/null. Gives up after two minutes (exit code -1).
RunResult runProgram(const std::vector<std::string>& argv);
// The same for a host of the plug-in that is not ours (lv2apply): in a
// sanitizer build the plug-in needs the sanitizer's runtime loaded first,
// and the host's own leaks are not the plug-in's.
RunResult runPluginHost(const std::vector<std::string>& argv);

struct Sound {
    SF_INFO info{};
    std::vector<float> samples;  // interleaved
    [[nodiscard]] sf_count_t frames() const {
        return info.channels > 0 ? static_cast<sf_count_t>(samples.size()) / info.channels : 0;
    }
};
void writeSound(const std::filesystem::path& path, int rateHz, const std::vector<float>& left,
                const std::vector<float>& right);
[[nodiscard]] Sound readSound(const std::filesystem::path& path);

class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return root_; }
    std::filesystem::path operator/(const std::string& name) const { return root_ / name; }

private:
    std::filesystem::path root_;
};

// The built bundle's folder and the folder LV2_PATH names for it.
[[nodiscard]] std::filesystem::path bundleFolder();
[[nodiscard]] std::filesystem::path lv2Path();

}  // namespace qlumen::lv2test
