// The host tools' smaller parts: sample values and levels, their media
// buffer, time stamps, media types and command line.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmreg.h>

#include <cmath>
#include <string>
#include <vector>

#include "com/ComPtr.h"
#include "tools/host/DmoSession.h"
#include "tools/host/MediaBuffer.h"
#include "tools/host/PcmLevels.h"
#include "tools/host/PcmMediaType.h"
#include "tools/host/ToolSupport.h"

namespace qlumen::host {
namespace {

struct SampleCase {
    const char* name;
    PcmFormat format;
    // One sample in little-endian order, lowest byte first.
    std::vector<std::uint8_t> bytes;
    std::int32_t value;
};

class ReadSample : public ::testing::TestWithParam<SampleCase> {};

// The result is counted in units of the valid bits: the sample is taken from the top of its
// container and the bits below are dropped.
TEST_P(ReadSample, GivesTheValidBitsAsASignedNumber) {
    const SampleCase& c = GetParam();
    EXPECT_EQ(readSample(c.format, c.bytes.data()), c.value);
}

// Eight-bit samples are unsigned with their middle at 128, so 0x00 gives 0 - 128 = -128. For 20
// valid bits in 24, the bytes 0F 00 80 form 0x80000F; dropping the low four bits leaves 0x80000,
// which is -524288 as a signed 20-bit number. For 24 valid bits in 32, 0x000001AB loses 0xAB and
// leaves 1.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ReadSample,
    ::testing::Values(SampleCase{"U8Lowest", {1, 8000, 8, 8}, {0x00}, -128},
                      SampleCase{"U8Highest", {1, 8000, 8, 8}, {0xFF}, 127},
                      SampleCase{"S16Negative", {1, 8000, 16, 16}, {0x00, 0x80}, -32768},
                      SampleCase{"S24Negative", {1, 8000, 24, 24}, {0xFF, 0xFF, 0xFF}, -1},
                      SampleCase{"S24Highest", {1, 8000, 24, 24}, {0xFF, 0xFF, 0x7F}, 0x7FFFFF},
                      SampleCase{"S24Valid20IgnoresLowBits", {1, 8000, 24, 20}, {0x0F, 0x00, 0x80}, -524288},
                      SampleCase{"S32Valid24", {1, 8000, 32, 24}, {0xAB, 0x01, 0x00, 0x00}, 1},
                      SampleCase{"S32Lowest", {1, 8000, 32, 32}, {0x00, 0x00, 0x00, 0x80}, INT32_MIN}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PcmLevels, MeasureAgainstTheNegativeFullScale) {
    const PcmFormat format{2, 44100, 16, 16};
    // A square wave between -32768 and 16384 in both channels.
    std::vector<std::uint8_t> data;
    for (int frame = 0; frame < 100; ++frame)
        for (int channel = 0; channel < 2; ++channel) {
            // Divided by 32768 the two values are -1.0 and 0.5. The peak is therefore exactly 1.0,
            // and with 50 frames of each the mean square is (1.0 + 0.25) / 2 = 0.625.
            const std::int16_t value = frame % 2 == 0 ? -32768 : 16384;
            data.push_back(static_cast<std::uint8_t>(value & 0xFF));
            data.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
        }
    // The data is now 401 bytes, and 401 / 4 still gives 100 whole frames.
    data.push_back(0x7F);  // a partial frame does not count
    const PcmLevels levels = measureLevels(format, data.data(), data.size());
    EXPECT_EQ(levels.frames, 100u);
    EXPECT_DOUBLE_EQ(levels.peak, 1.0);
    EXPECT_NEAR(levels.rms, std::sqrt((1.0 + 0.25) / 2.0), 1e-12);
    EXPECT_EQ(decibelsText(levels.peak), "0.00 dBFS");
    // 20 * log10(0.5) is about -6.02. Zero has no logarithm, so silence needs a text of its own.
    EXPECT_EQ(decibelsText(0.5), "-6.02 dBFS");
    EXPECT_EQ(decibelsText(0.0), "-inf dBFS");
}

TEST(MediaBuffer, KeepsItsLengthWithinItsCapacity) {
    com::ComPtr<MediaBuffer> buffer;
    ASSERT_EQ(MediaBuffer::create(64, buffer.put()), S_OK);
    // The length may equal the capacity but not pass it: 65 is refused, and 64 is accepted on the
    // next line.
    EXPECT_EQ(buffer->SetLength(65), E_INVALIDARG);
    ASSERT_EQ(buffer->SetLength(64), S_OK);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    DWORD capacity = 0;
    // With both pointers null there is nothing to return, so the call is an error.
    EXPECT_EQ(buffer->GetBufferAndLength(nullptr, nullptr), E_POINTER);
    ASSERT_EQ(buffer->GetBufferAndLength(&bytes, &length), S_OK);
    EXPECT_EQ(bytes, buffer->data());
    EXPECT_EQ(length, 64u);
    ASSERT_EQ(buffer->GetMaxLength(&capacity), S_OK);
    EXPECT_EQ(capacity, 64u);
    // A second smart pointer holds the reference that QueryInterface adds, and releases it
    // separately from buffer.
    com::ComPtr<IMediaBuffer> asInterface;
    EXPECT_EQ(buffer->QueryInterface(IID_IMediaBuffer, asInterface.putVoid()), S_OK);
}

// The time is frame * 10^7 / rate, rounded down: 1764 frames at 44.1 kHz are 40 ms or 400000
// units, and a third of a second is 3333333. In the last case about 1.66 * 10^13 frames times 10^7
// would be 1.66 * 10^20, above the unsigned 64-bit limit of about 1.8 * 10^19, although the result
// itself fits easily.
TEST(TimeStamps, CountHundredsOfNanosecondsWithoutOverflow) {
    EXPECT_EQ(timeOfFrame(1764, 44100), 400000);
    EXPECT_EQ(timeOfFrame(44100, 44100), 10000000);
    EXPECT_EQ(timeOfFrame(1, 3), 3333333);
    // A day at 192 kHz: frames × 10^7 alone would not fit 64 bits.
    EXPECT_EQ(timeOfFrame(192000ull * 86400ull * 1000ull, 192000), 864000000000000ll);
}

struct MediaTypeCase {
    const char* name;
    PcmFormat format;
    WORD tag;
    // 18 is the size of WAVEFORMATEX; the extensible form adds 22 bytes and makes 40.
    DWORD cbFormat;
};

class PlayerMediaType : public ::testing::TestWithParam<MediaTypeCase> {};

TEST_P(PlayerMediaType, DescribesWideOrManyChannelsAsExtensible) {
    const MediaTypeCase& c = GetParam();
    OwnedMediaType type;
    ASSERT_EQ(makePcmMediaType(c.format, type), S_OK);
    // Asserted before the cast below, which reads the block as a WAVEFORMATEX. The cast suits both
    // forms, since the extensible structure begins with those fields.
    ASSERT_EQ(type.get().cbFormat, c.cbFormat);
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.get().pbFormat);
    EXPECT_EQ(wave->wFormatTag, c.tag);
    EXPECT_EQ(wave->nBlockAlign, c.format.blockAlign());
    EXPECT_EQ(wave->nAvgBytesPerSec, c.format.bytesPerSecond());
    EXPECT_EQ(type.get().lSampleSize, c.format.blockAlign());
    PcmFormat back;
    std::string error;
    // Converting back shows that nothing was lost on the way: 24 valid bits in a 32-bit container
    // must not come back as 32.
    ASSERT_TRUE(pcmFormatOfMediaType(type.asAmMediaType(), back, error)) << error;
    EXPECT_EQ(back.validBits, c.format.validBits);
    EXPECT_EQ(back.containerBits, c.format.containerBits);
    EXPECT_EQ(back.channels, c.format.channels);
}

// Among these formats the plain tag serves 8 and 16 bits in stereo; samples wider than 16 bits or
// six channels need the extensible form.
INSTANTIATE_TEST_SUITE_P(
    Formats, PlayerMediaType,
    ::testing::Values(MediaTypeCase{"Pcm8", {2, 44100, 8, 8}, WAVE_FORMAT_PCM, 18},
                      MediaTypeCase{"Pcm16", {2, 44100, 16, 16}, WAVE_FORMAT_PCM, 18},
                      MediaTypeCase{"Pcm24", {2, 44100, 24, 24}, WAVE_FORMAT_EXTENSIBLE, 40},
                      MediaTypeCase{"Pcm32Valid24", {2, 44100, 32, 24}, WAVE_FORMAT_EXTENSIBLE, 40},
                      MediaTypeCase{"Pcm16Surround", {6, 48000, 16, 16}, WAVE_FORMAT_EXTENSIBLE, 40}),
    [](const auto& info) { return std::string(info.param.name); });

struct ArgumentsCase {
    const char* name;
    std::vector<const char*> arguments;
    bool allowBlock;
    ParseOutcome outcome;
    // Compared only when the outcome is run; in the other cases the 40 is not looked at.
    unsigned blockMs;
};

class ToolArguments : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ToolArguments, AreParsedOrRefused) {
    const ArgumentsCase& c = GetParam();
    // The first entry stands for the program's name, as in main, so the arguments under test start
    // at index 1. The casts only fit main's signature: the strings are literals and must not be
    // written to.
    std::vector<char*> argv{const_cast<char*>("tool")};
    for (const char* argument : c.arguments)
        argv.push_back(const_cast<char*>(argument));
    ToolOptions options;
    std::string error;
    EXPECT_EQ(parseToolArguments(static_cast<int>(argv.size()), argv.data(), c.allowBlock, options, error), c.outcome)
        << error;
    if (c.outcome == ParseOutcome::run) {
        EXPECT_EQ(options.input, "in.wav");
        EXPECT_EQ(options.output, "out.wav");
        EXPECT_EQ(options.blockMs, c.blockMs);
    }
    // A refusal must come with a message, while help has no such requirement.
    if (c.outcome == ParseOutcome::usageError) {
        EXPECT_FALSE(error.empty());
    }
}

