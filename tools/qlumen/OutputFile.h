// The output is written under a temporary name beside its final path and
// renamed into place only when complete, so a failed or interrupted render
// never leaves a truncated file and never destroys an existing one.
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

  // Creates the temporary file in finalPath's directory. Also removes it if
  // the process is interrupted (SIGINT, SIGTERM, SIGHUP) before commit.
  [[nodiscard]] Status create(const std::string& finalPath);
  // The open descriptor; its new owner closes it.
  [[nodiscard]] int releaseDescriptor() noexcept;
  // Moves the finished temporary file to the final path.
  [[nodiscard]] Status commit();

 private:
  void discard() noexcept;

  std::string finalPath;
  std::string temporaryPath;
  int descriptor = -1;
  int cleanupSlot = -1;  // where the interrupt cleanup knows the temporary file
};

// Fails when writing to outputPath would replace or write through to the
// file at inputPath (same path, hard link or symbolic link), or when
// outputPath exists and is not a regular file.
[[nodiscard]] Status checkOutputIsNotInput(const std::string& inputPath, const std::string& outputPath);

}  // namespace qlumen::cli
