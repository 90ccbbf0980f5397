/*
 * Drives the LV2 plug-in in-process through port buffers owned by Instance, and runs outside
 * programs as child processes with their output captured. An Instance connects its buffers and
 * activates the plug-in once; process() then copies the signal in, runs and appends what comes
 * out, chunk by chunk. runProgram and runPluginHost both end in runWith and differ only in the
 * environment they hand it, which carries the LV2_PATH set before the first test. Sound files pass
 * signals to and from those programs as 32-bit float, so writing them adds no quantising error to
 * a comparison.
 */
#include "Lv2TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "effect/EnhancerEffect.h"

extern char** environ;

namespace qlumen::lv2test {
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, not as an error.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every program the tests start finds the built bundle, and only it.
class Lv2PathEnvironment : public ::testing::Environment {
public:
    void SetUp() override { setenv("LV2_PATH", QLUMEN_LV2_PATH, 1); }
};
// Registered during static initialisation, before the tests run; googletest takes ownership and
// deletes the object, so nothing here may.
[[maybe_unused]] ::testing::Environment* const lv2PathEnvironment =
    ::testing::AddGlobalTestEnvironment(new Lv2PathEnvironment);

}  // namespace

// Leaves plugin_ null, with nothing connected, when create() refuses the rate; a caller must check
// plugin() before any other call that uses it. No run happens here, so controls set right after
// construction are what the first run sees.
Instance::Instance(double rateHz, std::uint32_t capacity) : plugin_(lv2::EnhancerPlugin::create(rateHz)) {
    for (const lv2::PortSpec& port : lv2::kPorts)
        controls_[port.index] = lv2::defaultPortValue(port);
    for (auto& buffer : in_)
        buffer.assign(capacity, 0.0f);
    for (auto& buffer : out_)
        buffer.assign(capacity, 0.0f);
    if (plugin_ == nullptr) return;
    // The plug-in works through these raw addresses from now on, so the vectors must not be
    // resized and the Instance must stay where it was built.
    plugin_->connectPort(lv2::kPortInLeft, in_[0].data());
    plugin_->connectPort(lv2::kPortInRight, in_[1].data());
    plugin_->connectPort(lv2::kPortOutLeft, out_[0].data());
    plugin_->connectPort(lv2::kPortOutRight, out_[1].data());
    // Control outputs are connected to the same array as the inputs, which is how latencyPort()
    // can read what a run wrote.
    for (const lv2::PortSpec& port : lv2::kPorts)
        if (port.kind == lv2::PortKind::controlInput || port.kind == lv2::PortKind::controlOutput)
            plugin_->connectPort(port.index, &controls_[port.index]);
    plugin_->activate();
}

float Instance::effectParameter(int index) const {
    AEffect* record = plugin_->effect();
    return record->getParameter(record, index);
}

unsigned Instance::designCount() const {
    // Goes from the C record back to the C++ object behind it. An effect of another class gives
    // null and counts as 0.
    auto* effect = dynamic_cast<EnhancerEffect*>(AudioEffect::fromAeffect(plugin_->effect()));
    return effect == nullptr ? 0 : effect->recomputeCount();
}

unsigned long Instance::controlLockCount() const {
    auto* effect = dynamic_cast<EnhancerEffect*>(AudioEffect::fromAeffect(plugin_->effect()));
    return effect == nullptr ? 0 : effect->controlLockCount();
}

// Needs `right` to be at least as long as `left`, and both runFrames and the capacity above zero,
// since `done` advances by the size of each chunk. The plug-in's state carries over, so successive
// calls make one continuous stream.
void Instance::process(const std::vector<float>& left, const std::vector<float>& right, std::uint32_t runFrames,
                       std::vector<float>& outLeft, std::vector<float>& outRight, bool inPlace) {
    if (inPlace) {
        plugin_->connectPort(lv2::kPortInLeft, out_[0].data());
        plugin_->connectPort(lv2::kPortInRight, out_[1].data());
    }
    for (std::size_t done = 0; done < left.size();) {
        // The smallest of the run length, what is left and the buffer size. With 30000 frames,
        // runs of 4096 and room for them, that is seven full runs (28672 frames) and a last one of
        // 1328.
        const std::size_t frames = std::min<std::size_t>({runFrames, left.size() - done, in_[0].size()});
        // In place, the input goes into the output buffer anew for each chunk, because the run
        // before has overwritten it.
        std::vector<float>& destinationLeft = inPlace ? out_[0] : in_[0];
        std::vector<float>& destinationRight = inPlace ? out_[1] : in_[1];
        std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(done), frames, destinationLeft.begin());
        std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(done), frames, destinationRight.begin());
        plugin_->run(static_cast<std::uint32_t>(frames));
        outLeft.insert(outLeft.end(), out_[0].begin(), out_[0].begin() + static_cast<std::ptrdiff_t>(frames));
        outRight.insert(outRight.end(), out_[1].begin(), out_[1].begin() + static_cast<std::ptrdiff_t>(frames));
        done += frames;
    }
    // Restores the separate inputs, so that a later run() reads inLeft() and inRight() again.
    if (inPlace) {
        plugin_->connectPort(lv2::kPortInLeft, in_[0].data());
        plugin_->connectPort(lv2::kPortInRight, in_[1].data());
    }
}

