#include "tools/qlumen/SoundFile.h"

#include "tools/qlumen/LossyQuality.h"
#include "tools/qlumen/StreamedWav.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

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

// The containers the tool writes, by extension and --type name. Lossy
// containers carry their encoding; `streams` says libsndfile can write the
// container to a pipe (the others rewrite their header at the end).
struct Container {
  const char* name;
  int format;
  int encoding;  // 0: any sample type the container holds
  bool streams;
};

constexpr Container kContainers[] = {
    // WAV into a pipe gets a header whose sizes say "unknown".
    {"wav", SF_FORMAT_WAV, 0, true},    {"aiff", SF_FORMAT_AIFF, 0, false},
    {"aif", SF_FORMAT_AIFF, 0, false},  {"aifc", SF_FORMAT_AIFF, 0, false},
    {"flac", SF_FORMAT_FLAC, 0, true},  {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},
    {"oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true}, {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, true},
    // MP3's length tag is completed at the end, too.
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, false}, {"au", SF_FORMAT_AU, 0, true},
    {"snd", SF_FORMAT_AU, 0, true},     {"caf", SF_FORMAT_CAF, 0, false},
    {"w64", SF_FORMAT_W64, 0, false},   {"rf64", SF_FORMAT_RF64, 0, false},
};

const Container* containerNamed(const std::string& name) {
  for (const Container& container : kContainers)
    if (name == container.name) return &container;
  return nullptr;
}

// The entry for a container read from a file (the input's, for "-").
const Container* containerFor(int format) {
  // The extensible WAV is written as a .wav is.
  const int major = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX ? SF_FORMAT_WAV : format & SF_FORMAT_TYPEMASK;
  for (const Container& container : kContainers)
    if (container.format == major) return &container;
  return nullptr;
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

int subtypeFor(SampleType type) {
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
  return 0;
}

// The sample types to try, nearest first, when the container cannot hold
// the input's.
std::vector<int> nearestSubtypes(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_U8:
      return {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16};
    case SF_FORMAT_PCM_S8:
      return {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16};
    case SF_FORMAT_PCM_16:
      return {SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT};
    case SF_FORMAT_PCM_24:
      return {SF_FORMAT_PCM_32, SF_FORMAT_FLOAT, SF_FORMAT_PCM_16};
    case SF_FORMAT_PCM_32:
      return {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
    case SF_FORMAT_FLOAT:
      return {SF_FORMAT_DOUBLE, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
    case SF_FORMAT_DOUBLE:
      return {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
    default:
      // Decoded lossy or companded samples: what most players expect.
      return {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT};
  }
}

}  // namespace

bool isLossy(int subtype) noexcept {
  subtype &= SF_FORMAT_SUBMASK;
  return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_MPEG_LAYER_I ||
         subtype == SF_FORMAT_MPEG_LAYER_II || subtype == SF_FORMAT_MPEG_LAYER_III;
}

namespace {

bool holds(int format, int channels, int rate) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = rate;
  return sf_format_check(&info) != 0;
}

int bytesPerSample(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 1;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 2;
  }
}

std::string sampleTypesHeld(int container, int channels, int rate) {
  std::string names;
  for (const auto& [type, name] : {std::pair{SF_FORMAT_PCM_16, "pcm16"}, std::pair{SF_FORMAT_PCM_24, "pcm24"},
                                   std::pair{SF_FORMAT_FLOAT, "float"}}) {
    if (!holds(container | type, channels, rate)) continue;
    names += names.empty() ? "" : ", ";
    names += name;
  }
  return names;
}

// Sizes in a WAV or AIFF header are 32 bits; leave room for the header and
// the tag chunks.
constexpr std::int64_t kLargestClassicData = 0xFFFFFFFFll - (1 << 20);

constexpr int kOpusRates[] = {8000, 12000, 16000, 24000, 48000};
constexpr int kOpusFullRateHz = 48000;

// A FLAC stream with no audio frames: the signature and a STREAMINFO block
// of zero samples. libsndfile writes nothing at all when no frame was
// written, which no reader accepts.
bool writeEmptyFlac(int fd, const SF_INFO& info) {
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  const unsigned bits = static_cast<unsigned>(integerBitsOf(subtype) > 0 ? integerBitsOf(subtype) : 16);
  unsigned char bytes[42] = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 34};
  unsigned char* block = bytes + 8;
  block[0] = 0x10;  // smallest and largest block: 4096 samples
  block[2] = 0x10;
  // Bytes 4..9: frame sizes, unknown (0). Then 20 bits of rate, 3 of
  // channels - 1, 5 of bits - 1 and 36 of total samples (0).
  const auto rate = static_cast<unsigned>(info.samplerate);
  const auto channels = static_cast<unsigned>(info.channels - 1);
  block[10] = static_cast<unsigned char>(rate >> 12);
  block[11] = static_cast<unsigned char>(rate >> 4);
  block[12] = static_cast<unsigned char>(((rate & 0xF) << 4) | (channels << 1) | ((bits - 1) >> 4));
  block[13] = static_cast<unsigned char>(((bits - 1) & 0xF) << 4);
  // The MD5 signature stays zero: not computed.
  return pwrite(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes) && ftruncate(fd, sizeof bytes) == 0;
}

}  // namespace

