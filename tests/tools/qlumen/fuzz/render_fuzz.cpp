// libFuzzer target: one input file, held in memory, through what
// `qlumen info FILE` and `qlumen render FILE OUT` do with it: opening and
// reading it through SoundFile, measuring its levels, choosing the output's
// format from its length, and rendering it through the effect in blocks of
// 256 frames, with the latency trimmed and the tail flushed. The output goes
// to /dev/null as a WAV, whose size decisions (RF64 for a long or unknown
// length) depend on the input's stated length.
//
// Each input is read twice: by name, as libsndfile reads a file, and as
// standard input from a pipe, as `cat FILE | qlumen render - OUT` reads it.
// QLUMEN_FUZZ_PATHS=name or =pipe in the environment keeps one of them.
//
// Any report of the sanitizers is a fault; a Status failure (a file the tool
// refuses with its reason) is not.
#include <fcntl.h>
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
#include "tools/qlumen/SoundFile.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::abort();
}

// An in-memory file the tool opens by name, as it opens any file.
class MemoryFile {
public:
    MemoryFile() : descriptor_(memfd_create("fuzz-input", 0)) {
        if (descriptor_ < 0) fail("memfd_create");
        path_ = "/proc/self/fd/" + std::to_string(descriptor_);
    }
    ~MemoryFile() { close(descriptor_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the file's contents with size bytes of data.
    void fill(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(descriptor_, 0) != 0) fail("ftruncate");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t written = pwrite(descriptor_, data + done, size - done, static_cast<off_t>(done));
            if (written <= 0) fail("pwrite");
            done += static_cast<std::size_t>(written);
        }
    }

    const std::string& path() const noexcept { return path_; }

private:
    int descriptor_;
    std::string path_;
};

// Standard input becomes a pipe that holds the whole input and whose
// writing end is closed.
void pipeToStandardInput(const std::uint8_t* data, std::size_t size) {
    int ends[2];
    if (pipe(ends) != 0) fail("pipe");
    if (size > 0 && fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(size)) < static_cast<int>(size)) fail("F_SETPIPE_SZ");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = write(ends[1], data + done, size - done);
        if (written <= 0) fail("write");
        done += static_cast<std::size_t>(written);
    }
    close(ends[1]);
    if (dup2(ends[0], STDIN_FILENO) < 0) fail("dup2");
    close(ends[0]);
}

// `qlumen info PATH`, then `qlumen render PATH /dev/null --type wav -v`;
// prepare() runs before each, since reading a pipe consumes it.
template <typename Prepare>
void infoAndRender(const std::string& inputPath, Prepare prepare) {
    prepare();
    qlumen::cli::FileLevels levels;
    (void)qlumen::cli::measureFile(inputPath, levels);

    prepare();
    qlumen::cli::RenderOptions options;
    options.inputPath = inputPath;
    options.outputPath = "/dev/null";
    options.containerType = "wav";
    // Several effect calls per chunk even for the short seeds.
    options.blockFrames = 256;
    options.quiet = true;
    options.verbose = true;  // the summary's lengths and formats too
    qlumen::cli::RenderResult result;
    (void)qlumen::cli::render(options, {}, result);
}

bool pathWanted(const char* path) {
    const char* wanted = std::getenv("QLUMEN_FUZZ_PATHS");
    return wanted == nullptr || *wanted == 0 || std::string(wanted) == path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool byName = pathWanted("name");
    static const bool fromPipe = pathWanted("pipe");
    static MemoryFile file;
    if (byName) {
        file.fill(data, size);
        infoAndRender(file.path(), [] {});
    }
    if (fromPipe) infoAndRender(qlumen::cli::kStandardStream, [&] { pipeToStandardInput(data, size); });
    return 0;
}
