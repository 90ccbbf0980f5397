// libFuzzer target: one input file, held in memory, through what
// `qlumen info FILE` and `qlumen render FILE OUT` do with it: opening and
// reading it through SoundFile, measuring its levels, choosing the output's
// format from its length, and rendering it through the effect in blocks of
// 256 frames, with the latency trimmed and the tail flushed. The output goes to /dev/null as a
// WAV, whose size decisions (RF64 for a long or unknown length) depend on
// the input's stated length.
//
// Any report of the sanitizers is a fault; a Status failure (a file the tool
// refuses with its reason) is not.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/qlumen/FileReport.h"
#include "tools/qlumen/Render.h"
#include "tools/qlumen/RenderOptions.h"

namespace {

// An in-memory file the tool opens by name, as it opens any file.
class MemoryFile {
 public:
  MemoryFile() : descriptor_(memfd_create("fuzz-input", 0)) {
    if (descriptor_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
  }
  ~MemoryFile() { close(descriptor_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the file's contents with size bytes of data.
  void fill(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(descriptor_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t written = pwrite(descriptor_, data + done, size - done, static_cast<off_t>(done));
      if (written <= 0) std::abort();
      done += static_cast<std::size_t>(written);
    }
  }

  const std::string& path() const noexcept { return path_; }

 private:
  int descriptor_;
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile input;
  input.fill(data, size);

  qlumen::cli::FileLevels levels;
  (void)qlumen::cli::measureFile(input.path(), levels);

  qlumen::cli::RenderOptions options;
  options.inputPath = input.path();
  options.outputPath = "/dev/null";
  options.containerType = "wav";
  // Several effect calls per chunk even for the short seeds.
  options.blockFrames = 256;
  options.quiet = true;
  options.verbose = true;  // the summary's lengths and formats too
  qlumen::cli::RenderResult result;
  (void)qlumen::cli::render(options, {}, result);
  return 0;
}
