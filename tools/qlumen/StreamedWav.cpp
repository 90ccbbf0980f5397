/*
 * Builds a RIFF/WAVE header in memory and writes it to a descriptor ahead of samples whose count
 * is not yet known. One table maps a libsndfile subtype to its format tag and word width; the same
 * lookup answers whether a subtype fits and drives the header writer. The writer appends the
 * fields in file order to a small byte buffer, sends it, and hands back the raw format in which
 * the samples must follow. A refused coding, channel count or rate returns before a byte goes out.
 */
#include "tools/qlumen/StreamedWav.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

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

// 8-bit PCM in WAV is unsigned, so the signed 8-bit subtype has no row here. A subtype without a
// row is refused by both public functions.
constexpr Coding kCodings[] = {
    {SF_FORMAT_PCM_U8, kFormatPcm, 8},  {SF_FORMAT_PCM_16, kFormatPcm, 16},  {SF_FORMAT_PCM_24, kFormatPcm, 24},
    {SF_FORMAT_PCM_32, kFormatPcm, 32}, {SF_FORMAT_FLOAT, kFormatFloat, 32}, {SF_FORMAT_DOUBLE, kFormatFloat, 64},
    {SF_FORMAT_ALAW, kFormatAlaw, 8},   {SF_FORMAT_ULAW, kFormatUlaw, 8},
};

const Coding* codingFor(int subtype) noexcept {
    for (const Coding& coding : kCodings)
        if (coding.subtype == subtype) return &coding;
    return nullptr;
}

// The header, little-endian, into a fixed buffer: at most 68 bytes.
class HeaderBytes {
public:
    void put16(std::uint32_t value) noexcept {
        put8(value);
        put8(value >> 8);
    }
    void put32(std::uint32_t value) noexcept {
        put16(value & 0xFFFF);
        put16(value >> 16);
    }
    void putTag(const char* tag) noexcept {
        for (int i = 0; i < 4; ++i)
            put8(static_cast<unsigned char>(tag[i]));
    }
    // Keeps the low eight bits, so put16 can pass its value unmasked. Bytes past the array's end
    // are dropped silently: a longer header needs a larger array.
    void put8(std::uint32_t value) noexcept {
        if (size_ < bytes_.size()) bytes_[size_++] = static_cast<unsigned char>(value);
    }
    const unsigned char* data() const noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return size_; }

private:
    std::array<unsigned char, 80> bytes_{};
    std::size_t size_ = 0;
};

}  // namespace

bool streamedWavHolds(int subtype) noexcept {
    return codingFor(subtype) != nullptr;
}

Status writeStreamedWavHeader(int fd, const SF_INFO& info, int& rawFormat) {
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const Coding* coding = codingFor(subtype);
    if (coding == nullptr || info.channels < 1 || info.samplerate < 1)
        return Status::failure("WAV into a pipe holds integer PCM, float, A-law or u-law samples only");
    const auto channels = static_cast<std::uint32_t>(info.channels);
    // Bytes per frame: three channels of 24 bits give 3 * 24 / 8 = 9.
    const std::uint32_t blockAlign = channels * coding->bitsPerSample / 8;
    // More than two channels: the extensible form, as its readers expect;
    // no speaker assignment (mask 0).
    const bool extensible = info.channels > 2;
    HeaderBytes header;
    header.putTag("RIFF");
    header.put32(kUnknownSize);
    header.putTag("WAVE");
    header.putTag("fmt ");
    // The plain PCM fields take 16 bytes. Other tags add a two-byte extension length (18), and the
    // extensible form 22 bytes more (2 valid bits, 4 mask, 16 GUID), so 40. It must match what is
    // put below, or readers look for the data chunk in the wrong place.
    header.put32(extensible ? 40 : (coding->tag == kFormatPcm ? 16 : 18));
    header.put16(extensible ? kFormatExtensible : coding->tag);
    header.put16(channels);
    header.put32(static_cast<std::uint32_t>(info.samplerate));
    header.put32(static_cast<std::uint32_t>(info.samplerate) * blockAlign);
    header.put16(blockAlign);
    header.put16(coding->bitsPerSample);
    if (extensible) {
        header.put16(22);
        header.put16(coding->bitsPerSample);  // valid bits
        header.put32(0);                      // channel mask
        // The sub-format GUID: the format tag, then 0000-0010-8000-00AA00389B71.
        static constexpr unsigned char kGuidTail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        header.put16(coding->tag);
        for (unsigned char byte : kGuidTail)
            header.put8(byte);
    } else if (coding->tag != kFormatPcm) {
        header.put16(0);  // no extra format bytes
    }
    header.putTag("data");
    header.put32(kUnknownSize);

    // A pipe may accept part of the header, so done advances by what was taken and the next call
    // resumes there.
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
