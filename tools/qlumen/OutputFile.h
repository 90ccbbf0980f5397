// Where a render's output goes. A file is written under a temporary name
// beside its final path (beside the target of a symbolic link) and renamed
// into place only when complete, so a failed or interrupted render never
// leaves a truncated file and never destroys an existing one. Standard
// output ("-"), character devices, FIFOs and sockets are written directly.
#pragma once

#include <string>

#include "tools/qlumen/Status.h"

namespace qlumen::cli {

class OutputFile {
public:
    OutputFile() = default;
    // Removes the temporary file unless commit succeeded.
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the output: a temporary file in the final file's directory, or
    // the stream itself. The temporary file is also removed if the process
    // is ended by a signal before commit.
    [[nodiscard]] Status create(const std::string& path);
    // The open descriptor; its new owner closes it.
    [[nodiscard]] int releaseDescriptor() noexcept;
    // Written in place: no temporary file, no rename.
    bool isDirect() const noexcept { return direct_; }
    // Moves the finished temporary file to the final path.
    [[nodiscard]] Status commit();

private:
    void discard() noexcept;

    std::string shownPath_;
    std::string finalPath_;
    std::string temporaryPath_;
    int descriptor_ = -1;
    int cleanupSlot_ = -1;  // where the interrupt cleanup knows the temporary file
    bool direct_ = false;
};

// Fails when writing to outputPath would replace or write through to the
// file at inputPath (same path, hard link or symbolic link), or when
// outputPath is a directory.
[[nodiscard]] Status checkOutputIsNotInput(const std::string& inputPath, const std::string& outputPath);

// Whether writing path means writing a pipe or a socket ("-" when standard
// output is one), which cannot seek back to a header.
bool isStreamOutput(const std::string& path) noexcept;

// The file a path finally names after following its symbolic links (a
// dangling link names the file it would create).
std::string resolveLinks(const std::string& path);

}  // namespace qlumen::cli
