/*
 * Runs the tool as a child process and prepares the sound files and reference output its results
 * are compared with. startQlumen spawns the process and waitForExit reaps it; runQlumen joins the
 * two around capture files, runQlumenPiped around live pipes with a deadline. testSignal makes
 * repeatable samples, writeSound and readSound carry them through libsndfile, and renderWithEffect
 * passes them through the effect inside the test process. A failed spawn, sound file open or
 * directory creation throws std::runtime_error, so a test ends with a message.
 */
#include "ToolTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "effect/RT5KEffect.h"

// Handed to posix_spawn, so the tool inherits the test runner's environment.
extern char** environ;

namespace qlumen::tooltest {
namespace fs = std::filesystem;

namespace {

// QLUMEN_TEST_BINARY runs the suite against another build of the tool.
std::string binaryPath() {
    // A variable that is set but empty counts as unset.
    const char* other = std::getenv("QLUMEN_TEST_BINARY");
    return other != nullptr && *other != 0 ? other : QLUMEN_BINARY;
}

std::vector<std::string> argvFor(const std::vector<std::string>& args) {
    std::vector<std::string> argvStrings{binaryPath()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    return argvStrings;
}

}  // namespace

// Output goes to files, not pipes: the tool can write any amount without blocking, so it is enough
// to wait for its end and read afterwards.
RunResult runQlumen(const std::vector<std::string>& args) {
    TemporaryDirectory capture;
    const std::string outPath = (capture / "stdout").string();
    const std::string errPath = (capture / "stderr").string();

    // O_CLOEXEC keeps these descriptors out of the tool, which gets only the copies made on 1 and
    // 2 by startQlumen.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0) throw std::runtime_error("cannot capture the tool's output in " + capture.path().string());
    int exitCode = 0;
    long peakResidentKib = 0;
    try {
        exitCode = waitForExit(startQlumen(args, -1, out, err), &peakResidentKib);
    } catch (...) {
        close(out);
        close(err);
        throw;
    }
    close(out);
    close(err);
    // The files are read while building the result, before capture's destructor removes the
    // directory.
    return RunResult{exitCode, fileBytes(outPath), fileBytes(errPath), peakResidentKib};
}

// Returns the process id without waiting; each successful call needs one waitForExit, or the ended
// process stays behind as a zombie.
int startQlumen(const std::vector<std::string>& args, int stdinFd, int stdoutFd, int stderrFd) {
    std::vector<std::string> argvStrings = argvFor(args);
    // These pointers reach into argvStrings, which must neither change nor go away until
    // posix_spawn has returned.
    std::vector<char*> argv;
    for (std::string& arg : argvStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int fds[3] = {stdinFd, stdoutFd, stderrFd};
    for (int target = 0; target < 3; ++target) {
        // The actions run in the child, in the order added; the duplicate made on 0, 1 or 2 does
        // not carry O_CLOEXEC and so survives the exec.
        if (fds[target] >= 0)
            posix_spawn_file_actions_adddup2(&actions, fds[target], target);
        else if (fds[target] == kClosedDescriptor)
            posix_spawn_file_actions_addclose(&actions, target);
        else
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // The test runner may ignore SIGPIPE; the tool must see the defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    // An ignored signal stays ignored across exec and the signal mask is inherited too, so both
    // are reset, and the two flags below make the attributes take effect.
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    // posix_spawn returns its error number instead of setting errno, and takes argv[0] as a path
    // without searching PATH.
    const int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) throw std::runtime_error("cannot start " + argvStrings[0]);
    return child;
}

int waitForExit(int pid, long* peakResidentKib) {
    int status = 0;
    struct rusage usage {};
    // A signal arriving in the test process interrupts the wait without the tool having ended, so
    // the wait is repeated. wait4 reports the usage of this one child, not the sum over all
    // children.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (peakResidentKib != nullptr) *peakResidentKib = usage.ru_maxrss;
    // A tool ended by SIGKILL, signal 9, gives 128 + 9 = 137, as a shell would report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult runQlumenPiped(const std::vector<std::string>& args, const std::string& input,
                         std::chrono::seconds deadline) {
    // A tool that stops reading must not end the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    int inPipe[2];
    int outPipe[2];
    // Without O_CLOEXEC the tool would inherit the write end of its own standard input and never
    // see that input end.
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("no pipes");
    TemporaryDirectory capture;
    const std::string errPath = (capture / "stderr").string();
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int pid = startQlumen(args, inPipe[0], outPipe[1], errFd);
    // The parent must drop its copies of the tool's ends. While it held outPipe[1], read below
    // would never report the end of the output; while it held inPipe[0], the feeder could block on
    // a full pipe that nobody reads.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errFd);
    // Feeding and collecting at once: either pipe may fill up.
    std::thread feeder([fd = inPipe[1], &input] {
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t written = write(fd, input.data() + done, input.size() - done);
            if (written <= 0) break;  // the tool stopped reading
            done += static_cast<std::size_t>(written);
        }
        // Closing the last write end is what tells the tool its input is complete.
        close(fd);
    });
    std::string out;
    char buffer[65536];
    const auto end = std::chrono::steady_clock::now() + deadline;
    bool killed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd ready{outPipe[0], POLLIN, 0};
        // poll returns 0 when the remaining time runs out. After the kill this test is skipped, so
        // the loop drains what is still in the pipe until read returns 0.
        if (!killed && (left.count() <= 0 || poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0))) == 0)) {
            // Past the deadline: the tool is stuck; its end closes the pipes.
            kill(pid, SIGKILL);
            killed = true;
            continue;
        }
        const ssize_t got = read(outPipe[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    close(outPipe[0]);
    // The feeder refers to the caller's input, so it must finish before this function returns. If
    // the tool has died, its write fails with EPIPE and the thread ends.
    feeder.join();
    long peakResidentKib = 0;
    const int exitCode = waitForExit(pid, &peakResidentKib);
    return RunResult{exitCode, out, fileBytes(errPath), peakResidentKib};
}

// Picks every info.channels-th sample starting at index: of four channels, channel 2 takes samples
// 2, 6, 10 and so on.
std::vector<float> Sound::channel(int index) const {
    std::vector<float> result(static_cast<std::size_t>(frames()));
    for (sf_count_t frame = 0; frame < frames(); ++frame)
        result[static_cast<std::size_t>(frame)] = at(frame, index);
    return result;
}

void writeSound(const fs::path& path, int format, int rate, int channels, const std::vector<float>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    // Values beyond full scale are clipped when converted to an integer format; otherwise they
    // could wrap round to the opposite sign.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // channels must not be zero. Samples that do not fill a last whole frame are left out.
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    const sf_count_t written = sf_writef_float(file, interleaved.data(), frames);
    // Closed before the check, so that the throw does not leak the handle.
    sf_close(file);
    if (written != frames) throw std::runtime_error("short write to " + path.string());
}

Sound readSound(const fs::path& path) {
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path.string() + ": " + sf_strerror(nullptr));
    // Read to the end: a streamed file's header does not know its length.
    std::vector<float> block(static_cast<std::size_t>(8192 * sound.info.channels));
    // Each call counts frames, not samples, and only the part filled is appended: 12000 frames
    // arrive as 8192, then 3808, then 0.
    for (sf_count_t read; (read = sf_readf_float(file, block.data(), 8192)) > 0;)
        sound.samples.insert(sound.samples.end(), block.begin(), block.begin() + read * sound.info.channels);
    // A read of 0 means either the end or an error, and the error must be asked for while the file
    // is still open.
    const bool failed = sf_error(file) != SF_ERR_NO_ERROR;
    sf_close(file);
    if (failed) throw std::runtime_error("cannot read all of " + path.string());
    return sound;
}