// Options may stand before, between or after the two file names. Without --block-ms the block is
// 40 ms. A value must be a number to its last character, so "9x" is refused, and so are zero and a
// block option where allowBlock is false.
INSTANTIATE_TEST_SUITE_P(
    Lines, ToolArguments,
    ::testing::Values(
        ArgumentsCase{"Plain", {"in.wav", "out.wav"}, true, ParseOutcome::run, 40},
        ArgumentsCase{"PresetAndBlock",
                      {"--preset", "Rock", "in.wav", "--block-ms", "10", "out.wav"},
                      true,
                      ParseOutcome::run,
                      10},
        ArgumentsCase{"NoOutput", {"in.wav"}, true, ParseOutcome::usageError, 40},
        ArgumentsCase{"ThreeFiles", {"in.wav", "out.wav", "more.wav"}, true, ParseOutcome::usageError, 40},
        ArgumentsCase{"ZeroBlock", {"in.wav", "out.wav", "--block-ms", "0"}, true, ParseOutcome::usageError, 40},
        ArgumentsCase{"BlockNotANumber", {"in.wav", "out.wav", "--block-ms", "9x"}, true, ParseOutcome::usageError, 40},
        ArgumentsCase{
            "BlockWhereNotOffered", {"in.wav", "out.wav", "--block-ms", "10"}, false, ParseOutcome::usageError, 40},
        ArgumentsCase{"PresetWithoutValue", {"in.wav", "out.wav", "--preset"}, true, ParseOutcome::usageError, 40},
        ArgumentsCase{"UnknownOption", {"-x", "in.wav", "out.wav"}, true, ParseOutcome::usageError, 40},
        ArgumentsCase{"Help", {"--help"}, true, ParseOutcome::help, 40}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qlumen::host
