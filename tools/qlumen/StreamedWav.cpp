#include "tools/qlumen/StreamedWav.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qlumen::cli {
namespace {

constexpr std::uint32_t kUnknownSize = 0xFFFFFFFFu;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatAlaw = 6;
constexpr std::uint16_t kFormatUlaw = 7;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

struct Coding {
  int subtype;
  std::uint16_t tag;
  std::uint16_t bitsPerSample;
};

constexpr Coding kCodings[] = {
    {SF_FORMAT_PCM_U8, kFormatPcm, 8},     {SF_FORMAT_PCM_16, kFormatPcm, 16},
    {SF_FORMAT_PCM_24, kFormatPcm, 24},    {SF_FORMAT_PCM_32, kFormatPcm, 32},
    {SF_FORMAT_FLOAT, kFormatFloat, 32},   {SF_FORMAT_DOUBLE, kFormatFloat, 64},
    {SF_FORMAT_ALAW, kFormatAlaw, 8},      {SF_FORMAT_ULAW, kFormatUlaw, 8},
};

const Coding* codingFor(int subtype) noexcept {
  for (const Coding& coding : kCodings)
    if (coding.subtype == subtype) return &coding;
  return nullptr;
}

void put16(std::vector<unsigned char>& bytes, std::uint32_t value) {
  bytes.push_back(static_cast<unsigned char>(value));
  bytes.push_back(static_cast<unsigned char>(value >> 8));
}

void put32(std::vector<unsigned char>& bytes, std::uint32_t value) {
  put16(bytes, value & 0xFFFF);
  put16(bytes, value >> 16);
}

void putTag(std::vector<unsigned char>& bytes, const char* tag) { bytes.insert(bytes.end(), tag, tag + 4); }

}  // namespace

bool streamedWavHolds(int subtype) noexcept { return codingFor(subtype) != nullptr; }

Status writeStreamedWavHeader(int fd, const SF_INFO& info, int& rawFormat) {
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  const Coding* coding = codingFor(subtype);
  if (coding == nullptr || info.channels < 1 || info.samplerate < 1)
    return Status::failure("WAV into a pipe holds integer PCM, float, A-law or u-law samples only");
  const auto channels = static_cast<std::uint32_t>(info.channels);
  const std::uint32_t blockAlign = channels * coding->bitsPerSample / 8;
  // More than two channels: the extensible form, as its readers expect;
  // no speaker assignment (mask 0).
  const bool extensible = info.channels > 2;
  std::vector<unsigned char> header;
  putTag(header, "RIFF");
  put32(header, kUnknownSize);
  putTag(header, "WAVE");
  putTag(header, "fmt ");
  put32(header, extensible ? 40 : (coding->tag == kFormatPcm ? 16 : 18));
  put16(header, extensible ? kFormatExtensible : coding->tag);
  put16(header, channels);
  put32(header, static_cast<std::uint32_t>(info.samplerate));
  put32(header, static_cast<std::uint32_t>(info.samplerate) * blockAlign);
  put16(header, blockAlign);
  put16(header, coding->bitsPerSample);
  if (extensible) {
    put16(header, 22);
    put16(header, coding->bitsPerSample);  // valid bits
    put32(header, 0);                      // channel mask
    // The sub-format GUID: the format tag, then 0000-0010-8000-00AA00389B71.
    static constexpr unsigned char kGuidTail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                  0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    put16(header, coding->tag);
    header.insert(header.end(), std::begin(kGuidTail), std::end(kGuidTail));
  } else if (coding->tag != kFormatPcm) {
    put16(header, 0);  // no extra format bytes
  }
  putTag(header, "data");
  put32(header, kUnknownSize);

  for (std::size_t done = 0; done < header.size();) {
    const ssize_t written = write(fd, header.data() + done, header.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return Status::failure(std::string("cannot write the WAV header: ") + std::strerror(errno));
    done += static_cast<std::size_t>(written);
  }
  rawFormat = SF_FORMAT_RAW | subtype | SF_ENDIAN_LITTLE;
  return Status::success();
}

}  // namespace qlumen::cli
