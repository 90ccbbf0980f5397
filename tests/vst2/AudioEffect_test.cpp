// The VST 2 layer's entry points and helpers, with a small recording effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "vst2/audioeffectx.h"

namespace {

// Keeps what gets through the entry points, so a test can compare what the host sent with what the
// effect was given. It has no host callback and two parameters, so 0 and 1 are the valid indexes.
struct Recorder : AudioEffectX {
    Recorder() : AudioEffectX(nullptr, 3, 2) {}
    void setParameter(VstInt32 index, float value) override { calls.push_back({index, value}); }
    void processReplacing(float**, float**, VstInt32 frames) override { processed += frames; }
    void setBlockSize(VstInt32 frames) override { blockSizes.push_back(frames); }
    void setSampleRate(float rate) override { rates.push_back(rate); }
    void close() override { ++closes; }

    struct Call {
        VstInt32 index;
        float value;
    };
    std::vector<Call> calls;
    std::vector<VstInt32> blockSizes;
    std::vector<float> rates;
    long processed = 0;
    // Static, because effClose deletes the object and the count is read afterwards.
    static inline int closes = 0;
};

// The sign and the point take up places among the eight, so -20 shows four decimals where 20 shows
// five. 12345678 fills all eight with digits and shows no point.
TEST(Float2String, EightCharactersWithTheSign) {
    const struct {
        float value;
        const char* text;
    } cases[] = {{0.5f, "0.500000"}, {1.0f, "1.000000"},   {-20.0f, "-20.0000"},  {20.0f, "20.00000"},
                 {0.0f, "0.000000"}, {-0.25f, "-0.25000"}, {123.25f, "123.2500"}, {12345678.0f, "12345678"}};
    for (const auto& c : cases) {
        char text[32];
        AudioEffect::float2string(c.value, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.value;
    }
    char small[4];
    AudioEffect::float2string(0.5f, small, sizeof small);
    EXPECT_STREQ(small, "0.5");  // cut to the buffer, terminated
}

TEST(EntryPoints, CheckValuesBeforeTheEffectSeesThem) {
    Recorder effect;
    AEffect* record = effect.getAeffect();
    record->setParameter(record, 1, 0.3f);
    record->setParameter(record, 1, 2.0f);
    record->setParameter(record, 1, -1.0f);
    record->setParameter(record, 1, std::numeric_limits<float>::quiet_NaN());
    // Four values were sent and three arrive: 2 is clamped to 1 and -1 to 0, but NaN has no
    // nearest valid value and is dropped.
    ASSERT_EQ(effect.calls.size(), 3u);
    EXPECT_EQ(effect.calls[0].value, 0.3f);
    EXPECT_EQ(effect.calls[1].value, 1.0f);
    EXPECT_EQ(effect.calls[2].value, 0.0f);

    float buffer[4] = {};
    float* channels[2] = {buffer, buffer + 2};
    float* broken[2] = {buffer, nullptr};
    // Only this block of 2 frames may count. Had the -4 frames got through, the sum would be -2;
    // had either block with a null pointer got through, it would be 4.
    record->processReplacing(record, channels, channels, 2);
    record->processReplacing(record, channels, channels, 0);
    record->processReplacing(record, channels, channels, -4);
    record->processReplacing(record, broken, channels, 2);
    record->processReplacing(record, nullptr, nullptr, 2);
    EXPECT_EQ(effect.processed, 2);

    // A negative size becomes 0 and a huge one the largest VstInt32. Plain narrowing of the 64-bit
    // maximum would give -1 instead.
    record->dispatcher(record, effSetBlockSize, 0, -7, nullptr, 0);
    record->dispatcher(record, effSetBlockSize, 0, std::numeric_limits<VstIntPtr>::max(), nullptr, 0);
    EXPECT_EQ(effect.blockSizes, (std::vector<VstInt32>{0, std::numeric_limits<VstInt32>::max()}));
    // Rates are dropped, not clamped: 0, -1 and infinity leave no entry, so 48000 is the only one
    // recorded.
    for (float rate : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), 48000.0f})
        record->dispatcher(record, effSetSampleRate, 0, 0, nullptr, rate);
    EXPECT_EQ(effect.rates, (std::vector<float>{48000.0f}));
    // Text opcodes with no buffer are refused, not dereferenced.
    for (VstInt32 opcode : {effGetProgramName, effGetParamName, effGetParamDisplay, effGetEffectName, effCanDo})
        EXPECT_EQ(record->dispatcher(record, opcode, 0, 0, nullptr, 0), 0) << opcode;
}

// Fixed says yes to every index but 1, yet 2, -1 and 1 << 30 are still answered with 0. The range
// check therefore holds whatever the override returns, and the override can only refuse an index
// that is in range.
TEST(EntryPoints, ParametersCanBeAutomatedUnlessOutOfRange) {
    struct Fixed : Recorder {
        bool canParameterBeAutomated(VstInt32 index) override { return index != 1; }
    };
    Recorder plain;
    Fixed fixed;
    const struct {
        VstInt32 index;
        VstIntPtr plain, fixed;
    } cases[] = {{0, 1, 1}, {1, 1, 0}, {2, 0, 0}, {-1, 0, 0}, {1 << 30, 0, 0}};
    for (const auto& c : cases) {
        AEffect* record = plain.getAeffect();
        EXPECT_EQ(record->dispatcher(record, effCanBeAutomated, c.index, 0, nullptr, 0), c.plain) << c.index;
        record = fixed.getAeffect();
        EXPECT_EQ(record->dispatcher(record, effCanBeAutomated, c.index, 0, nullptr, 0), c.fixed) << c.index;
    }
}