// Samples are interleaved. The same arguments give the same signal, and the weights 0.6, 0.25 and
// 0.15 add up to 1, so no sample exceeds the level, at most 0.95.
std::vector<float> testSignal(int channels, int frames, int rate, unsigned seed) {
    std::vector<float> samples(static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames));
    unsigned noise = seed * 2654435761u + 12345u;
    for (int frame = 0; frame < frames; ++frame) {
        const double t = static_cast<double>(frame) / rate;
        // A loud burst in the middle drives the compressor and the limiter; a
        // quiet last fifth reaches the Voice gate.
        double level = 0.35;
        // With 12000 frames the burst covers frames 4801 to 7199 and the quiet part 9601 to 11999.
        if (frame > frames * 2 / 5 && frame < frames * 3 / 5) level = 0.95;
        if (frame > frames * 4 / 5) level = 0.002;
        for (int channel = 0; channel < channels; ++channel) {
            // Unsigned overflow wraps by definition, which the generator relies on. It steps once
            // per channel, so the channels do not share their noise.
            noise = noise * 1664525u + 1013904223u;
            // The upper 24 bits are scaled to the range from -1 up to, but not including, 1.
            const double white = static_cast<double>(noise >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
            // Channel 0 gets 165 Hz, channel 1 gets 275 Hz and so on, which makes swapped channels
            // show up in a comparison.
            const double tone = std::sin(2.0 * std::numbers::pi * (110.0 * (channel + 1) + 55.0) * t);
            const double high = std::sin(2.0 * std::numbers::pi * (3000.0 + 700.0 * channel) * t);
            samples[static_cast<std::size_t>(frame * channels + channel)] =
                static_cast<float>(level * (0.6 * tone + 0.25 * high + 0.15 * white));
        }
    }
    return samples;
}

