#include "tools/qlumen/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qlumen::cli {
namespace {

// The temporary files an interrupt must remove, one slot per render in
// flight, so renders on several threads each register their own. A slot is
// claimed (free -> writing), filled, then published (set); the handler reads
// only published slots, with async-signal-safe calls only.
constexpr int kCleanupSlots = 256;
constexpr int kSlotFree = 0, kSlotWriting = 1, kSlotSet = 2;
struct CleanupSlot {
  std::atomic<int> state{kSlotFree};
  char path[4096];
};
CleanupSlot cleanupSlots[kCleanupSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots' state");

extern "C" void removeTemporaryAndExit(int signalNumber) {
  for (CleanupSlot& slot : cleanupSlots)
    if (slot.state.load(std::memory_order_acquire) == kSlotSet) unlink(slot.path);
  std::signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// The slot taken, or -1 when none is free or the path is too long: that
// file is then only removed by the normal cleanup.
int installInterruptCleanup(const std::string& path) noexcept {
  if (path.size() >= sizeof CleanupSlot::path) return -1;
  for (int index = 0; index < kCleanupSlots; ++index) {
    CleanupSlot& slot = cleanupSlots[index];
    int expected = kSlotFree;
    if (!slot.state.compare_exchange_strong(expected, kSlotWriting, std::memory_order_acquire)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kSlotSet, std::memory_order_release);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) std::signal(signalNumber, &removeTemporaryAndExit);
    return index;
  }
  return -1;
}

void clearInterruptCleanup(int index) noexcept {
  if (index >= 0) cleanupSlots[index].state.store(kSlotFree, std::memory_order_release);
}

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

std::string systemError() { return std::strerror(errno); }

// New files get the usual 0666 less the umask; an existing output keeps its mode.
mode_t modeForOutput(const std::string& finalPath) noexcept {
  struct stat existing {};
  if (stat(finalPath.c_str(), &existing) == 0) return existing.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
  if (!temporaryPath.empty()) {
    clearInterruptCleanup(cleanupSlot);
    cleanupSlot = -1;
    unlink(temporaryPath.c_str());
    temporaryPath.clear();
  }
}

Status OutputFile::create(const std::string& path) {
  discard();
  finalPath = path;
  std::string pattern = directoryOf(path) + "/." + baseNameOf(path) + ".qlumen-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  const int fd = mkstemp(name.data());
  if (fd < 0)
    return Status::failure("cannot create a file in '" + directoryOf(path) + "': " + systemError());
  descriptor = fd;
  temporaryPath = name.data();
  cleanupSlot = installInterruptCleanup(temporaryPath);
  if (fchmod(fd, modeForOutput(path)) != 0) {
    const std::string reason = systemError();
    discard();
    return Status::failure("cannot create '" + path + "': " + reason);
  }
  return Status::success();
}

int OutputFile::releaseDescriptor() noexcept {
  const int fd = descriptor;
  descriptor = -1;
  return fd;
}

Status OutputFile::commit() {
  if (temporaryPath.empty()) return Status::failure("no output to commit");
  if (rename(temporaryPath.c_str(), finalPath.c_str()) != 0) {
    const std::string reason = systemError();
    discard();
    return Status::failure("cannot write '" + finalPath + "': " + reason);
  }
  clearInterruptCleanup(cleanupSlot);
  cleanupSlot = -1;
  temporaryPath.clear();
  return Status::success();
}

Status checkOutputIsNotInput(const std::string& inputPath, const std::string& outputPath) {
  struct stat input {};
  struct stat output {};
  if (stat(outputPath.c_str(), &output) != 0) {
    if (errno == ENOENT) return Status::success();
    return Status::failure("cannot write '" + outputPath + "': " + systemError());
  }
  if (S_ISDIR(output.st_mode)) return Status::failure("'" + outputPath + "' is a directory");
  // Renaming over a device or a pipe would replace it with a plain file.
  if (!S_ISREG(output.st_mode)) return Status::failure("'" + outputPath + "' is not a regular file");
  if (stat(inputPath.c_str(), &input) == 0 && input.st_dev == output.st_dev && input.st_ino == output.st_ino)
    return Status::failure("refusing to overwrite the input '" + inputPath + "' with the output");
  return Status::success();
}

}  // namespace qlumen::cli