SoundFile::~SoundFile() {
  handle.reset();
  if (descriptor >= 0) close(descriptor);
}

Status SoundFile::openRead(const std::string& path, SoundFile& file) {
  const bool standardInput = path == kStandardStream;
  const std::string shown = standardInput ? "standard input" : "'" + path + "'";
  SF_INFO info{};
  SNDFILE* handle = nullptr;
  if (standardInput) {
    struct stat status {};
    file.stream = fstat(STDIN_FILENO, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    handle = sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE);
  } else {
    // libsndfile's own text for a missing file is clumsy; say it plainly.
    if (access(path.c_str(), R_OK) != 0)
      return Status::failure("cannot read " + shown + ": " + std::strerror(errno));
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      return Status::failure(shown + " is a folder, not a sound file");
    file.stream = stat(path.c_str(), &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    handle = sf_open(path.c_str(), SFM_READ, &info);
  }
  if (handle == nullptr)
    return Status::failure("cannot read " + shown + ": " + sf_strerror(nullptr) +
                           (file.stream ? " (not every format can be read from a pipe: give the file's name)" : ""));
  file.handle.reset(handle);
  file.info_ = info;
  file.name_ = standardInput ? "standard input" : path;
  return Status::success();
}

Status SoundFile::openWrite(int fd, const OutputFormat& format, const std::string& name, SoundFile& file) {
  file.descriptor = fd;
  file.name_ = name;
  struct stat status {};
  file.stream = fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
  SF_INFO writeInfo = format.info;
  if (format.streamedWav) {
    if (Status written = writeStreamedWavHeader(fd, format.info, writeInfo.format); !written)
      return Status::failure("cannot write '" + name + "': " + written.reason());
  }
  // A file or device goes through the tool's own writes, so a failure is
  // reported by its cause; a pipe, which cannot seek, as libsndfile knows it.
  SNDFILE* handle = nullptr;
  if (file.stream) {
    handle = sf_open_fd(fd, SFM_WRITE, &writeInfo, SF_FALSE);
  } else {
    file.output_ = std::make_unique<OutputStream>(fd);
    handle = sf_open_virtual(&OutputStream::callbacks(), SFM_WRITE, &writeInfo, file.output_.get());
  }
  if (handle == nullptr) return file.writeFailure(nullptr);
  file.handle.reset(handle);
  file.info_ = writeInfo;
  // Described as what the stream is, not as its raw samples.
  if (format.streamedWav) file.info_.format = format.info.format;
  if (format.rf64AutoDowngrade) sf_command(handle, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  // Samples the tool does not quantise itself (companded types) clip
  // instead of wrapping around beyond full scale.
  if (isIntegerSampleType(writeInfo.format)) sf_command(handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return Status::success();
}

sf_count_t SoundFile::readFrames(float* interleaved, sf_count_t frames) noexcept {
  return sf_readf_float(handle.get(), interleaved, frames);
}

sf_count_t SoundFile::readFrames(std::int16_t* interleaved, sf_count_t frames) noexcept {
  return sf_readf_short(handle.get(), interleaved, frames);
}

sf_count_t SoundFile::readFrames(std::int32_t* interleaved, sf_count_t frames) noexcept {
  return sf_readf_int(handle.get(), interleaved, frames);
}

Status SoundFile::readStatus() {
  if (sf_error(handle.get()) != SF_ERR_NO_ERROR)
    return Status::failure("cannot read '" + name_ + "': " + sf_strerror(handle.get()));
  return Status::success();
}

Status SoundFile::writeFailure(SNDFILE* file) const {
  if (output_ != nullptr && output_->failure() != 0)
    return Status::failure("cannot write '" + name_ + "': " + std::strerror(output_->failure()));
  // libsndfile prints a line of its own on stdout when asked for the text of
  // a code it does not define, as an encoder's failure can leave.
  if (file != nullptr && sf_error(file) < 0) return Status::failure("cannot write '" + name_ + "': the encoder failed");
  std::string reason = sf_strerror(file);
  if (reason.rfind("System error : ", 0) == 0) reason.erase(0, 15);
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return Status::failure("cannot write '" + name_ + "': " + reason);
}

Status SoundFile::writeResult(sf_count_t written, sf_count_t frames) {
  // Some encoders report success for bytes that never reached the disk.
  if (written != frames || (output_ != nullptr && output_->failure() != 0)) return writeFailure(handle.get());
  framesWritten += frames;
  return Status::success();
}

Status SoundFile::writeFrames(const float* interleaved, sf_count_t frames) {
  if (frames <= 0) return Status::success();
  return writeResult(sf_writef_float(handle.get(), interleaved, frames), frames);
}

Status SoundFile::writeFrames(const std::int16_t* interleaved, sf_count_t frames) {
  if (frames <= 0) return Status::success();
  return writeResult(sf_writef_short(handle.get(), interleaved, frames), frames);
}

Status SoundFile::writeFrames(const std::int32_t* interleaved, sf_count_t frames) {
  if (frames <= 0) return Status::success();
  return writeResult(sf_writef_int(handle.get(), interleaved, frames), frames);
}

bool SoundFile::hasChannelLayout() const noexcept {
  if (info_.channels <= 2) return false;
  std::vector<int> map(static_cast<std::size_t>(info_.channels));
  return sf_command(handle.get(), SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) ==
         SF_TRUE;
}

namespace {

struct TagName {
  int id;
  const char* name;
};

constexpr TagName kTags[] = {
    {SF_STR_TITLE, "title"},   {SF_STR_COPYRIGHT, "copyright"}, {SF_STR_SOFTWARE, "software"},
    {SF_STR_ARTIST, "artist"}, {SF_STR_COMMENT, "comment"},     {SF_STR_DATE, "date"},
    {SF_STR_ALBUM, "album"},   {SF_STR_LICENSE, "license"},     {SF_STR_TRACKNUMBER, "track number"},
    {SF_STR_GENRE, "genre"},
};

// Tags libsndfile accepts for a container but never writes into it.
bool containerDropsTag(int format, int tag) noexcept {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
      return tag == SF_STR_LICENSE;
    case SF_FORMAT_AIFF:
      // Its NAME, (c), AUTH and ANNO chunks, and the software in APPL.
      return tag == SF_STR_DATE || tag == SF_STR_ALBUM || tag == SF_STR_LICENSE || tag == SF_STR_TRACKNUMBER ||
             tag == SF_STR_GENRE;
    case SF_FORMAT_MPEG:
      return tag == SF_STR_COPYRIGHT || tag == SF_STR_LICENSE;
    default:
      return false;
  }
}

}  // namespace

std::string SoundFile::copyMetadataFrom(const SoundFile& input) noexcept {
  std::string lost;
  auto note = [&lost](const char* what) {
    lost += lost.empty() ? "" : ", ";
    lost += what;
  };
  // A WAV into a pipe is a header before raw samples: no tags at all.
  for (const TagName& tag : kTags) {
    const char* text = sf_get_string(input.handle.get(), tag.id);
    if (text == nullptr || *text == 0) continue;
    if (sf_set_string(handle.get(), tag.id, text) != SF_ERR_NO_ERROR || containerDropsTag(info_.format, tag.id))
      note(tag.name);
  }
  if (input.info_.channels == info_.channels && info_.channels > 2) {
    std::vector<int> map(static_cast<std::size_t>(info_.channels));
    const int bytes = static_cast<int>(map.size() * sizeof(int));
    if (sf_command(input.handle.get(), SFC_GET_CHANNEL_MAP_INFO, map.data(), bytes) == SF_TRUE &&
        sf_command(handle.get(), SFC_SET_CHANNEL_MAP_INFO, map.data(), bytes) != SF_TRUE)
      note("channel layout");
  }
  return lost;
}

Status SoundFile::setQuality(double quality) {
  double level = compressionLevelFor(info_.format & SF_FORMAT_SUBMASK, quality);
  if (sf_command(handle.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE)
    return Status::failure("cannot set the quality of '" + name_ + "': " + sf_strerror(handle.get()));
  return Status::success();
}

Status SoundFile::finish() {
  SNDFILE* file = handle.release();
  const int fd = descriptor;
  descriptor = -1;
  Status result = Status::success();
  // sf_close writes the final header; its failure (disk full) means the file
  // is incomplete.
  if (file != nullptr) {
    const int error = sf_close(file);
    if (output_ != nullptr && output_->failure() != 0)
      result = Status::failure("cannot finish '" + name_ + "': " + std::strerror(output_->failure()));
    else if (error < 0)
      result = Status::failure("cannot finish '" + name_ + "': the encoder failed");
    else if (error != SF_ERR_NO_ERROR)
      result = Status::failure("cannot finish '" + name_ + "': " + sf_error_number(error));
  }
  if (result && fd >= 0 && framesWritten == 0 && (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC &&
      !writeEmptyFlac(fd, info_))
    result = Status::failure("cannot finish '" + name_ + "': " + std::strerror(errno));
  // Their encoders write no valid stream without a sample.
  const int subtype = info_.format & SF_FORMAT_SUBMASK;
  if (result && framesWritten == 0 && (subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_MPEG_LAYER_III))
    result = Status::failure("'" + name_ + "': " + formatName(subtype, SFC_GET_FORMAT_INFO) +
                             " cannot hold a render of no samples (write .wav, .flac or .ogg)");
  if (fd >= 0 && close(fd) != 0 && result)
    result = Status::failure("cannot finish '" + name_ + "': " + std::strerror(errno));
  return result;
}

int integerBitsOf(int subtype) noexcept {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
      return 24;
    case SF_FORMAT_PCM_32:
      return 32;
    default:
      return 0;
  }
}

bool isIntegerSampleType(int format) noexcept {
  const int subtype = format & SF_FORMAT_SUBMASK;
  return subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE && subtype != SF_FORMAT_VORBIS &&
         subtype != SF_FORMAT_OPUS && subtype != SF_FORMAT_MPEG_LAYER_I && subtype != SF_FORMAT_MPEG_LAYER_II &&
         subtype != SF_FORMAT_MPEG_LAYER_III;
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

std::string streamingContainerNames() {
  std::vector<const Container*> streaming;
  for (const Container& container : kContainers) {
    if (!container.streams) continue;
    bool named = false;
    for (const Container* earlier : streaming)
      named = named || (earlier->format == container.format && earlier->encoding == container.encoding);
    if (!named) streaming.push_back(&container);
  }
  std::string names;
  for (std::size_t i = 0; i < streaming.size(); ++i)
    names += std::string(i == 0 ? "" : i + 1 == streaming.size() ? " or " : ", ") + streaming[i]->name;
  return names;
}

std::string knownContainerNames() {
  std::string names;
  for (const Container& container : kContainers) {
    names += names.empty() ? "" : ", ";
    names += container.name;
  }
  return names;
}

Status chooseOutputFormat(const SF_INFO& input, sf_count_t inputFrames, int outputChannels,
                          const std::string& outputPath, const OutputRequest& request, OutputFormat& output) {
  output = OutputFormat{};
  const int inputContainer = input.format & SF_FORMAT_TYPEMASK;
  const int inputSubtype = input.format & SF_FORMAT_SUBMASK;
  const int rate = input.samplerate;

  // The container.
  const Container* chosen = nullptr;
  if (!request.containerType.empty()) {
    chosen = containerNamed(lowerCase(request.containerType));
    if (chosen == nullptr)
      return Status::usageFailure("--type '" + request.containerType + "': choose one of " + knownContainerNames());
  } else if (outputPath == kStandardStream) {
    chosen = containerFor(input.format);
  } else {
    const std::string extension = extensionOf(outputPath);
    chosen = containerNamed(extension);
    if (chosen == nullptr)
      return Status::usageFailure("'" + outputPath + "': " +
                                  (extension.empty() ? std::string("no extension") : "unknown extension ." + extension) +
                                  " (known: " + knownContainerNames() + "; or name the container with --type)");
  }
  int container = chosen != nullptr ? chosen->format : inputContainer;
  // Within the input's own family (WAVEX for .wav) the input's container and
  // byte order stay.
  int byteOrder = 0;
  if (sameFamily(container, inputContainer)) {
    container = inputContainer;
    byteOrder = input.format & SF_FORMAT_ENDMASK;
  }
  // Only the extensible WAV says which speaker each channel feeds.
  if (container == SF_FORMAT_WAV && request.channelLayout && outputChannels > 2) container = SF_FORMAT_WAVEX;
  // Into a pipe the WAV family is written as sox and ffmpeg do (its byte
  // order is little-endian; NIST is not WAV).
  if (request.stream && chosen != nullptr && chosen->format == SF_FORMAT_WAV) {
    container = container == SF_FORMAT_WAVEX ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
    byteOrder = 0;
    output.streamedWav = true;
  }
  const std::string containerName = formatName(container, SFC_GET_FORMAT_INFO);
  if (request.stream && (chosen == nullptr || !chosen->streams))
    return Status::usageFailure(containerName + " cannot be written to a pipe (its header is completed at the end); "
                                "choose " + streamingContainerNames() + " with --type or the name");

  // The sample type.
  int subtype = 0;
  const int encoding = chosen != nullptr && chosen->format == (container & SF_FORMAT_TYPEMASK) ? chosen->encoding : 0;
  if (request.sampleType != SampleType::keep) {
    if (encoding != 0)
      return Status::usageFailure(containerName + " holds " + formatName(encoding, SFC_GET_FORMAT_INFO) +
                                  " only: --format does not apply (use --quality)");
    subtype = subtypeFor(request.sampleType);
    if (!holds(container | subtype, outputChannels, rate)) {
      const std::string held = sampleTypesHeld(container, outputChannels, rate);
      if (!held.empty())
        return Status::usageFailure(containerName + " cannot hold " + formatName(subtype, SFC_GET_FORMAT_INFO) +
                                    " samples; it holds " + held);
    }
  } else if (encoding != 0) {
    // Lossy containers take their own encoding, unless the input already is
    // one this container holds (.ogg from Opus in Ogg stays Opus).
    const bool inputFits = inputContainer == container && chosen->encoding == SF_FORMAT_VORBIS &&
                           (inputSubtype == SF_FORMAT_VORBIS || inputSubtype == SF_FORMAT_OPUS);
    subtype = inputFits ? inputSubtype : encoding;
    if (subtype != inputSubtype) output.note = "encoded as " + formatName(subtype, SFC_GET_FORMAT_INFO);
  } else {
    subtype = inputSubtype;
    // Decoded lossy input is written as PCM, not encoded again.
    if (isLossy(subtype) || !holds(container | subtype, outputChannels, rate)) {
      for (int candidate : nearestSubtypes(inputSubtype)) {
        if (!holds(container | candidate, outputChannels, rate)) continue;
        output.note = (isLossy(inputSubtype) ? "decoded " + formatName(inputSubtype, SFC_GET_FORMAT_INFO)
                                             : containerName + " cannot hold " +
                                                   formatName(inputSubtype, SFC_GET_FORMAT_INFO) + " samples") +
                      ": written as " + formatName(candidate, SFC_GET_FORMAT_INFO);
        subtype = candidate;
        break;
      }
    }
  }

  // AIFF's unsigned bytes are AIFC 'raw ', which sox and others cannot
  // open: signed bytes, as in FLAC.
  if ((container & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF && subtype == SF_FORMAT_PCM_U8) {
    subtype = SF_FORMAT_PCM_S8;
    output.note += std::string(output.note.empty() ? "" : "; ") + containerName + " cannot hold " +
                   formatName(SF_FORMAT_PCM_U8, SFC_GET_FORMAT_INFO) + " samples: written as " +
                   formatName(SF_FORMAT_PCM_S8, SFC_GET_FORMAT_INFO);
  }
  if (output.streamedWav && !streamedWavHolds(subtype)) {
    if (request.sampleType != SampleType::keep)
      return Status::usageFailure(formatName(subtype, SFC_GET_FORMAT_INFO) + " cannot be written into a pipe as WAV");
    output.note += std::string(output.note.empty() ? "" : "; ") + formatName(subtype, SFC_GET_FORMAT_INFO) +
                   " cannot stream: written as " + formatName(SF_FORMAT_PCM_16, SFC_GET_FORMAT_INFO);
    subtype = SF_FORMAT_PCM_16;
  }
  if (output.streamedWav)
    output.note += std::string(output.note.empty() ? "" : "; ") +
                   "into a pipe: the WAV header's sizes say unknown, the samples run to the end of the stream";

  // Opus holds five rates: any other is resampled to its full 48 kHz, as
  // opus encoders do.
  int outputRate = rate;
  if (subtype == SF_FORMAT_OPUS) {
    bool rateHeld = false;
    for (int opusRate : kOpusRates) rateHeld = rateHeld || opusRate == rate;
    if (!rateHeld) {
      outputRate = kOpusFullRateHz;
      output.note += std::string(output.note.empty() ? "" : "; ") + "resampled from " + std::to_string(rate) +
                     " Hz to " + std::to_string(outputRate) + " Hz (Opus holds 8, 12, 16, 24 and 48 kHz)";
    }
  }

  output.info.samplerate = outputRate;
  output.info.channels = outputChannels;
  output.info.format = container | subtype | byteOrder;
  if (!holds(output.info.format, outputChannels, outputRate)) output.info.format = container | subtype;
  if (!holds(output.info.format, outputChannels, outputRate)) {
    char text[200];
    std::snprintf(text, sizeof text, "%s, %s cannot hold %d channel%s at %d Hz", containerName.c_str(),
                  formatName(subtype, SFC_GET_FORMAT_INFO).c_str(), outputChannels, outputChannels == 1 ? "" : "s",
                  outputRate);
    return Status::failure(text);
  }

  // Sizes: a WAV's and an AIFF's fields are 32 bits.
  const std::int64_t dataBytes =
      inputFrames < 0 ? -1 : inputFrames * outputChannels * static_cast<std::int64_t>(bytesPerSample(subtype));
  if (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) {
    if (dataBytes < 0 && !request.stream) {
      output.info.format = SF_FORMAT_RF64 | subtype;
      output.rf64AutoDowngrade = true;
    } else if (dataBytes > kLargestClassicData && !output.streamedWav) {
      output.info.format = SF_FORMAT_RF64 | subtype;
      output.note += std::string(output.note.empty() ? "" : "; ") +
                     "written as RF64: the samples do not fit a WAV's 4 GiB";
    }
  } else if (container == SF_FORMAT_AIFF && dataBytes > kLargestClassicData) {
    return Status::failure("AIFF cannot hold more than 4 GiB of samples; write .caf, .w64 or .rf64");
  }
  output.integerBits = integerBitsOf(subtype);
  return Status::success();
}

}  // namespace qlumen::cli
