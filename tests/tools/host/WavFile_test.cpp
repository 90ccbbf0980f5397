// The host tools' WAV reader and writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/host/WavFile.h"

namespace qlumen::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, unsigned value) {
    // WAV numbers are little-endian, low byte first: 0xFFFE is stored as FE FF.
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
void putTag(Bytes& out, const char* tag) {
    // Copies exactly four characters, so a shorter tag must be padded with a space, as in "fmt ".
    out.insert(out.end(), tag, tag + 4);
}
// The declared size is separate from the body so that a test can write a chunk that lies about its
// length. The pad byte after an odd body is not part of the size.
void putChunk(Bytes& out, const char* tag, const Bytes& body, std::uint32_t declared) {
    putTag(out, tag);
    put32(out, declared);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) out.push_back(0);
}
void putChunk(Bytes& out, const char* tag, const Bytes& body) {
    putChunk(out, tag, body, static_cast<std::uint32_t>(body.size()));
}

// A fmt chunk body: the 16 common bytes, then for the extensible tag the
// valid bits, the mask and a sub-format GUID whose first two bytes are
// subtypeTag.
Bytes formatBody(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits, unsigned blockAlign,
                 unsigned validBits = 0, unsigned subtypeTag = 1) {
    Bytes body;
    put16(body, tag);
    put16(body, channels);
    put32(body, rate);
    // Bytes per second: 44100 frames of 4 bytes are 176400.
    put32(body, rate * blockAlign);
    put16(body, blockAlign);
    put16(body, bits);
    if (tag == 0xFFFE) {
        // Length of the extension that follows: 2 bytes of valid bits, 4 of mask and 16 of GUID.
        // The whole body is then 18 + 22 = 40 bytes.
        put16(body, 22);
        put16(body, validBits);
        put32(body, 3);
        const std::uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        put16(body, subtypeTag);
        body.insert(body.end(), tail, tail + 14);
    }
    return body;
}

Bytes riff(const std::vector<Bytes>& chunks) {
    Bytes image;
    putTag(image, "RIFF");
    // A placeholder: the size is known only once the chunks are in, and is written over these four
    // bytes below. It leaves out the tag and the size field themselves, hence the 8.
    put32(image, 0);
    putTag(image, "WAVE");
    for (const Bytes& chunk : chunks)
        image.insert(image.end(), chunk.begin(), chunk.end());
    const std::uint32_t size = static_cast<std::uint32_t>(image.size() - 8);
    std::memcpy(image.data() + 4, &size, 4);
    return image;
}

Bytes chunk(const char* tag, const Bytes& body) {
    Bytes out;
    putChunk(out, tag, body);
    return out;
}

// A repeatable pattern. Since 37 is odd, 256 bytes pass before a value returns, so data read from
// the wrong offset doesn't match.
Bytes counting(std::size_t count) {
    Bytes data(count);
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return data;
}

struct RoundTripCase {
    const char* name;
    PcmFormat format;
    // Tells which tag the writer must choose, which can differ from format.extensible: 24-bit
    // stereo is given as plain but written as extensible.
    bool writtenExtensible;
};

class WavRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(WavRoundTrip, ReadsBackWhatItWrote) {
    const RoundTripCase& c = GetParam();
    WavAudio audio;
    audio.format = c.format;
    // Five whole frames, whatever the format's frame size.
    audio.data = counting(c.format.blockAlign() * 5);
    Bytes image;
    std::string error;
    ASSERT_TRUE(buildWav(audio, image, error)) << error;
    // The format tag lies at offset 20, after the 12-byte RIFF header and the 8-byte header of the
    // fmt chunk.
    EXPECT_EQ(image[20] | (image[21] << 8), c.writtenExtensible ? 0xFFFE : 1);

