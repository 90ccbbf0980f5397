#include "tools/qlumen/SoundFile.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qlumen::cli {
namespace {

std::string formatName(int format, int command) {
  SF_FORMAT_INFO formatInfo{};
  formatInfo.format = format;
  if (sf_command(nullptr, command, &formatInfo, sizeof formatInfo) != 0 || formatInfo.name == nullptr) {
    char text[32];
    std::snprintf(text, sizeof text, "format 0x%x", static_cast<unsigned>(format));
    return text;
  }
  return formatInfo.name;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Containers a file name's extension selects. Only unambiguous, common
// extensions: anything else keeps the input's container.
int containerForExtension(const std::string& extension) {
  struct Entry {
    const char* extension;
    int container;
  };
  static constexpr Entry kEntries[] = {
      {"wav", SF_FORMAT_WAV},   {"aif", SF_FORMAT_AIFF}, {"aiff", SF_FORMAT_AIFF}, {"aifc", SF_FORMAT_AIFF},
      {"flac", SF_FORMAT_FLAC}, {"ogg", SF_FORMAT_OGG},  {"oga", SF_FORMAT_OGG},   {"opus", SF_FORMAT_OGG},
      {"au", SF_FORMAT_AU},     {"snd", SF_FORMAT_AU},   {"caf", SF_FORMAT_CAF},   {"w64", SF_FORMAT_W64},
      {"rf64", SF_FORMAT_RF64}, {"mp3", SF_FORMAT_MPEG},
  };
  for (const Entry& entry : kEntries)
    if (extension == entry.extension) return entry.container;
  return 0;
}

std::string extensionOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return lowerCase(path.substr(dot + 1));
}

// The WAV family shares one extension; a .wav output of any of them keeps it.
bool sameFamily(int a, int b) {
  auto family = [](int container) {
    return container == SF_FORMAT_WAVEX || container == SF_FORMAT_NIST ? SF_FORMAT_WAV : container;
  };
  return family(a) == family(b);
}

int subtypeFor(SampleType type, int inputSubtype) {
  switch (type) {
    case SampleType::pcm16:
      return SF_FORMAT_PCM_16;
    case SampleType::pcm24:
      return SF_FORMAT_PCM_24;
    case SampleType::float32:
      return SF_FORMAT_FLOAT;
    case SampleType::keep:
      break;
  }
  return inputSubtype;
}

}  // namespace

Status SoundFile::openRead(const std::string& path, SoundFile& file) {
  // libsndfile's own text for a missing file is clumsy; say it plainly.
  if (access(path.c_str(), R_OK) != 0)
    return Status::failure("cannot read '" + path + "': " + std::strerror(errno));
  SF_INFO info{};
  SNDFILE* handle = sf_open(path.c_str(), SFM_READ, &info);
  if (handle == nullptr) return Status::failure("cannot read '" + path + "': " + sf_strerror(nullptr));
  file.handle.reset(handle);
  file.info_ = info;
  file.name = path;
  return Status::success();
}

Status SoundFile::openWrite(int fd, const SF_INFO& info, const std::string& name, SoundFile& file) {
  SF_INFO writeInfo = info;
  SNDFILE* handle = sf_open_fd(fd, SFM_WRITE, &writeInfo, SF_TRUE);
  if (handle == nullptr) return Status::failure("cannot write '" + name + "': " + sf_strerror(nullptr));
  file.handle.reset(handle);
  file.info_ = writeInfo;
  file.name = name;
  // Integer files clip instead of wrapping around on samples beyond full scale.
  if (isIntegerSampleType(writeInfo.format)) sf_command(handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return Status::success();
}

sf_count_t SoundFile::readFrames(float* interleaved, sf_count_t frames) noexcept {
  return sf_readf_float(handle.get(), interleaved, frames);
}

Status SoundFile::readStatus() {
  if (sf_error(handle.get()) != SF_ERR_NO_ERROR)
    return Status::failure("cannot read '" + name + "': " + sf_strerror(handle.get()));
  return Status::success();
}

Status SoundFile::writeFrames(const float* interleaved, sf_count_t frames) {
  if (frames <= 0) return Status::success();
  if (sf_writef_float(handle.get(), interleaved, frames) != frames)
    return Status::failure("cannot write '" + name + "': " + sf_strerror(handle.get()));
  return Status::success();
}

Status SoundFile::finish() {
  SNDFILE* file = handle.release();
  if (file == nullptr) return Status::success();
  // sf_close writes the final header; its failure (disk full) means the file
  // is incomplete.
  if (const int error = sf_close(file); error != SF_ERR_NO_ERROR)
    return Status::failure("cannot finish '" + name + "': " + sf_error_number(error));
  return Status::success();
}

bool isIntegerSampleType(int format) noexcept {
  const int subtype = format & SF_FORMAT_SUBMASK;
  return subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE;
}

std::string describeFormat(int format) {
  return formatName(format & SF_FORMAT_TYPEMASK, SFC_GET_FORMAT_INFO) + ", " +
         formatName(format & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO);
}

std::string describeFile(const SF_INFO& info, sf_count_t frames) {
  char text[128];
  std::snprintf(text, sizeof text, ", %d channel%s, %d Hz, %.3f s", info.channels, info.channels == 1 ? "" : "s",
                info.samplerate,
                info.samplerate > 0 ? static_cast<double>(frames) / info.samplerate : 0.0);
  return describeFormat(info.format) + text;
}

Status chooseOutputFormat(const SF_INFO& input, int outputChannels, const std::string& outputPath, SampleType type,
                          SF_INFO& output) {
  const int inputContainer = input.format & SF_FORMAT_TYPEMASK;
  const int requested = containerForExtension(extensionOf(outputPath));
  const bool keepContainer = requested == 0 || sameFamily(requested, inputContainer);
  const int subtype = subtypeFor(type, input.format & SF_FORMAT_SUBMASK);

  output = SF_INFO{};
  output.samplerate = input.samplerate;
  output.channels = outputChannels;
  // Byte order only means something within the input's own container.
  output.format = keepContainer ? (inputContainer | subtype | (input.format & SF_FORMAT_ENDMASK))
                                : (requested | subtype);
  if (sf_format_check(&output)) return Status::success();

  const std::string container = formatName(output.format & SF_FORMAT_TYPEMASK, SFC_GET_FORMAT_INFO);
  SF_INFO plain = output;
  plain.format = output.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK);
  if (sf_format_check(&plain)) {
    output = plain;
    return Status::success();
  }
  SF_INFO anyType = plain;
  anyType.format = (plain.format & SF_FORMAT_TYPEMASK) | SF_FORMAT_PCM_16;
  if (!sf_format_check(&anyType)) {
    char text[160];
    std::snprintf(text, sizeof text, "%s cannot hold %d channel%s at %d Hz", container.c_str(), outputChannels,
                  outputChannels == 1 ? "" : "s", input.samplerate);
    return Status::failure(text);
  }
  return Status::failure(container + " cannot hold " + formatName(subtype, SFC_GET_FORMAT_INFO) +
                         " samples (choose one with --format pcm16, pcm24 or float)");
}

}  // namespace qlumen::cli
