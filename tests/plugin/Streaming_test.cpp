// Streaming through IMediaObject: held input, output blocks and their time
// stamps, conversion of every layout through the object, pass-through,
// block and rate changes, and calls in unexpected order.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "PluginTestSupport.h"
#include "hosting/PcmSampleConversion.h"

namespace qlumen::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Drives the plugin's media object the way a streaming host does: set both types, hand over one
// input buffer, then pull output blocks until none is left. The tests check the answers, status
// flags, time stamps and bytes, and use buffer reference counts to see when held input is
// released. A spy on the effect records its calls and audio blocks, and can replace its processing
// with a pass-through or a constant. That separates the object's own conversion and chunking from
// the effect's sound. Types must be set before the data they describe, and the spy is attached
// only after the plugin exists, so bring-up calls do not show in its lists.
const HRESULT kTypeNotSet = static_cast<HRESULT>(DMO_E_TYPE_NOT_SET);
constexpr DWORD kIncomplete = DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
constexpr DWORD kTimeFlags = DMO_OUTPUT_DATA_BUFFERF_TIME | DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH;

class Streaming : public OnePluginTest {
protected:
    // The flags start at 0xFFFF so that a call which succeeds without writing them cannot pass for
    // an answer. Tests read 0 as "input is held" and ACCEPT_DATA as "ready for more".
    DWORD inputStatus() {
        DWORD flags = 0xFFFF;
        EXPECT_EQ(media_->GetInputStatus(0, &flags), S_OK);
        return flags;
    }
};

// --- Held input and output blocks --------------------------------------------

TEST_F(Streaming, NothingHeldAnswersFalseWithAnEmptyBuffer) {
    setTypes(media_, pcmType(2, 44100, 16));
    EXPECT_EQ(inputStatus(), static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));
    ComPtr<TestBuffer> output = TestBuffer::make(64);
    // A length of 10 is left in the buffer on purpose, so the 0 expected below proves that
    // ProcessOutput reset it even with nothing to deliver.
    ASSERT_EQ(output->SetLength(10), S_OK);
    DMO_OUTPUT_DATA_BUFFER entry{};
    entry.pBuffer = output.get();
    entry.dwStatus = 0xFFFF;
    // A discontinuity with nothing held succeeds and must not make the next ProcessOutput produce
    // a block.
    EXPECT_EQ(media_->Discontinuity(0), S_OK);
    EXPECT_EQ(media_->ProcessOutput(0, 1, &entry, nullptr), S_FALSE);
    EXPECT_EQ(output->length(), 0u);
    EXPECT_EQ(entry.dwStatus, 0u);

    // Held input but no output buffer: nothing to do either.
    ComPtr<TestBuffer> input = TestBuffer::withData(testSignal16(10));
    ASSERT_EQ(media_->ProcessInput(0, input.get(), 0, 0, 0), S_OK);
    EXPECT_EQ(inputStatus(), 0u);
    DMO_OUTPUT_DATA_BUFFER empty{};
    empty.dwStatus = 0xFFFF;
    // S_FALSE here must not consume anything: the status check after it expects the 10 frames to
    // be held still.
    EXPECT_EQ(media_->ProcessOutput(0, 1, &empty, nullptr), S_FALSE);
    EXPECT_EQ(empty.dwStatus, 0u);
    EXPECT_EQ(inputStatus(), 0u);
}

TEST_F(Streaming, BadArgumentsAndMissingTypesAreRefused) {
    ComPtr<TestBuffer> input = TestBuffer::withData(testSignal16(10));
    EXPECT_EQ(media_->ProcessInput(0, input.get(), 0, 0, 0), kTypeNotSet);
    const PcmType type = pcmType(2, 44100, 16);
    // Only the input type is set at first. Input is then accepted, while output is still refused
    // for want of its own type.
    ASSERT_EQ(media_->SetInputType(0, &type.type, 0), S_OK);
    EXPECT_EQ(media_->ProcessInput(0, nullptr, 0, 0, 0), E_POINTER);
    ASSERT_EQ(media_->ProcessInput(0, input.get(), 0, 0, 0), S_OK);

    // Two entries, so the call below that claims a count of 2 still points at valid memory.
    DMO_OUTPUT_DATA_BUFFER entries[2] = {};
    ComPtr<TestBuffer> output = TestBuffer::make(64);
    entries[0].pBuffer = output.get();
    DWORD status = 0;
    // The output type is missing here as well, so this also fixes the order of the checks: the
    // null array is reported before the missing type.
    EXPECT_EQ(media_->ProcessOutput(0, 1, nullptr, &status), E_POINTER);
    EXPECT_EQ(media_->ProcessOutput(0, 1, entries, &status), kTypeNotSet);  // output type not set
    ASSERT_EQ(media_->SetOutputType(0, &type.type, 0), S_OK);
    // The object has one output stream, so a count of 0 or 2 is an error even when the entries
    // themselves are usable.
    EXPECT_EQ(media_->ProcessOutput(0, 0, entries, &status), E_INVALIDARG);
    EXPECT_EQ(media_->ProcessOutput(0, 2, entries, &status), E_INVALIDARG);
    // The refused calls above must not have used up the input; 10 frames, or 40 bytes, still wait
    // and fit the 64-byte buffer.
    EXPECT_EQ(media_->ProcessOutput(0, 1, entries, &status), S_OK);
    EXPECT_TRUE(output->guardsIntact());
}