TEST(EntryPoints, ForeignRecordsAreIgnored) {
    AEffect foreign{};
    Recorder effect;
    // The copy carries the real function pointers and the rest of a valid record, so only the
    // changed magic can make the entry points refuse it. The untouched record answers 2300 at the
    // end, which shows that the refusal comes from the record and not from the opcode.
    foreign = *effect.getAeffect();
    foreign.magic = 0;
    EXPECT_EQ(foreign.dispatcher(&foreign, effGetVstVersion, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(foreign.getParameter(&foreign, 0), 0.0f);
    EXPECT_EQ(effect.getAeffect()->dispatcher(effect.getAeffect(), effGetVstVersion, 0, 0, nullptr, 0), 2300);
}

TEST(EntryPoints, CloseDeletesTheEffect) {
    Recorder::closes = 0;
    // Made with new and not deleted here, since effClose does that. Neither effect nor record may
    // be used after the dispatcher call.
    auto* effect = new Recorder;
    AEffect* record = effect->getAeffect();
    EXPECT_EQ(record->dispatcher(record, effClose, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(Recorder::closes, 1);
}

// An effect whose every operation throws, as a full heap or a lock's
// failure can make one do.
struct Thrower : AudioEffectX {
    Thrower() : AudioEffectX(nullptr, 3, 2) {}
    void setParameter(VstInt32, float) override { throw std::runtime_error("setParameter"); }
    float getParameter(VstInt32) override { throw std::runtime_error("getParameter"); }
    void process(float**, float**, VstInt32) override { throw std::runtime_error("process"); }
    void processReplacing(float** inputs, float** outputs, VstInt32) override {
        outputs[0][0] = inputs[0][0];  // a part of the block, then the failure
        throw std::runtime_error("processReplacing");
    }
    // Throws for every opcode, effClose among them, so the answer 1 that the test expects for a
    // close cannot come from this override.
    VstIntPtr dispatcher(VstInt32, VstInt32, VstIntPtr, void*, float) override { throw std::bad_alloc(); }
    void close() override { throw std::runtime_error("close"); }
};

TEST(EntryPoints, NothingTheEffectThrowsReachesTheHost) {
    auto* effect = new Thrower;
    AEffect* record = effect->getAeffect();
    constexpr VstInt32 kFrames = 4;
    float inLeft[kFrames] = {0.5f, 0.5f, 0.5f, 0.5f}, inRight[kFrames] = {0.25f, 0.25f, 0.25f, 0.25f};
    float outLeft[kFrames], outRight[kFrames];
    float* inputs[2] = {inLeft, inRight};
    float* outputs[2] = {outLeft, outRight};
    using Entry = void (*)(AEffect*, float**, float**, VstInt32);
    // Both block entries share a signature and go through the same check. The fill of 9 is neither
    // silence nor an input value, so a sample the entry failed to clear shows up.
    for (const Entry entry : {Entry{record->processReplacing}, Entry{record->process}}) {
        std::fill_n(outLeft, kFrames, 9.0f);
        std::fill_n(outRight, kFrames, 9.0f);
        EXPECT_NO_THROW(entry(record, inputs, outputs, kFrames));
        // A failed block is silence, not a half-written one.
        for (VstInt32 i = 0; i < kFrames; ++i)
            EXPECT_TRUE(outLeft[i] == 0.0f && outRight[i] == 0.0f) << i;
    }
    EXPECT_NO_THROW(record->setParameter(record, 0, 0.5f));
    // Starts at a value the entry must not return, so the check for 0 proves that an answer was
    // assigned; answer below starts at -1 for the same reason.
    float value = -1.0f;
    EXPECT_NO_THROW(value = record->getParameter(record, 0));
    EXPECT_EQ(value, 0.0f);
    VstIntPtr answer = -1;
    EXPECT_NO_THROW(answer = record->dispatcher(record, effGetVstVersion, 0, 0, nullptr, 0));
    EXPECT_EQ(answer, 0);
    // Close still ends the object, whatever its close did.
    EXPECT_NO_THROW(answer = record->dispatcher(record, effClose, 0, 0, nullptr, 0));
    EXPECT_EQ(answer, 1);
}

TEST(CopyText, BoundedAndTerminated) {
    // Room for four characters and the terminator, so "abcdefgh" is cut to "abcd". A null source
    // gives an empty text and does not leave the old one standing.
    char text[5] = "xxxx";
    AudioEffect::copyText(text, "abcdefgh", sizeof text);
    EXPECT_STREQ(text, "abcd");
    AudioEffect::copyText(text, nullptr, sizeof text);
    EXPECT_STREQ(text, "");
}

}  // namespace
