// Helpers for the tool's tests: run the binary, write and read sound files,
// and render the same signal straight through the effect for comparison.
#pragma once

#include <sndfile.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qlumen::tooltest {

struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
    // The process's largest resident set, in KiB.
    long peakResidentKib = 0;
};

// Runs the qlumen binary with args; stdin is /dev/null.
RunResult runQlumen(const std::vector<std::string>& args);

// Runs the binary with pipes for standard input (fed `input`, then closed)
// and standard output (collected into RunResult::out). A run that has not
// ended by the deadline is killed (exit code 128 + SIGKILL).
RunResult runQlumenPiped(const std::vector<std::string>& args, const std::string& input,
                         std::chrono::seconds deadline = std::chrono::seconds(300));

// Starts the binary with every signal at its default action and stdin,
// stdout and stderr on the given descriptors (-1: /dev/null,
// kClosedDescriptor: closed, or the capture files of a TemporaryDirectory).
// The caller waits for it.
constexpr int kClosedDescriptor = -2;
int startQlumen(const std::vector<std::string>& args, int stdinFd, int stdoutFd, int stderrFd);
// Waits for the process; the exit code, or 128 + the signal that ended it.
// peakResidentKib, when given, receives its largest resident set.
int waitForExit(int pid, long* peakResidentKib = nullptr);

struct Sound {
    SF_INFO info{};
    std::vector<float> samples;  // interleaved
    sf_count_t frames() const {
        return info.channels > 0 ? static_cast<sf_count_t>(samples.size()) / info.channels : 0;
    }
    float at(sf_count_t frame, int channel) const {
        return samples[static_cast<std::size_t>(frame * info.channels + channel)];
    }
    std::vector<float> channel(int index) const;
};

void writeSound(const std::filesystem::path& path, int format, int rate, int channels,
                const std::vector<float>& interleaved);
Sound readSound(const std::filesystem::path& path);

// Deterministic test material: tones, noise, a loud burst and a quiet tail.
std::vector<float> testSignal(int channels, int frames, int rate, unsigned seed = 1);

// The effect's own output for the given two channels, fed as one block
// followed by `latency` frames of silence, driven through the AEffect
// record. Parameters are applied after the program, in order.
struct EffectStream {
    std::vector<float> left;
    std::vector<float> right;
    int latency = 0;
};
EffectStream renderWithEffect(const std::vector<float>& left, const std::vector<float>& right, int rate, int program,
                              const std::vector<std::pair<int, float>>& parameters);

// A fresh directory per test, removed afterwards.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path operator/(const std::string& name) const { return root_ / name; }
    // Names of the entries, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path root_;
};

std::string fileBytes(const std::filesystem::path& path);
int lineCount(const std::string& text);

}  // namespace qlumen::tooltest
