#include "tools/qlumen/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qlumen::cli {
namespace {

// The temporary file an interrupt must remove. Written only outside signal
// handlers and only while the handlers are not yet installed or the path is
// fully formed; the handler reads it with async-signal-safe calls only.
char pendingTemporary[4096];
volatile std::sig_atomic_t pendingSet = 0;

extern "C" void removeTemporaryAndExit(int signalNumber) {
  if (pendingSet != 0) unlink(pendingTemporary);
  std::signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void installInterruptCleanup(const std::string& path) noexcept {
  pendingSet = 0;
  if (path.size() >= sizeof pendingTemporary) return;
  std::memcpy(pendingTemporary, path.c_str(), path.size() + 1);
  pendingSet = 1;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) std::signal(signalNumber, &removeTemporaryAndExit);
}

void clearInterruptCleanup() noexcept { pendingSet = 0; }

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
    clearInterruptCleanup();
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
  installInterruptCleanup(temporaryPath);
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
  clearInterruptCleanup();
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
