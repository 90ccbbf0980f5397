/*
 * Converts between RIFF WAVE bytes and a PcmFormat with its raw sample bytes, leaving the samples
 * as they are. Reading runs from readWav, which loads the whole file, through parseWav, which
 * finds the chunks, to parseFormatChunk; writing runs from writeWav through buildWav. Both
 * directions pass checkPcmFormat, so an accepted format has a non-zero block align that fits 16
 * bits. A failure returns false with the reason in error, and the two path-based functions add the
 * path to it. Numbers are put together byte by byte, low byte first, so the byte order of the host
 * does not matter.
 */
#include "tools/host/WavFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace qlumen::host {
namespace {

constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatIeeeFloat = 0x0003;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT as they lie in a file: the format
// tag in the first two bytes, then the fixed tail of the base GUID.
constexpr std::uint8_t kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The last fixed field, the bit width, sits at offset 14 and takes two bytes, so 16 bytes must be
// there before any field is read.
constexpr std::size_t kPlainFormatBytes = 16;
// The sub-format starts at offset 24 and takes 16 bytes, which makes 40.
constexpr std::size_t kExtensibleFormatBytes = 40;

std::uint16_t read16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t read32(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Keeps the low 16 bits of value and drops the rest, so the caller must make sure that the number
// fits.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
// The low half goes first: 0x11223344 is appended as 44 33 22 11.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFFu);
    put16(out, value >> 16);
}
// tag must point to at least four characters; a terminator is not copied.
void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}
bool tagIs(const std::uint8_t* p, const char* tag) noexcept {
    return std::memcmp(p, tag, 4) == 0;
}

std::string hex4(unsigned value) {
    char text[8];
    // The mask holds the text to four digits, so "0x", the digits and the terminator take 7 of the
    // 8 bytes.
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
    return text;
}

// Reads the fmt chunk's body into format.
bool parseFormatChunk(const std::uint8_t* body, std::size_t size, PcmFormat& format, std::string& error) {
    if (size < kPlainFormatBytes) {
        error = "fmt chunk is too short (" + std::to_string(size) + " bytes)";
        return false;
    }
    const std::uint16_t tag = read16(body);
    // The fields are filled in before they are checked, so a failed call leaves format partly set.
    // parseWav passes a local object for that reason and copies it out on success.
    format.channels = read16(body + 2);
    format.sampleRate = read32(body + 4);
    const std::uint16_t blockAlign = read16(body + 12);
    const std::uint16_t bitsPerSample = read16(body + 14);
    format.channelMask = 0;

    if (tag == kFormatIeeeFloat) {
        error = "floating-point samples are not supported (integer PCM only)";
        return false;
    }
    if (tag == kFormatPcm) {
        // Plain PCM with a width that is not a whole number of bytes sits at the
        // top of the next larger container.
        format.extensible = false;
        format.validBits = bitsPerSample;
        // Rounds up to whole bytes: 12 bits give (12 + 7) / 8 * 8 = 16, and 20 bits give 24. A
        // width of 0 stays 0 and is refused by checkPcmFormat below.
        format.containerBits = static_cast<std::uint16_t>((bitsPerSample + 7u) / 8u * 8u);
    } else if (tag == kFormatExtensible) {
        // This has to come before the reads at offsets 18 to 39, which a 16-byte body does not
        // have.
        if (size < kExtensibleFormatBytes) {
            error = "extensible fmt chunk is too short (" + std::to_string(size) + " bytes)";
            return false;
        }
        const std::uint8_t* subtype = body + 24;
        const std::uint16_t subtypeTag = read16(subtype);
        // The first two bytes of the sub-format are a format tag only when the other 14 match the
        // tail, so both parts are tested before either is believed.
        const bool knownFamily = std::memcmp(subtype + 2, kSubtypeTail, sizeof kSubtypeTail) == 0;
        if (knownFamily && subtypeTag == kFormatIeeeFloat) {
            error = "floating-point samples are not supported (integer PCM only)";
            return false;
        }
        if (!knownFamily || subtypeTag != kFormatPcm) {
            error = "extensible sub-format is not integer PCM";
            return false;
        }
        format.extensible = true;
        // Here the width field is the container itself and is not rounded: 20 is refused by
        // checkPcmFormat, where plain PCM would turn it into 24.
        format.containerBits = bitsPerSample;
        // Some writers leave the valid width at 0; it then means the container.
        const std::uint16_t validBits = read16(body + 18);
        format.validBits = validBits == 0 ? bitsPerSample : validBits;
        format.channelMask = read32(body + 20);
    } else {
        error = "format " + hex4(tag) + " is not supported (integer PCM only)";
        return false;
    }

    if (const std::string problem = checkPcmFormat(format); !problem.empty()) {
        error = problem;
        return false;
    }
    // The stored block align must agree with the one computed from channels and container, since
    // frames are cut by the computed one. Two channels of 16 bits must say 4.
    if (blockAlign != format.blockAlign()) {
        error = "inconsistent fmt chunk: block align " + std::to_string(blockAlign) + " for " +
                std::to_string(format.channels) + " channels of " + std::to_string(format.containerBits) + " bits";
        return false;
    }
    return true;
}

}  // namespace