    WavAudio back;
    ASSERT_TRUE(parseWav(image.data(), image.size(), back, error)) << error;
    PcmFormat expected = c.format;
    expected.extensible = c.writtenExtensible;
    // The extensible form carries a channel mask, so stereo given without one comes back with 3,
    // front left and front right.
    if (c.writtenExtensible && expected.channelMask == 0 && expected.channels == 2) expected.channelMask = 3;
    EXPECT_EQ(back.format, expected);
    EXPECT_EQ(back.data, audio.data);
}

INSTANTIATE_TEST_SUITE_P(Formats, WavRoundTrip,
                         ::testing::Values(RoundTripCase{"Pcm8Stereo", {2, 22050, 8, 8, 0, false}, false},
                                           RoundTripCase{"Pcm16Mono", {1, 44100, 16, 16, 0, false}, false},
                                           RoundTripCase{
                                               "Pcm16StereoKeepsExtensible", {2, 44100, 16, 16, 3, true}, true},
                                           RoundTripCase{"Pcm24Stereo", {2, 48000, 24, 24, 0, false}, true},
                                           RoundTripCase{"Pcm24Valid20", {2, 96000, 24, 20, 3, true}, true},
                                           RoundTripCase{"Pcm32Valid24", {2, 44100, 32, 24, 3, true}, true},
                                           RoundTripCase{"Pcm16SixChannels", {6, 48000, 16, 16, 0x3F, true}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavFile, OddDataGetsAPadByteOutsideTheDataChunk) {
    WavAudio audio;
    audio.format = PcmFormat{1, 8000, 8, 8, 0, false};
    audio.data = {1, 2, 3};
    Bytes image;
    std::string error;
    ASSERT_TRUE(buildWav(audio, image, error)) << error;
    // 44 bytes of headers, 3 of data and 1 of padding make 48. The data chunk still declares 3,
    // while the RIFF size counts the pad byte: 48 - 8 = 40.
    ASSERT_EQ(image.size(), 44u + 3u + 1u);
    EXPECT_EQ(image[40], 3);  // data chunk size
    EXPECT_EQ(image[4] | (image[5] << 8), static_cast<int>(image.size() - 8));
}

TEST(WavFile, SkipsOtherChunksWithTheirPadding) {
    // LIST has three bytes and so a pad byte. A reader that skipped only the declared size would
    // look for the next tag one byte too early.
    const Bytes image = riff({chunk("LIST", {'a', 'b', 'c'}), chunk("fmt ", formatBody(1, 2, 44100, 16, 4)),
                              chunk("fact", {0, 0, 0, 0}), chunk("data", counting(8))});
    WavAudio audio;
    std::string error;
    ASSERT_TRUE(parseWav(image.data(), image.size(), audio, error)) << error;
    EXPECT_EQ(audio.format, (PcmFormat{2, 44100, 16, 16, 0, false}));
    EXPECT_EQ(audio.data, counting(8));
}

// A writer that never came back to fill in the sizes (a stream cut short)
// leaves the data chunk claiming more than there is.
TEST(WavFile, ReadsATruncatedDataChunkAsFarAsWholeFramesGo) {
    Bytes data;
    // 43 bytes are ten frames of 4 bytes and 3 left over, under a declared size of almost 4 GiB.
    // The reader must stop at the end of the image and drop the partial frame, leaving 40 bytes.
    putChunk(data, "data", counting(4 * 10 + 3), 0xFFFFFFFFu);
    const Bytes image = riff({chunk("fmt ", formatBody(1, 2, 44100, 16, 4)), data});
    WavAudio audio;
    std::string error;
    ASSERT_TRUE(parseWav(image.data(), image.size() - 1, audio, error)) << error;  // without the pad byte
    EXPECT_EQ(audio.frames(), 10u);
    const Bytes written = counting(43);
    EXPECT_EQ(audio.data, Bytes(written.begin(), written.begin() + 40));
}

TEST(WavFile, ReadsPlainPcmOfOddWidthAtTheTopOfItsContainer) {
    // The container follows from the block align: 6 bytes over 2 channels are 3 bytes or 24 bits
    // each, of which 20 are valid.
    const Bytes image = riff({chunk("fmt ", formatBody(1, 2, 44100, 20, 6)), chunk("data", counting(12))});
    WavAudio audio;
    std::string error;
    ASSERT_TRUE(parseWav(image.data(), image.size(), audio, error)) << error;
    EXPECT_EQ(audio.format, (PcmFormat{2, 44100, 24, 20, 0, false}));
    EXPECT_TRUE(needsExtensibleDescription(audio.format));
}

struct RefusalCase {
    const char* name;
    Bytes image;
    const char* reason;  // part of the one-line error
};

class WavRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Each image must be refused with an error that contains the expected words and has no line break,
// so it can be printed as one line.
TEST_P(WavRefusal, SaysWhyInOneLine) {
    const RefusalCase& c = GetParam();
    WavAudio audio;
    std::string error;
    EXPECT_FALSE(parseWav(c.image.data(), c.image.size(), audio, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// A data chunk is present so that the format is the only thing left to refuse.
Bytes withFormat(const Bytes& body) {
    return riff({chunk("fmt ", body), chunk("data", counting(24))});
}

// Works on its own copy and shortens it. Cut to 18 bytes, an extensible body ends right after the
// field that announces the 22 further bytes.
Bytes cutTo(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes headerOnly(const char* tag) {
    Bytes image;
    putTag(image, tag);
    // The size 4 covers just the "WAVE" tag, as no chunks follow. The refusal has to come from the
    // first tag.
    put32(image, 4);
    putTag(image, "WAVE");
    return image;
}

// Float is tested both as the main tag and as the sub-format of an extensible header. Sixteen-bit
// stereo needs a block align of 4, so 6 is refused, and a 14-byte fmt body falls short of the 16
// common bytes.
INSTANTIATE_TEST_SUITE_P(
    Images, WavRefusal,
    ::testing::Values(
        RefusalCase{"Float", withFormat(formatBody(3, 2, 44100, 32, 8)), "floating-point"},
        RefusalCase{"ExtensibleFloat", withFormat(formatBody(0xFFFE, 2, 44100, 32, 8, 32, 3)), "floating-point"},
        RefusalCase{"Adpcm", withFormat(formatBody(2, 2, 44100, 4, 2048)), "format 0x0002"},
        RefusalCase{"FortyBits", withFormat(formatBody(1, 1, 44100, 40, 5)), "40-bit"},
        RefusalCase{"ValidAboveContainer", withFormat(formatBody(0xFFFE, 2, 44100, 16, 4, 24)), "valid bits"},
        RefusalCase{"WrongBlockAlign", withFormat(formatBody(1, 2, 44100, 16, 6)), "block align 6"},
        RefusalCase{"NoChannels", withFormat(formatBody(1, 0, 44100, 16, 0)), "no channels"},
        RefusalCase{"ShortFmt", withFormat(Bytes(14, 1)), "fmt chunk is too short"},
        RefusalCase{"ShortExtensible", withFormat(cutTo(formatBody(0xFFFE, 2, 44100, 24, 6, 24), 18)),
                    "extensible fmt chunk is too short"},
        RefusalCase{"NoData", riff({chunk("fmt ", formatBody(1, 2, 44100, 16, 4))}), "no data chunk"},
        RefusalCase{"NoFmt", riff({chunk("data", counting(8))}), "no fmt chunk"},
        RefusalCase{"Rf64", headerOnly("RF64"), "RF64"}, RefusalCase{"BigEndian", headerOnly("RIFX"), "RIFX"},
        RefusalCase{"NotRiff", Bytes(64, 'x'), "not a WAV file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavFile, WriterRefusesFormatsItCannotDescribe) {
    WavAudio audio;
    // Twelve bits are not a whole number of bytes, so no container can be written for them.
    audio.format = PcmFormat{2, 44100, 12, 12, 0, false};
    Bytes image;
    std::string error;
    EXPECT_FALSE(buildWav(audio, image, error));
    EXPECT_NE(error.find("12-bit"), std::string::npos) << error;
}

}  // namespace
}  // namespace qlumen::host