namespace {

// Answers the version query and returns 0 to every other request from the effect.
VstIntPtr VSTCALLBACK testHostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2 : 0;
}

}  // namespace

EffectStream renderWithEffect(const std::vector<float>& left, const std::vector<float>& right, int rate, int program,
                              const std::vector<std::pair<int, float>>& parameters) {
    auto* effect = new (std::nothrow) RT5KEffect(&testHostCallback);
    if (effect == nullptr) throw std::runtime_error("cannot create the effect");
    AEffect* record = effect->getAeffect();
    auto dispatch = [record](VstInt32 opcode, VstIntPtr value = 0, float opt = 0.0f) {
        return record->dispatcher(record, opcode, 0, value, nullptr, opt);
    };
    dispatch(effOpen);
    // The rate and block size are set while processing is switched off; it is switched on once
    // both are known.
    dispatch(effMainsChanged, 0);
    dispatch(effSetSampleRate, 0, static_cast<float>(rate));
    EffectStream stream;
    // Read after the rate is set, in case the delay depends on it.
    stream.latency = record->initialDelay;
    const std::size_t frames = left.size() + static_cast<std::size_t>(stream.latency);
    dispatch(effSetBlockSize, static_cast<VstIntPtr>(frames));
    dispatch(effMainsChanged, 1);
    // A negative program leaves the effect on the one it starts with.
    if (program >= 0) dispatch(effSetProgram, program);
    for (const auto& [index, value] : parameters)
        record->setParameter(record, index, value);

    std::vector<float> inLeft(left), inRight(right);
    // The silence pushes the delayed end of the signal out: input frame i comes out at i +
    // latency, and the last one still fits. A right channel shorter than the left is padded as
    // well.
    inLeft.resize(frames, 0.0f);
    inRight.resize(frames, 0.0f);
    stream.left.assign(frames, 0.0f);
    stream.right.assign(frames, 0.0f);
    float* inputs[2] = {inLeft.data(), inRight.data()};
    float* outputs[2] = {stream.left.data(), stream.right.data()};
    record->processReplacing(record, inputs, outputs, static_cast<VstInt32>(frames));
    dispatch(effMainsChanged, 0);
    // This ends the effect's life, so record is not used again.
    dispatch(effClose);
    return stream;
}

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (fs::temp_directory_path() / "qlumen-tool-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
    root_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    fs::remove_all(root_, ignored);
}

std::vector<std::string> TemporaryDirectory::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets two listings be compared directly.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string fileBytes(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace qlumen::tooltest