// The common gate for reading and writing. Zero channels and odd containers are refused here, so
// blockAlign() is at least 1 afterwards and parseWav can divide by it.
std::string checkPcmFormat(const PcmFormat& format) {
    if (format.channels == 0) return "no channels";
    if (format.sampleRate == 0) return "sample rate 0";
    switch (format.containerBits) {
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return std::to_string(format.containerBits) + "-bit samples are not supported (8, 16, 24 or 32 bits)";
    }
    if (format.validBits == 0 || format.validBits > format.containerBits)
        return std::to_string(format.validBits) + " valid bits do not fit a " + std::to_string(format.containerBits) +
               "-bit container";
    // The header stores block align in 16 bits. With 32-bit containers 16383 channels give 65532
    // and pass, while 16384 give 65536 and would be written as 0.
    if (format.blockAlign() > std::numeric_limits<std::uint16_t>::max()) return "too many channels";
    return {};
}

std::string describeFormat(const PcmFormat& format) {
    std::string text = std::to_string(format.containerBits) + "-bit PCM";
    if (format.validBits != format.containerBits) text += " (" + std::to_string(format.validBits) + " valid)";
    text += ", " + std::to_string(format.channels) + (format.channels == 1 ? " channel, " : " channels, ");
    text += std::to_string(format.sampleRate) + " Hz";
    return text;
}

// A plain header has one width field, so 12 valid bits in a 16-bit container need the extensible
// form even for mono.
bool needsExtensibleDescription(const PcmFormat& format) noexcept {
    return format.containerBits > 16 || format.channels > 2 || format.validBits != format.containerBits;
}

// Walks the chunks first and interprets them afterwards, so fmt and data may come in either order.
// audio is assigned only after every check has passed; a failed call leaves it as it was.
bool parseWav(const std::uint8_t* image, std::size_t size, WavAudio& audio, std::string& error) {
    if (size < 12) {
        error = "not a WAV file (too short)";
        return false;
    }
    // These two get their own message because they are relatives of RIFF that lay out sizes or
    // byte order differently, which read32 and the walk below do not handle.
    if (tagIs(image, "RF64") || tagIs(image, "RIFX")) {
        error = std::string(reinterpret_cast<const char*>(image), 4) + " files are not supported (RIFF WAVE only)";
        return false;
    }
    if (!tagIs(image, "RIFF") || !tagIs(image + 8, "WAVE")) {
        error = "not a WAV file (no RIFF WAVE header)";
        return false;
    }
    // The RIFF size is not trusted: the chunks end where the image ends.
    const std::uint8_t* formatBody = nullptr;
    std::size_t formatSize = 0;
    const std::uint8_t* dataBody = nullptr;
    std::size_t dataSize = 0;
    std::size_t position = 12;
    // position never passes size: it starts at 12, which the length check above allows, and each
    // step stays within the image. The unsigned subtraction therefore cannot wrap. Fewer than 8
    // bytes left cannot hold a chunk header, and end the walk.
    while (size - position >= 8) {
        const std::uint8_t* header = image + position;
        const std::size_t declared = read32(header + 4);
        const std::size_t available = size - position - 8;
        // Cuts a chunk that claims too much down to the bytes present, so both bodies lie wholly
        // inside the image.
        const std::size_t bodySize = std::min(declared, available);
        // The first fmt and the first data chunk count; repeats and chunks of other kinds are
        // stepped over.
        if (tagIs(header, "fmt ") && formatBody == nullptr) {
            formatBody = header + 8;
            formatSize = bodySize;
        } else if (tagIs(header, "data") && dataBody == nullptr) {
            dataBody = header + 8;
            dataSize = bodySize;
        }
        // The chunk reaches the end of the image, so nothing can follow. Past this point declared
        // is at least one less than available, which leaves room for the pad byte in the step
        // below.
        if (declared >= available) break;
        position += 8 + declared + (declared & 1u);  // chunks are padded to even sizes
    }
    if (formatBody == nullptr) {
        error = "no fmt chunk";
        return false;
    }
    // A data chunk of size 0 still sets dataBody, so it passes here and gives audio with no
    // frames.
    if (dataBody == nullptr) {
        error = "no data chunk";
        return false;
    }
    PcmFormat format;
    if (!parseFormatChunk(formatBody, formatSize, format, error)) return false;

    // Drops a partial last frame: 10 bytes at a block align of 4 make 2 frames, and 8 bytes are
    // kept.
    const std::size_t wholeFrames = dataSize / format.blockAlign();
    audio.format = format;
    audio.data.assign(dataBody, dataBody + wholeFrames * format.blockAlign());
    return true;
}

