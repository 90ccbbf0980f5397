// Sound files through libsndfile: an owning handle and the format
// decisions the tool makes (names, output container and sample type).
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

#include "tools/qlumen/Status.h"

namespace qlumen::cli {

enum class SampleType { keep, pcm16, pcm24, float32 };

class SoundFile {
 public:
  SoundFile() = default;

  // Opens path for reading; on failure the status says why.
  [[nodiscard]] static Status openRead(const std::string& path, SoundFile& file);
  // Starts a file on the open descriptor fd, which the handle then owns.
  [[nodiscard]] static Status openWrite(int fd, const SF_INFO& info, const std::string& name, SoundFile& file);

  const SF_INFO& info() const noexcept { return info_; }
  bool isOpen() const noexcept { return handle != nullptr; }

  // Interleaved float samples; a short read is the end of the file.
  [[nodiscard]] sf_count_t readFrames(float* interleaved, sf_count_t frames) noexcept;
  [[nodiscard]] Status writeFrames(const float* interleaved, sf_count_t frames);
  // A read that stopped early because of an error, not the end of data.
  [[nodiscard]] Status readStatus();
  // Flushes to disk and closes; the file is complete only if this succeeds.
  [[nodiscard]] Status finish();

 private:
  struct Closer {
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
  };
  std::unique_ptr<SNDFILE, Closer> handle;
  SF_INFO info_{};
  std::string name;
};

// "WAV (Microsoft), Signed 16 bit PCM".
std::string describeFormat(int format);
// "WAV (Microsoft), Signed 16 bit PCM, 2 channels, 44100 Hz, 6.000 s".
std::string describeFile(const SF_INFO& info, sf_count_t frames);

// The output's format: the container the output's file name asks for when
// its extension names one (out.flac is FLAC), else the input's; the input's
// sample type unless type overrides it. Fails when the container cannot hold
// that sample type, rate or channel count.
[[nodiscard]] Status chooseOutputFormat(const SF_INFO& input, int outputChannels, const std::string& outputPath,
                                        SampleType type, SF_INFO& output);

bool isIntegerSampleType(int format) noexcept;

}  // namespace qlumen::cli