TEST_F(Streaming, FailingBufferCallsAreReturnedAndTheInputStays) {
    setTypes(media_, pcmType(2, 44100, 16));
    ComPtr<TestBuffer> refusing = TestBuffer::withData(testSignal16(10));
    refusing->failGetBufferAndLength = E_UNEXPECTED;
    EXPECT_EQ(media_->ProcessInput(0, refusing.get(), 0, 0, 0), E_UNEXPECTED);
    EXPECT_EQ(inputStatus(), static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));
    // One reference is the test's own. A refused input must not stay referenced, or the buffer
    // would leak.
    EXPECT_EQ(refusing->references(), 1);

    const Bytes signal = testSignal16(100);
    // Bypass turns the final block into a plain copy, so it can be compared with the signal byte
    // for byte.
    ASSERT_EQ(plugin_.control->SetBypass(1), S_OK);
    ComPtr<TestBuffer> input = TestBuffer::withData(signal);
    ASSERT_EQ(media_->ProcessInput(0, input.get(), 0, 0, 0), S_OK);
    // The pointer to member selects one buffer method per round to fail. All three rounds run
    // against the same held input, each with a fresh output buffer.
    for (HRESULT TestBuffer::*failure :
         {&TestBuffer::failGetBufferAndLength, &TestBuffer::failGetMaxLength, &TestBuffer::failSetLength}) {
        ComPtr<TestBuffer> output = TestBuffer::make(4096);
        output.get()->*failure = E_OUTOFMEMORY;
        DMO_OUTPUT_DATA_BUFFER entry{};
        entry.pBuffer = output.get();
        EXPECT_EQ(media_->ProcessOutput(0, 1, &entry, nullptr), E_OUTOFMEMORY);
        EXPECT_EQ(inputStatus(), 0u) << "the held input must stay";
    }
    // All 400 bytes from the first one on: none of the three failures moved the read position.
    const OutputBlock block = processOutput(media_, 4096);
    EXPECT_EQ(block.result, S_OK);
    EXPECT_EQ(block.data, signal);
}

TEST_F(Streaming, NewInputReplacesTheHeldBufferAndFlushDropsIt) {
    setTypes(media_, pcmType(2, 44100, 16));
    ASSERT_EQ(plugin_.control->SetBypass(1), S_OK);
    // The buffers differ in both length and fill, so the output shows which one was read and that
    // nothing of the other was mixed in.
    ComPtr<TestBuffer> first = TestBuffer::withData(Bytes(400, 0x11));
    ComPtr<TestBuffer> second = TestBuffer::withData(Bytes(40, 0x22));
    ASSERT_EQ(media_->ProcessInput(0, first.get(), 0, 0, 0), S_OK);
    // One reference belongs to the test and one to the object, which keeps the buffer itself until
    // it is used up, replaced or flushed.
    EXPECT_EQ(first->references(), 2);
    ASSERT_EQ(media_->ProcessInput(0, second.get(), 0, 0, 0), S_OK);
    EXPECT_EQ(first->references(), 1);
    const OutputBlock block = processOutput(media_, 4096);
    EXPECT_EQ(block.data, Bytes(40, 0x22));
    EXPECT_EQ(second->references(), 1) << "a used-up buffer is released";

    ASSERT_EQ(media_->ProcessInput(0, first.get(), 0, 0, 0), S_OK);
    EXPECT_EQ(media_->Flush(), S_OK);
    EXPECT_EQ(first->references(), 1);
    EXPECT_EQ(inputStatus(), static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));
    EXPECT_EQ(processOutput(media_, 4096).result, S_FALSE);
}

TEST_F(Streaming, ClearingTheInputTypeWhileHoldingIsReportedNotFollowed) {
    setTypes(media_, pcmType(2, 44100, 16));
    ComPtr<TestBuffer> input = TestBuffer::withData(testSignal16(100));
    ASSERT_EQ(media_->ProcessInput(0, input.get(), 0, 0, 0), S_OK);
    // Clearing succeeds although a buffer is held, which leaves data whose format is no longer
    // known. The output type stays set, so the error below can only come from the input side.
    ASSERT_EQ(media_->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    const OutputBlock block = processOutput(media_, 4096);
    EXPECT_EQ(block.result, kTypeNotSet);
    EXPECT_TRUE(block.data.empty());
}

// --- Time stamps and partial output ------------------------------------------

TEST_F(Streaming, OneBufferOfATenthOfASecondCarriesItsTime) {
    setTypes(media_, pcmType(2, 44100, 16));
    ComPtr<TestBuffer> input = TestBuffer::withData(testSignal16(4410));
    ASSERT_EQ(input->length(), 17640u);
    // The time length of 999 is deliberately wrong for this data. The expected length comes from
    // the byte count instead: 17640 bytes at 176400 bytes per second are 0.1 s, or 1000000 units
    // of 100 ns.
    ASSERT_EQ(media_->ProcessInput(0, input.get(), DMO_INPUT_DATA_BUFFERF_TIME | DMO_INPUT_DATA_BUFFERF_TIMELENGTH,
                                   123456, 999),
              S_OK);
    const OutputBlock block = processOutput(media_, 20000);
    EXPECT_EQ(block.result, S_OK);
    EXPECT_EQ(block.data.size(), 17640u);
    EXPECT_EQ(block.status, kTimeFlags) << "no INCOMPLETE and never SYNCPOINT";
    EXPECT_EQ(block.timeStamp, 123456);
    EXPECT_EQ(block.timeLength, 1000000);
    EXPECT_EQ(inputStatus(), static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));
}