bool readWav(const std::string& path, WavAudio& audio, std::string& error) {
    struct FileCloser {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };
    // Closes the file on every return path. The deleter is not called for a null pointer, so a
    // failed open needs no special care.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open '" + path + "' for reading";
        return false;
    }
    std::vector<std::uint8_t> image;
    std::uint8_t block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
        // Tested before each block is appended, so memory stays bounded to one block beyond the
        // 32-bit limit, even for an input that never ends.
        if (image.size() > std::numeric_limits<std::uint32_t>::max()) {
            error = "'" + path + "' is too large for a WAV file";
            return false;
        }
        image.insert(image.end(), block, block + got);
    }
    // fread returns 0 both at the end of the file and on an error; without this test a broken read
    // would be parsed as a shorter file.
    if (std::ferror(file.get())) {
        error = "cannot read '" + path + "'";
        return false;
    }
    if (!parseWav(image.data(), image.size(), audio, error)) {
        error = "'" + path + "': " + error;
        return false;
    }
    return true;
}

// Both refusals come before image is cleared, so a failed call leaves the caller's buffer alone.
bool buildWav(const WavAudio& audio, std::vector<std::uint8_t>& image, std::string& error) {
    const PcmFormat& format = audio.format;
    if (std::string problem = checkPcmFormat(format); !problem.empty()) {
        error = std::move(problem);
        return false;
    }
    // A source that was described as extensible stays so, even where a plain header would do.
    const bool extensible = format.extensible || needsExtensibleDescription(format);
    const std::size_t formatSize = extensible ? kExtensibleFormatBytes : kPlainFormatBytes;
    const std::size_t dataSize = audio.data.size();
    const std::size_t pad = dataSize & 1u;
    // Counts all that follows the size field: "WAVE", the fmt header and body, the data header,
    // the data and its pad. Three data bytes under a plain header give 4 + 8 + 16 + 8 + 3 + 1 =
    // 40. The 64-bit sum lets the limit test below see a value too large for the field.
    const std::uint64_t riffSize = 4ull + 8ull + formatSize + 8ull + dataSize + pad;
    if (riffSize > std::numeric_limits<std::uint32_t>::max()) {
        error = "too much audio for a WAV file";
        return false;
    }

    image.clear();
    // The extra 8 bytes are the "RIFF" tag and the size field, which riffSize leaves out.
    image.reserve(static_cast<std::size_t>(riffSize) + 8);
    putTag(image, "RIFF");
    put32(image, static_cast<std::uint32_t>(riffSize));
    putTag(image, "WAVE");
    putTag(image, "fmt ");
    put32(image, static_cast<std::uint32_t>(formatSize));
    put16(image, extensible ? kFormatExtensible : kFormatPcm);
    put16(image, format.channels);
    put32(image, format.sampleRate);
    put32(image, format.bytesPerSecond());
    put16(image, format.blockAlign());
    put16(image, format.containerBits);
    // The tail is the valid width (2 bytes), the mask (4) and the sub-format (16), 22 in all; with
    // its own 2-byte length it brings the body from 16 to 40. A plain header has no place for the
    // mask, which is then not written.
    if (extensible) {
        put16(image, 22);  // cbSize: the extensible tail
        put16(image, format.validBits);
        std::uint32_t mask = format.channelMask;
        // A missing mask is filled in for one or two channels; with more channels it stays 0, as
        // the positions are not known.
        if (mask == 0 && format.channels == 1) mask = 0x4;  // front centre
        if (mask == 0 && format.channels == 2) mask = 0x3;  // front left, front right
        put32(image, mask);
        put16(image, kFormatPcm);
        image.insert(image.end(), kSubtypeTail, kSubtypeTail + 14);
    }
    putTag(image, "data");
    // The size leaves out the pad byte, which is how a reader can tell it from a sample.
    put32(image, static_cast<std::uint32_t>(dataSize));
    image.insert(image.end(), audio.data.begin(), audio.data.end());
    if (pad != 0) image.push_back(0);
    return true;
}

bool writeWav(const std::string& path, const WavAudio& audio, std::string& error) {
    std::vector<std::uint8_t> image;
    if (!buildWav(audio, image, error)) {
        error = "cannot write '" + path + "': " + error;
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot open '" + path + "' for writing";
        return false;
    }
    // The result is kept rather than returned at once, so the file is closed in either case.
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here after
    // fwrite has reported success.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());  // a short file would pass for a shorter recording
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace qlumen::host
