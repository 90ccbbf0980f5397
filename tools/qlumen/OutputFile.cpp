#include "tools/qlumen/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "tools/qlumen/InterruptCleanup.h"
#include "tools/qlumen/SoundFile.h"

namespace qlumen::cli {
namespace {

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string systemError() {
    return std::strerror(errno);
}

constexpr int kNameAttempts = 100;

// Six characters of [A-Za-z0-9], as mkstemp makes them, from a generator
// seeded once per process and shared by the threads of a batch.
std::string randomSuffix() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> state{std::random_device{}() ^ (std::uint64_t{std::random_device{}()} << 32) ^
                                            static_cast<std::uint64_t>(getpid())};
    // splitmix64 over an atomic counter: distinct values for concurrent callers.
    std::uint64_t z = state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    std::string suffix(6, 'A');
    for (char& c : suffix) {
        c = kAlphabet[z % (sizeof kAlphabet - 1)];
        z /= sizeof kAlphabet - 1;
    }
    return suffix;
}

// New files get the usual 0666 less the umask; an existing output keeps its mode.
mode_t modeForOutput(const std::string& finalPath) noexcept {
    struct stat existing {};
    if (stat(finalPath.c_str(), &existing) == 0) return existing.st_mode & 07777;
    // umask can only be read by setting it: once, under the static's guard,
    // not while other renders create their files.
    static const mode_t mask = [] {
        const mode_t current = umask(0);
        umask(current);
        return current;
    }();
    return 0666 & ~mask;
}

bool isStreamMode(mode_t mode) noexcept {
    return S_ISFIFO(mode) || S_ISSOCK(mode);
}

}  // namespace

std::string resolveLinks(const std::string& path) {
    std::string current = path;
    // As many hops as the kernel follows.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::vector<char> target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 2);
        const ssize_t length = readlink(current.c_str(), target.data(), target.size() - 1);
        if (length < 0) return current;
        std::string next(target.data(), static_cast<std::size_t>(length));
        current = next.front() == '/' ? next : directoryOf(current) + "/" + next;
    }
    return current;
}

bool isStreamOutput(const std::string& path) noexcept {
    struct stat status {};
    if (path == kStandardStream) return fstat(STDOUT_FILENO, &status) == 0 && isStreamMode(status.st_mode);
    return stat(path.c_str(), &status) == 0 && isStreamMode(status.st_mode);
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() noexcept {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    if (!temporaryPath_.empty()) {
        unlink(temporaryPath_.c_str());
        unregisterTemporary(cleanupSlot_);
        cleanupSlot_ = -1;
        temporaryPath_.clear();
    }
}

Status OutputFile::create(const std::string& path) {
    discard();
    shownPath_ = path;
    direct_ = false;

    if (path == kStandardStream) {
        const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) return Status::failure("cannot write to standard output: " + systemError());
        direct_ = true;
        descriptor_ = fd;
        return Status::success();
    }

    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        // A device, FIFO or socket (perhaps behind a link, like /dev/stdout):
        // renaming over it would replace it with a plain file.
        const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return Status::failure("cannot write '" + path + "': " + systemError());
        direct_ = true;
        descriptor_ = fd;
        return Status::success();
    }

    // Through a symbolic link the target is written and the link stays.
    finalPath_ = resolveLinks(path);
    // The name is known to the interrupt cleanup before the file exists, so a
    // signal at any moment leaves nothing behind (mkstemp would create the
    // file first and leave a window before it is registered).
    const std::string prefix = directoryOf(finalPath_) + "/." + baseNameOf(finalPath_) + ".qlumen-";
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        const std::string candidate = prefix + randomSuffix();
        const int slot = registerTemporary(candidate.c_str());
        fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int reason = errno;
            unregisterTemporary(slot);
            errno = reason;
            if (reason != EEXIST) break;
            continue;
        }
        temporaryPath_ = candidate;
        cleanupSlot_ = slot;
    }
    if (fd < 0) return Status::failure("cannot create a file in '" + directoryOf(finalPath_) + "': " + systemError());
    descriptor_ = fd;
    // The file replacing an existing output keeps its owner and group (root
    // renders someone else's file); the mode is set after, as a change of
    // owner clears set-user-ID bits. Other users cannot give files away:
    // theirs keep the renderer's owner, as an editor's saved copy would.
    struct stat existing {};
    if (stat(finalPath_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        fchown(fd, existing.st_uid, existing.st_gid) != 0 && errno != EPERM) {
        const std::string reason = systemError();
        discard();
        return Status::failure("cannot create '" + path + "': " + reason);
    }
    if (fchmod(fd, modeForOutput(finalPath_)) != 0) {
        const std::string reason = systemError();
        discard();
        return Status::failure("cannot create '" + path + "': " + reason);
    }
    return Status::success();
}

int OutputFile::releaseDescriptor() noexcept {
    const int fd = descriptor_;
    descriptor_ = -1;
    return fd;
}

Status OutputFile::commit() {
    if (direct_) return Status::success();
    if (temporaryPath_.empty()) return Status::failure("no output to commit");
    if (rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
        const std::string reason = systemError();
        discard();
        return Status::failure("cannot write '" + shownPath_ + "': " + reason);
    }
    // Only now: a signal just before the rename still removes the file, and
    // one after it finds the name gone.
    unregisterTemporary(cleanupSlot_);
    cleanupSlot_ = -1;
    temporaryPath_.clear();
    return Status::success();
}

Status checkOutputIsNotInput(const std::string& inputPath, const std::string& outputPath) {
    if (outputPath == kStandardStream) return Status::success();
    struct stat input {};
    struct stat output {};
    if (stat(outputPath.c_str(), &output) != 0) {
        if (errno == ENOENT) return Status::success();
        return Status::failure("cannot write '" + outputPath + "': " + systemError());
    }
    if (S_ISDIR(output.st_mode)) return Status::failure("'" + outputPath + "' is a directory");
    if (!S_ISREG(output.st_mode)) return Status::success();
    const bool sameFile =
        inputPath == kStandardStream ? fstat(STDIN_FILENO, &input) == 0 : stat(inputPath.c_str(), &input) == 0;
    if (sameFile && input.st_dev == output.st_dev && input.st_ino == output.st_ino)
        return Status::failure("refusing to overwrite the input '" + inputPath + "' with the output");
    return Status::success();
}

}  // namespace qlumen::cli