TEST_F(Streaming, TimeRunsOnAcrossOutputBuffers) {
    setTypes(media_, pcmType(2, 44100, 16));
    ComPtr<TestBuffer> input = TestBuffer::withData(testSignal16(4410));
    ASSERT_EQ(media_->ProcessInput(0, input.get(), DMO_INPUT_DATA_BUFFERF_TIME, 5000000, 0), S_OK);
    // Each 8820-byte block holds 2205 frames, or 0.05 s, which is 500000 units. The second stamp
    // is therefore 5000000 + 500000.
    const OutputBlock first = processOutput(media_, 8820);
    const OutputBlock second = processOutput(media_, 8820);
    EXPECT_EQ(first.status, kTimeFlags | kIncomplete);
    EXPECT_EQ(first.timeStamp, 5000000);
    EXPECT_EQ(first.timeLength, 500000);
    EXPECT_EQ(second.status, kTimeFlags);
    EXPECT_EQ(second.timeStamp, 5500000);
    EXPECT_EQ(second.timeLength, 500000);
    // The second block took exactly the last byte and carried no INCOMPLETE flag, so the input is
    // already released and no empty extra block follows.
    EXPECT_EQ(processOutput(media_, 8820).result, S_FALSE);
}

TEST_F(Streaming, TimeLengthsOfHugeBlocksAndByteRatesStayPositive) {
    // Beyond 32 bits: a 40 MB block (about 238 s), and a byte rate above
    // 2^31 (1.31 MHz, 820 channels of 16 bits). Bypass keeps it a copy.
    struct Case {
        PcmType type;
        DWORD bytes;
        REFERENCE_TIME length;
    };
    // The first two lengths exceed 2147483647 and would turn negative in a signed 32-bit value. In
    // the third case the rate does so: 1640 bytes per frame at 1310000 frames per second make
    // 2148400000.
    const Case cases[] = {
        {pcmType(2, 44100, 16), 40u << 20, 2377723356},  // 41943040e7 / 176400, rounded
        {pcmType(1, 8000, 8), 8000u * 225, 2250000000},
        {extensibleType(820, 1310000, 16, 16), 1640u * 100, 763},  // 763.36
    };
    ASSERT_EQ(plugin_.control->SetBypass(1), S_OK);
    for (const Case& c : cases) {
        setTypes(media_, c.type);
        ComPtr<TestBuffer> input = TestBuffer::make(c.bytes);
        ASSERT_EQ(input->SetLength(c.bytes), S_OK);
        ASSERT_EQ(media_->ProcessInput(0, input.get(), DMO_INPUT_DATA_BUFFERF_TIME, 0, 0), S_OK);
        const OutputBlock block = processOutput(media_, c.bytes);
        ASSERT_EQ(block.result, S_OK);
        EXPECT_EQ(block.data.size(), c.bytes);
        EXPECT_EQ(block.timeLength, c.length)
            << c.type.format.Format.nChannels << " channels at " << c.type.format.Format.nSamplesPerSec;
        // Both types are cleared so that the next case, with other channels and rate, starts from
        // an object without types.
        ASSERT_EQ(media_->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
        ASSERT_EQ(media_->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    }
}

TEST_F(Streaming, InputWithoutTimeGivesBlocksWithoutTime) {
    setTypes(media_, pcmType(2, 44100, 16));
    ComPtr<TestBuffer> timed = TestBuffer::withData(testSignal16(100));
    ASSERT_EQ(media_->ProcessInput(0, timed.get(), DMO_INPUT_DATA_BUFFERF_TIME, 777, 0), S_OK);
    ComPtr<TestBuffer> untimed = TestBuffer::withData(testSignal16(100));
    // Replaces the timed buffer before any output. Neither the old stamp 777 nor its flag may
    // survive, the 888 does not count without the TIME flag, and SYNCPOINT is not passed on.
    ASSERT_EQ(media_->ProcessInput(0, untimed.get(), DMO_INPUT_DATA_BUFFERF_SYNCPOINT, 888, 0), S_OK);
    const OutputBlock block = processOutput(media_, 4096);
    EXPECT_EQ(block.result, S_OK);
    EXPECT_EQ(block.status, 0u);
}

TEST_F(Streaming, OutputBuffersOfOddLengthTakeWholeFramesOnly) {
    setTypes(media_, extensibleType(2, 48000, 24, 24));  // 6-byte frames
    const Bytes signal(6 * 1000, 0x40);
    ComPtr<TestBuffer> input = TestBuffer::withData(signal);
    ASSERT_EQ(media_->ProcessInput(0, input.get(), DMO_INPUT_DATA_BUFFERF_TIME, 0, 0), S_OK);
    DWORD total = 0;
    REFERENCE_TIME time = 0;
    // The bound only keeps the test from hanging if INCOMPLETE never clears. Six blocks are
    // enough: five of 1002 bytes and a last one of 990.
    for (int round = 0; round < 1000; ++round) {
        // 1003 bytes have room for 167 whole frames, or 1002 bytes. The odd byte must stay unused,
        // or every later sample would be shifted.
        const OutputBlock block = processOutput(media_, 1003);
        ASSERT_EQ(block.result, S_OK);
        EXPECT_EQ(block.data.size() % 6, 0u);
        // Each stamp must equal the sum of the rounded lengths before it, so that blocks join
        // without gaps or overlaps.
        EXPECT_EQ(block.timeStamp, time);
        time += block.timeLength;
        total += static_cast<DWORD>(block.data.size());
        if ((block.status & kIncomplete) == 0) break;
        EXPECT_EQ(block.data.size(), 1002u);
    }
    EXPECT_EQ(total, signal.size());
    // 1000 frames at 48 kHz; each block's length is rounded on its own.
    EXPECT_NEAR(static_cast<double>(time), 208333.0, 6.0);
}

TEST_F(Streaming, APartialFrameAtTheEndIsDroppedWithTheBuffer) {
    setTypes(media_, pcmType(2, 44100, 16));
    Bytes signal = testSignal16(1000);
    signal.push_back(0x12);
    signal.push_back(0x34);
    signal.push_back(0x56);
    ComPtr<TestBuffer> input = TestBuffer::withData(signal);
    ASSERT_EQ(media_->ProcessInput(0, input.get(), 0, 0, 0), S_OK);
    const OutputBlock block = processOutput(media_, 8192);
    EXPECT_EQ(block.result, S_OK);
    // 4003 bytes went in. The 3 left over are less than a 4-byte frame and must not keep the
    // buffer held, or the object would never accept input again.
    EXPECT_EQ(block.data.size(), 4000u);
    EXPECT_EQ(inputStatus(), static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));
}

TEST_F(Streaming, EmptyAndTinyBuffersAreHandled) {
    setTypes(media_, pcmType(2, 44100, 16));
    EffectSpy spy(plugin_.effect);
    ComPtr<TestBuffer> empty = TestBuffer::withData(Bytes{});
    ASSERT_EQ(media_->ProcessInput(0, empty.get(), DMO_INPUT_DATA_BUFFERF_TIME, 10, 0), S_OK);
    OutputBlock block = processOutput(media_, 4096);
    // An empty buffer still counts as held input, so it is answered with S_OK and an empty block,
    // not with the S_FALSE that means nothing was held.
    EXPECT_EQ(block.result, S_OK);
    EXPECT_TRUE(block.data.empty());
    EXPECT_EQ(block.timeLength, 0);

    // Less than one frame: nothing converted, and no block size of 0.
    ComPtr<TestBuffer> crumb = TestBuffer::withData(Bytes{1, 2, 3});
    ASSERT_EQ(media_->ProcessInput(0, crumb.get(), 0, 0, 0), S_OK);
    block = processOutput(media_, 4096);
    EXPECT_EQ(block.result, S_OK);
    EXPECT_TRUE(block.data.empty());

    // An output buffer without room: no progress, the input stays.
    ComPtr<TestBuffer> input = TestBuffer::withData(testSignal16(10));
    ASSERT_EQ(media_->ProcessInput(0, input.get(), 0, 0, 0), S_OK);
    // Room for 0 bytes, and then for 3, is less than one 4-byte frame. The call succeeds with
    // INCOMPLETE, which tells the caller to come back with a larger buffer.
    block = processOutput(media_, 0);
    EXPECT_EQ(block.result, S_OK);
    EXPECT_EQ(block.status, kIncomplete);
    EXPECT_TRUE(block.data.empty());
    block = processOutput(media_, 3);
    EXPECT_EQ(block.status, kIncomplete);
    EXPECT_TRUE(block.data.empty());
    block = processOutput(media_, 4096);
    EXPECT_EQ(block.data.size(), 40u);

    // Only the 10-frame block may reach the effect. The empty buffer, the crumb and the two rounds
    // without room must cause neither a block size nor a processing call.
    EXPECT_EQ(spy.blockSizes(), std::vector<VstInt32>{10});
    EXPECT_EQ(spy.processedFrames, std::vector<VstInt32>{10});
}

// --- Conversion through the object -------------------------------------------

struct LayoutCase {
    const char* name;
    // Size of a sample as stored, in bits.
    WORD bits;
    // Significant bits, held at the top of the stored sample. The bits - validBits bits below them
    // are padding, which comes back as zero.
    WORD validBits;
    bool extensible;
};

// Adds a layout parameter to the fixture, so the round trip below runs once per layout with its
// own plugin.
class ObjectConversion : public Streaming, public ::testing::WithParamInterface<LayoutCase> {};

// Random samples with the layout's valid bits set and garbage below them.
Bytes randomSamples(const LayoutCase& layout, std::size_t samples, unsigned seed) {
    // The seed is fixed, so a failure can be reproduced.
    std::mt19937 random(seed);
    Bytes bytes(samples * (layout.bits / 8));
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    // Full scale on both sides, and zero.
    const std::size_t width = layout.bits / 8;
    // Samples are little-endian, so the sign sits in the last byte. At 16 bits the first three
    // samples become FF 7F (32767), 00 80 (-32768) and 00 00. The caller must ask for at least
    // three samples.
    for (std::size_t b = 0; b < width; ++b) {
        bytes[b] = b + 1 == width ? 0x7F : 0xFF;
        bytes[width + b] = b + 1 == width ? 0x80 : 0x00;
        bytes[2 * width + b] = 0x00;
    }
    // 8-bit PCM is unsigned around 0x80, so its highest, lowest and zero values need other bytes
    // than the signed widths.
    if (layout.bits == 8) {
        bytes[0] = 0xFF;
        bytes[1] = 0x00;
        bytes[2] = 0x80;
    }
    return bytes;
}

TEST_P(ObjectConversion, PassThroughEffectGivesTheLayoutsRoundTrip) {
    const LayoutCase& layout = GetParam();
    const PcmType type =
        layout.extensible ? extensibleType(2, 44100, layout.bits, layout.validBits) : pcmType(2, 44100, layout.bits);
    setTypes(media_, type);
    EffectSpy spy(plugin_.effect);
    // With the effect handing its input straight on, every difference between input and output
    // comes from the conversion to float and back.
    spy.setMode(EffectSpy::Mode::passThrough);
    const Bytes input = randomSamples(layout, 2 * 3000, 7);
    const Bytes output = stream(media_, input, 4096);
    ASSERT_EQ(output.size(), input.size());

    const std::size_t width = layout.bits / 8;
    const unsigned dropped = layout.bits - layout.validBits;
    long mismatches = 0;
    for (std::size_t at = 0; at < input.size(); at += width) {
        std::uint32_t in = 0;
        std::uint32_t out = 0;
        // Puts the little-endian bytes together without sign extension; the branches below add the
        // sign where they need it.
        for (std::size_t b = 0; b < width; ++b) {
            in |= static_cast<std::uint32_t>(input[at + b]) << (8 * b);
            out |= static_cast<std::uint32_t>(output[at + b]) << (8 * b);
        }
        if (layout.bits <= 16) {
            // Truncating widths: unchanged, or one step lower for a positive sample.
            const std::int64_t x = layout.bits == 8 ? static_cast<std::int64_t>(in) - 128
                                                    : static_cast<std::int16_t>(static_cast<std::uint16_t>(in));
            const std::int64_t y = layout.bits == 8 ? static_cast<std::int64_t>(out) - 128
                                                    : static_cast<std::int16_t>(static_cast<std::uint16_t>(out));
            // Zero, negative samples and positive full scale must come back exactly. At 16 bits,
            // -1000 must stay -1000 and 32767 must stay 32767, while 1000 may return as 1000 or
            // 999.
            const bool exact = x <= 0 || x == (layout.bits == 8 ? 127 : 32767);
            if (exact ? y != x : (y != x && y != x - 1)) ++mismatches;
        } else if (layout.validBits <= 24) {
            const std::uint32_t mask = layout.bits == 32 ? 0xFFFFFFFFu : 0xFFFFFFu;
            // A float has 24 significant bits, so up to 24 valid bits survive exactly and only the
            // padding is cleared. With 20 valid bits of 24, dropped is 4 and 0x123456 must return
            // as 0x123450.
            const std::uint32_t kept = in & mask & ~((1u << dropped) - 1u);
            if (out != kept) ++mismatches;
        } else {
            const auto x = static_cast<std::int32_t>(in);
            const auto y = static_cast<std::int32_t>(out);
            // 32 valid bits do not fit a float: between 2^30 and 2^31 neighbouring values lie 128
            // apart, hence the tolerance. The difference is taken in 64 bits because two 32-bit
            // values can differ by more than an int holds.
            if (std::llabs(static_cast<long long>(x) - y) > 128) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The list reaches all three comparisons above: 8 and 16 stored bits, wider samples with up to 24
// valid bits, and 32 valid bits. The names become part of the test names, so they must be unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, ObjectConversion,
                         ::testing::Values(LayoutCase{"Pcm8", 8, 8, false}, LayoutCase{"Pcm16", 16, 16, false},
                                           LayoutCase{"Ext8", 8, 8, true}, LayoutCase{"Ext16", 16, 16, true},
                                           LayoutCase{"Ext24v24", 24, 24, true}, LayoutCase{"Ext24v20", 24, 20, true},
                                           LayoutCase{"Ext24v16", 24, 16, true}, LayoutCase{"Ext32v32", 32, 32, true},
                                           LayoutCase{"Ext32v24", 32, 24, true}, LayoutCase{"Ext32v20", 32, 20, true},
                                           LayoutCase{"Ext32v16", 32, 16, true}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST_F(Streaming, EffectOutputIsClampedAndNaNBecomesNegativeFullScale) {
    setTypes(media_, pcmType(2, 44100, 16));
    EffectSpy spy(plugin_.effect);
    const Bytes input = testSignal16(500);
    struct Case {
        float value;
        std::uint8_t low;
        std::uint8_t high;
    };
    // Values beyond full scale must stop at 0x7FFF or 0x8000 instead of wrapping to the other
    // sign. NaN has no place in the range, so its result is fixed here as 0x8000.
    for (const Case c :
         {Case{1.5f, 0xFF, 0x7F}, Case{-1.5f, 0x00, 0x80}, Case{std::numeric_limits<float>::quiet_NaN(), 0x00, 0x80}}) {
        spy.setMode(EffectSpy::Mode::constant, c.value);
        const Bytes output = stream(media_, input, 4096);
        ASSERT_EQ(output.size(), input.size());
        long wrong = 0;
        for (std::size_t i = 0; i < output.size(); i += 2) {
            if (output[i] != c.low || output[i + 1] != c.high) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << c.value;
    }
}

TEST_F(Streaming, TheEffectEnhancesAndStaysBounded) {
    setTypes(media_, pcmType(2, 44100, 16));
    const Bytes input = testSignal16(44100);
    const Bytes output = stream(media_, input, 16384);
    ASSERT_EQ(output.size(), input.size());
    EXPECT_NE(output, input);
    // Not silence: the effect's latency is well under a second.
    long loud = 0;
    // Looks at the second half only, where the effect's latency has passed. The half starts at
    // byte 88200, which is even, so the byte pairs still line up with samples.
    for (std::size_t i = output.size() / 2; i < output.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(output[i] | (output[i + 1] << 8));
        if (std::abs(sample) > 1000) ++loud;
    }
    EXPECT_GT(loud, 1000);
}

// --- Pass-through ------------------------------------------------------------

TEST_F(Streaming, BypassAndDisableCopyByteForByteWithoutTheEffect) {
    setTypes(media_, pcmType(2, 44100, 16));
    EffectSpy spy(plugin_.effect);
    Bytes signal = testSignal16(5000);
    // Copying keeps this odd byte, whereas the converting path drops a partial frame at the end of
    // the buffer.
    signal.push_back(0x7E);  // a trailing partial frame
    // Tests each switch alone: first bypass on with the effect enabled, then bypass off with the
    // effect disabled. The 7 shows that a nonzero value other than 1 also counts as on.
    for (const bool viaBypass : {true, false}) {
        ASSERT_EQ(plugin_.control->SetBypass(viaBypass ? 7 : 0), S_OK);
        ASSERT_EQ(plugin_.enable->SetEnable(viaBypass ? TRUE : FALSE), S_OK);
        // Output buffers that split frames: unfinished blocks still end on a
        // frame, and the stream comes through whole.
        EXPECT_EQ(stream(media_, signal, 1001), signal);
        EXPECT_EQ(stream(media_, signal, 65536), signal);
    }
    // While copying, the effect must receive no audio and no block size either.
    EXPECT_TRUE(spy.processedFrames.empty());
    EXPECT_TRUE(spy.blockSizes().empty());
}

TEST_F(Streaming, BypassInTheMiddleOfABufferTakesEffectAtTheNextBlock) {
    setTypes(media_, pcmType(2, 44100, 16));
    EffectSpy spy(plugin_.effect);
    // A constant 0 makes processed output all zero bytes, easy to tell from the copied signal.
    spy.setMode(EffectSpy::Mode::constant, 0.0f);
    const Bytes signal = testSignal16(2000);
    ComPtr<TestBuffer> input = TestBuffer::withData(signal);
    ASSERT_EQ(media_->ProcessInput(0, input.get(), 0, 0, 0), S_OK);
    const OutputBlock processed = processOutput(media_, 4000);
    ASSERT_EQ(plugin_.control->SetBypass(1), S_OK);
    const OutputBlock copied = processOutput(media_, 4000);
    EXPECT_EQ(processed.data, Bytes(4000, 0));
    // Both paths share one read position: the copy starts at byte 4000, where the processed block
    // ended, so switching neither repeats nor skips data.
    EXPECT_EQ(copied.data, Bytes(signal.begin() + 4000, signal.end()));
}

// --- Block size, sample rate, streaming resources -----------------------------

TEST_F(Streaming, BlockSizeFollowsTheChunkAndBuffersOnlyGrow) {
    setTypes(media_, pcmType(2, 44100, 16));
    EffectSpy spy(plugin_.effect);
    for (const std::size_t frames : {4096u, 100u, 4096u, 4096u, 50u}) {
        // The output buffer of 1 MB takes every input in one block, so each chunk has exactly the
        // listed number of frames.
        const Bytes output = stream(media_, testSignal16(frames), 1 << 20);
        EXPECT_EQ(output.size(), frames * 4);
    }
    // Five chunks but four size changes: the second 4096 in a row is not announced again, while a
    // smaller chunk is.
    EXPECT_EQ(spy.blockSizes(), (std::vector<VstInt32>{4096, 100, 4096, 50}));
    EXPECT_EQ(spy.processedFrames, (std::vector<VstInt32>{4096, 100, 4096, 4096, 50}));
    // One allocation for all of them: the largest chunk came first.
    for (const float* input : spy.processedInputs)
        EXPECT_EQ(input, spy.processedInputs.front());
}

TEST_F(Streaming, HugeOutputBuffersAreProcessedInBoundedPieces) {
    setTypes(media_, pcmType(1, 44100, 16));
    EffectSpy spy(plugin_.effect);
    spy.setMode(EffectSpy::Mode::passThrough);
    const std::size_t frames = 65536 * 2 + 1000;
    const Bytes input = testSignal16(frames, 1);
    const Bytes output = stream(media_, input, static_cast<DWORD>(input.size()));
    ASSERT_EQ(output.size(), input.size());
    // One call to the effect gets at most 65536 frames, however large the output buffer is: 132072
    // frames split into 65536 + 65536 + 1000.
    EXPECT_EQ(spy.processedFrames, (std::vector<VstInt32>{65536, 65536, 1000}));
    // The last 1000 frames run under the size already announced. Within one output block the size
    // is set once, for its largest piece.
    EXPECT_EQ(spy.blockSizes(), std::vector<VstInt32>{65536});
    long changed = 0;
    for (std::size_t i = 0; i < input.size(); i += 2) {
        const auto in = static_cast<std::int16_t>(input[i] | (input[i + 1] << 8));
        const auto out = static_cast<std::int16_t>(output[i] | (output[i + 1] << 8));
        // Allows the same loss of one step as the 16-bit round trip above. Anything more would
        // point to an error where the pieces join.
        if (out != in && out != in - 1) ++changed;
    }
    EXPECT_EQ(changed, 0);
}

TEST_F(Streaming, WithoutAllocationTheStreamsRateReachesTheEffectBeforeTheFirstBlock) {
    setTypes(media_, pcmType(2, 48000, 16));
    EffectSpy spy(plugin_.effect);
    const Bytes output = stream(media_, testSignal16(480), 8192);
    EXPECT_EQ(output.size(), 1920u);
    // At least three, because the calls are indexed below and others, such as the block size, may
    // follow them.
    ASSERT_GE(spy.calls.size(), 3u);
    // The rate may only change while the effect is suspended, so the order matters:
    // effMainsChanged with 0 suspends, then the new rate goes in, then effMainsChanged with 1
    // resumes.
    EXPECT_EQ(spy.calls[0].opcode, effMainsChanged);
    EXPECT_EQ(spy.calls[0].value, 0);
    EXPECT_EQ(spy.calls[1].opcode, effSetSampleRate);
    EXPECT_EQ(spy.calls[1].opt, 48000.0f);
    EXPECT_EQ(spy.calls[2].opcode, effMainsChanged);
    EXPECT_EQ(spy.calls[2].value, 1);
    EXPECT_EQ(spy.processedFrames, std::vector<VstInt32>{480});

    // Same rate again: no further rate change.
    spy.clear();
    (void)stream(media_, testSignal16(480), 8192);
    // The chunk again has 480 frames, so the block size is not repeated either.
    EXPECT_EQ(spy.blockSizes().size(), 0u);
    for (const DispatchCall& call : spy.calls)
        EXPECT_NE(call.opcode, effSetSampleRate);
}

TEST_F(Streaming, AtTheBringUpRateNoRateChangeIsSent) {
    setTypes(media_, pcmType(2, 44100, 16));
    EffectSpy spy(plugin_.effect);
    (void)stream(media_, testSignal16(64), 8192);
    // The effect already runs at 44100 Hz, so it must not be suspended and resumed for nothing,
    // which could disturb its state.
    for (const DispatchCall& call : spy.calls) {
        EXPECT_NE(call.opcode, effSetSampleRate);
        EXPECT_NE(call.opcode, effMainsChanged);
    }
    EXPECT_EQ(spy.processedFrames, std::vector<VstInt32>{64});
    EXPECT_TRUE(spy.blockSizes().empty()) << "64 frames is the bring-up block size";
}

TEST_F(Streaming, StreamingResourcesSuspendAndResumeAroundRateChanges) {
    // Without types there is no rate to prepare the effect for, so the call is refused.
    EXPECT_EQ(media_->AllocateStreamingResources(), kTypeNotSet);
    setTypes(media_, pcmType(2, 96000, 16));
    EffectSpy spy(plugin_.effect);
    ASSERT_EQ(media_->AllocateStreamingResources(), S_OK);
    ASSERT_EQ(spy.calls.size(), 3u);
    EXPECT_EQ(spy.calls[0].opcode, effMainsChanged);
    EXPECT_EQ(spy.calls[0].value, 0);
    EXPECT_EQ(spy.calls[1].opcode, effSetSampleRate);
    EXPECT_EQ(spy.calls[1].opt, 96000.0f);
    EXPECT_EQ(spy.calls[2].opcode, effMainsChanged);
    EXPECT_EQ(spy.calls[2].value, 1);

    spy.clear();
    ASSERT_EQ(media_->AllocateStreamingResources(), S_OK);
    // The effect already has 96000 Hz, so a second allocation sends only the resume call, without
    // suspending first.
    ASSERT_EQ(spy.calls.size(), 1u);
    EXPECT_EQ(spy.calls[0].opcode, effMainsChanged);
    EXPECT_EQ(spy.calls[0].value, 1);

    ComPtr<TestBuffer> input = TestBuffer::withData(testSignal16(1000));
    ASSERT_EQ(media_->ProcessInput(0, input.get(), 0, 0, 0), S_OK);
    spy.clear();
    ASSERT_EQ(media_->FreeStreamingResources(), S_OK);
    ASSERT_EQ(spy.calls.size(), 1u);
    EXPECT_EQ(spy.calls[0].opcode, effMainsChanged);
    EXPECT_EQ(spy.calls[0].value, 0);
    EXPECT_EQ(input->references(), 1) << "freeing drops the held input";
    EXPECT_EQ(inputStatus(), static_cast<DWORD>(DMO_INPUT_STATUSF_ACCEPT_DATA));

    // Streaming after the resources were freed resumes the effect first.
    spy.clear();
    // No new allocation is made here: the first block itself must wake the effect that freeing had
    // suspended.
    EXPECT_EQ(stream(media_, testSignal16(64), 4096).size(), 256u);
    ASSERT_FALSE(spy.calls.empty());
    EXPECT_EQ(spy.calls[0].opcode, effMainsChanged);
    EXPECT_EQ(spy.calls[0].value, 1);
    EXPECT_EQ(media_->FreeStreamingResources(), S_OK);
    // Freeing again when nothing is allocated must succeed too.
    EXPECT_EQ(media_->FreeStreamingResources(), S_OK);
}

// --- Channel counts ----------------------------------------------------------

TEST_F(Streaming, MonoGoesThroughTheEffect) {
    setTypes(media_, pcmType(1, 44100, 16));
    const Bytes enhanced = stream(media_, testSignal16(30000, 1), 4096);
    EXPECT_EQ(enhanced.size(), 60000u);
    EXPECT_NE(enhanced, testSignal16(30000, 1));
}

TEST_F(Streaming, ChannelsBeyondTheFrontPairStayAlignedWithIt) {
    // The front pair leaves the effect `latency` frames late; the other
    // channels pass unchanged but just as late, so the stream stays in time.
    for (const WORD bits : {WORD{8}, WORD{16}}) {
        // A new plugin per sample size gives each round an empty delay and a fresh effect. media_
        // is a plain pointer into plugin_, so it must be fetched again after the replacement.
        plugin_ = makePlugin();
        media_ = plugin_.media.get();
        setTypes(media_, extensibleType(6, 48000, bits, bits));
        const std::size_t sampleBytes = bits / 8;
        const std::size_t frameBytes = 6 * sampleBytes;
        Bytes input(20000 * frameBytes);
        std::mt19937 random(bits);
        for (auto& byte : input)
            byte = static_cast<std::uint8_t>(random());
        const Bytes output = stream(media_, input, 16384);
        ASSERT_EQ(output.size(), input.size());
        // Read only after streaming, because the 48000 Hz rate reaches the effect with the first
        // block. The test pins the delay to 478 frames at this rate.
        const std::size_t latency = static_cast<std::size_t>(plugin_.effect->initialDelay);
        ASSERT_EQ(latency, 478u);
        const std::uint8_t silence = bits == 8 ? 0x80 : 0x00;
        long misplaced = 0;
        long frontChanged = 0;
        for (std::size_t frame = 0; frame < 20000; ++frame) {
            // Skips the front pair. At 16 bits a frame has 12 bytes, and bytes 4 to 11 belong to
            // the other four channels.
            for (std::size_t byte = 2 * sampleBytes; byte < frameBytes; ++byte) {
                // Frames 0 to 477 must be silence, and frame 478 must carry the bytes of input
                // frame 0. The bytes are compared unconverted, so these channels may not lose even
                // one step.
                const std::uint8_t expected = frame < latency ? silence : input[(frame - latency) * frameBytes + byte];
                if (output[frame * frameBytes + byte] != expected) ++misplaced;
            }
            for (std::size_t byte = 0; byte < 2 * sampleBytes; ++byte)
                if (output[frame * frameBytes + byte] != input[frame * frameBytes + byte]) ++frontChanged;
        }
        EXPECT_EQ(misplaced, 0) << bits << " bits";
        EXPECT_GT(frontChanged, 0) << bits << " bits";
    }
}

TEST_F(Streaming, ANewTypeAtTheSameRateStartsTheOtherChannelsFromItsOwnSilence) {
    // 8-bit silence is 0x80; after a change to 16 bits at the same rate the
    // delayed channels must not replay old 8-bit bytes as 16-bit samples,
    // even without a streaming-resource cycle in between (Wine never makes one).
    setTypes(media_, extensibleType(6, 44100, 8, 8));
    const Bytes eightBit(3000 * 6, 0x80);
    // Also fills the delay with 0x80 bytes, which is what the second half of the test needs.
    ASSERT_EQ(stream(media_, eightBit, 16384), eightBit);
    ASSERT_EQ(media_->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    ASSERT_EQ(media_->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    // Now 8 bytes per frame, with channels 3 and 4 in bytes 4 to 7. Left-over 8-bit silence would
    // be read there as 0x8080, or -32640, which is close to full scale.
    setTypes(media_, extensibleType(4, 44100, 16, 16));
    const Bytes output = stream(media_, Bytes(3000 * 8, 0x00), 16384);
    ASSERT_EQ(output.size(), 3000u * 8);
    long nonSilent = 0;
    for (std::size_t frame = 0; frame < 3000; ++frame)
        for (std::size_t byte = 4; byte < 8; ++byte)
            if (output[frame * 8 + byte] != 0) ++nonSilent;
    EXPECT_EQ(nonSilent, 0) << "bytes of channels 3 and 4 not silent";
}

}  // namespace
}  // namespace qlumen::test