// The same arguments give the same signal, since the noise starts from a fixed seed. With 30000
// frames the burst begins at frame 12000, the silence at 16500 and the tail at 21000.
void programmeSignal(int rateHz, int frames, std::vector<float>& left, std::vector<float>& right) {
    left.assign(static_cast<std::size_t>(frames), 0.0f);
    right.assign(static_cast<std::size_t>(frames), 0.0f);
    std::uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rateHz;
        // A linear congruential generator that relies on unsigned wrap-around at 32 bits.
        noise = noise * 1664525u + 1013904223u;
        // The upper 24 bits, divided by 2^23 and shifted down, lie in [-1, 1). The first value,
        // from 87628868 >> 8 = 342300, is about -0.959.
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        // 0-40 %: tones and noise; 40-55 %: a loud burst; 55-70 %: silence;
        // then a quiet tail.
        const double at = static_cast<double>(i) / frames;
        double level = 0.3;
        if (at >= 0.4 && at < 0.55) level = 0.95;
        if (at >= 0.55 && at < 0.7) level = 0.0;
        if (at >= 0.7) level = 0.003;
        const double tones =
            std::sin(2 * std::numbers::pi * 220.0 * t) + 0.5 * std::sin(2 * std::numbers::pi * 3100.0 * t);
        // Tones stay within 1.5 and noise within 1, so the burst is bounded by 0.95 * (0.6 * 1.5 +
        // 0.3) = 1.14; samples are floats and may pass 1.0.
        left[static_cast<std::size_t>(i)] = static_cast<float>(level * (0.6 * tones + 0.3 * white));
        right[static_cast<std::size_t>(i)] =
            static_cast<float>(level * (0.6 * std::sin(2 * std::numbers::pi * 330.0 * t) + 0.3 * white));
    }
}

// The phase is computed from the frame index, so no error builds up, and each call starts at phase
// zero.
void sineSignal(int rateHz, int frames, double frequencyHz, double amplitude, std::vector<float>& signal) {
    signal.resize(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        signal[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequencyHz * i / rateHz));
}

namespace {

RunResult runWith(const std::vector<std::string>& argvStrings, char* const* environment);

}  // namespace

RunResult runProgram(const std::vector<std::string>& argvStrings) {
    return runWith(argvStrings, environ);
}

RunResult runPluginHost(const std::vector<std::string>& argvStrings) {
    const std::string runtime = QLUMEN_SANITIZER_RUNTIME;
    if (runtime.empty()) return runProgram(argvStrings);
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        // Both are dropped here and added once below, so the child never sees two entries of one
        // name. An inherited LD_PRELOAD is replaced; inherited ASAN_OPTIONS are kept in front of
        // the added option.
        if (text.starts_with("LD_PRELOAD=") || text.starts_with("ASAN_OPTIONS=")) continue;
        variables.push_back(text);
    }
    variables.push_back("LD_PRELOAD=" + runtime);
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    variables.push_back(std::string("ASAN_OPTIONS=") + (asanOptions != nullptr ? asanOptions : "") + ":detect_leaks=0");
    // These pointers lead into the strings of `variables`, which must therefore not change until
    // runWith returns.
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    return runWith(argvStrings, environment.data());
}

namespace {

// Sends stdout and stderr to files instead of pipes, so a child with much output cannot block on a
// full pipe while the parent only waits. Throws when the program cannot be started.
RunResult runWith(const std::vector<std::string>& argvStrings, char* const* environment) {
    TemporaryDirectory capture;
    const std::string outPath = (capture / "stdout").string();
    const std::string errPath = (capture / "stderr").string();
    std::vector<std::string> strings = argvStrings;
    std::vector<char*> argv;
    for (std::string& arg : strings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + strings[0]);

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    for (;;) {
        // WNOHANG makes waitpid return 0 while the child still runs, which lets the loop check the
        // deadline every 5 ms.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Reaps the killed child, so it is gone before its capture folder is deleted. exitCode
            // keeps its initial -1 and the captured text is not read.
            waitpid(child, &status, 0);
            result.err = strings[0] + " did not end within two minutes";
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal reports as in a shell: signal 11 gives 139.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = fileText(outPath);
    result.err = fileText(errPath);
    return result;
}

}  // namespace

// `right` must be at least as long as `left`, whose length sets the number of frames.
void writeSound(const fs::path& path, int rateHz, const std::vector<float>& left, const std::vector<float>& right) {
    SF_INFO info{};
    info.samplerate = rateHz;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
    std::vector<float> interleaved(left.size() * 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    // Counts frames, not samples: three frames take six floats from the buffer.
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(left.size()));
    sf_close(file);
}

Sound readSound(const fs::path& path) {
    Sound sound;
    // libsndfile wants a zeroed info when opening to read, which Sound's initialiser provides.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path.string());
    sound.samples.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
    sf_readf_float(file, sound.samples.data(), sound.info.frames);
    sf_close(file);
    return sound;
}

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (fs::temp_directory_path() / "qlumen-lv2-XXXXXX").string();
    // mkdtemp replaces the six X characters in the string itself, so `pattern` holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    root_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path bundleFolder() {
    return QLUMEN_LV2_BUNDLE_DIR;
}
fs::path lv2Path() {
    return QLUMEN_LV2_PATH;
}

}  // namespace qlumen::lv2test
