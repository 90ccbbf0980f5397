// The effect host: the bring-up and teardown calls, the one path to a
// running effect at a stream's rate, block sizes, and the host callback.
#include "hosting/EffectHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FakeEffect.h"
#include "effect/EnhancerEffect.h"
#include "effect/Programs.h"

namespace qlumen::test {
namespace {

using Calls = std::vector<DispatchCall>;

// The defaults let an expected list name only the arguments that matter, yet all three fields are
// compared, so a stray value or opt sent with the right opcode still fails the test.
DispatchCall call(VstInt32 opcode, VstIntPtr value = 0, float opt = 0.0f) {
    return {opcode, value, opt};
}

// Gives each test a host that has already opened the fake, so the bring-up calls are in the fake's
// log when the body starts. fake_ is declared before host_ and therefore destroyed after it, which
// keeps the record alive for as long as the host may point to it.
class EffectHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory receives nothing but the host's callback, so this static pointer is how it
        // learns which fake to hand out. It has to be set before open.
        FakeEffect::next = &fake_;
        ASSERT_TRUE(host_.open(&FakeEffect::factory));
    }
    // Clears the static pointer before the fixture is destroyed, so a later test cannot be handed
    // a dead fake. GoogleTest runs this even when SetUp fails.
    void TearDown() override { FakeEffect::next = nullptr; }

    // The 440 becomes the record's initialDelay, and the bring-up test expects to read it back as
    // latencyFrames.
    FakeEffect fake_{440};
    EffectHost host_{nullptr};
};

TEST_F(EffectHostTest, BringUpAndCloseSendTheLifeCycleInOrder) {
    // The log was not cleared in SetUp, so it holds what open itself sent. Rate and block size
    // arrive between effMainsChanged 0 and effMainsChanged 1, that is while the effect is
    // suspended.
    EXPECT_EQ(fake_.calls, (Calls{call(effOpen), call(effMainsChanged, 0), call(effSetSampleRate, 0, 44100.0f),
                                  call(effSetBlockSize, 64), call(effMainsChanged, 1)}));
    EXPECT_EQ(host_.effect(), &fake_.record);
    // The callback is given only the effect's record, so this pointer is the way back from a
    // record to its host.
    EXPECT_EQ(fake_.record.user, &host_);
    EXPECT_EQ(host_.rateHz(), 44100u);
    EXPECT_EQ(host_.blockFrames(), 64u);
    EXPECT_TRUE(host_.resumed());
    EXPECT_EQ(host_.resumeCount(), 1u);
    EXPECT_EQ(host_.latencyFrames(), 440u);
    // FakeEffect::next still points to the fake, so the factory would succeed here: the refusal
    // comes from the host already having an effect.
    EXPECT_FALSE(host_.open(&FakeEffect::factory)) << "one effect per host";

    fake_.calls.clear();
    host_.close();
    // A running effect is suspended before it is closed, and effClose is the last call it gets.
    EXPECT_EQ(fake_.calls, (Calls{call(effMainsChanged, 0), call(effClose)}));
    EXPECT_EQ(host_.effect(), nullptr);
    host_.close();
    EXPECT_EQ(fake_.calls.size(), 2u) << "closing twice sends nothing more";
}

// With next null the factory returns null, so open fails and the host keeps a null effect. The
// calls after it must cope with that, and resumeAt must not count a resume that reached nobody.
TEST(EffectHost, WithoutAnEffectEveryStepIsANoOp) {
    FakeEffect::next = nullptr;
    EffectHost host(nullptr);
    EXPECT_FALSE(host.open(&FakeEffect::factory));
    EXPECT_EQ(host.effect(), nullptr);
    host.resumeAt(48000, EffectHost::Resume::always);
    host.setBlockSize(100);
    host.suspend();
    host.close();
    EXPECT_EQ(host.latencyFrames(), 0u);
    EXPECT_EQ(host.resumeCount(), 0u);
}

// The steps run on one host, and each starts from the state the one before it left, so they cannot
// be reordered or removed on their own. For example, "same rate, suspended" passes 48000 because
// "new rate" set it, and relies on the two suspends in between.
TEST_F(EffectHostTest, RateBlockAndResumeChangesSendOnlyWhatChanged) {
    struct Step {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing and get the host as
        // their argument.
        void (*act)(EffectHost&);
        Calls expected;
    };
    // A new rate is wrapped in a suspend and a resume, whichever Resume mode is given. At an
    // unchanged rate, ifSuspended sends a resume only to a suspended effect, while always sends a
    // bare effMainsChanged 1 even to a running one. suspend is not filtered: the second one in a
    // row is sent again. A block size is sent only when it differs from the last, and the 64 of
    // the bring-up counts as the last.
    const Step steps[] = {
        {"same rate, running", [](EffectHost& h) { h.resumeAt(44100, EffectHost::Resume::ifSuspended); }, {}},
        {"same rate, always",
         [](EffectHost& h) { h.resumeAt(44100, EffectHost::Resume::always); },
         {call(effMainsChanged, 1)}},
        {"new rate",
         [](EffectHost& h) { h.resumeAt(48000, EffectHost::Resume::ifSuspended); },
         {call(effMainsChanged, 0), call(effSetSampleRate, 0, 48000.0f), call(effMainsChanged, 1)}},
        {"suspend", [](EffectHost& h) { h.suspend(); }, {call(effMainsChanged, 0)}},
        {"suspend again", [](EffectHost& h) { h.suspend(); }, {call(effMainsChanged, 0)}},
        {"same rate, suspended",
         [](EffectHost& h) { h.resumeAt(48000, EffectHost::Resume::ifSuspended); },
         {call(effMainsChanged, 1)}},
        {"new rate, always",
         [](EffectHost& h) { h.resumeAt(96000, EffectHost::Resume::always); },
         {call(effMainsChanged, 0), call(effSetSampleRate, 0, 96000.0f), call(effMainsChanged, 1)}},
        {"bring-up block", [](EffectHost& h) { h.setBlockSize(64); }, {}},
        {"new block", [](EffectHost& h) { h.setBlockSize(100); }, {call(effSetBlockSize, 100)}},
        {"same block", [](EffectHost& h) { h.setBlockSize(100); }, {}},
    };
    for (const Step& step : steps) {
        // Only the calls of this step are compared, so those of earlier steps and of the bring-up
        // are dropped first.
        fake_.calls.clear();
        step.act(host_);
        EXPECT_EQ(fake_.calls, step.expected) << step.what;
    }
    EXPECT_EQ(host_.rateHz(), 96000u);
    EXPECT_EQ(host_.blockFrames(), 100u);
    // The four are "same rate, always", "new rate", "same rate, suspended" and "new rate, always".
    // A resume of an effect that is already running counts too, so this number tells more than the
    // resumed state does.
    EXPECT_EQ(host_.resumeCount(), 5u) << "bring-up and four resumes";
}

// Entry i of the three vectors belongs to the same call, so their common length is the number of
// automation calls forwarded.
struct AutomationLog final : AutomationListener {
    void onAutomate(AEffect* effect, VstInt32 index, float value) noexcept override {
        effects.push_back(effect);
        indexes.push_back(index);
        values.push_back(value);
    }
    std::vector<AEffect*> effects;
    std::vector<VstInt32> indexes;
    std::vector<float> values;
};

TEST(EffectHost, TheCallbackAnswersAndForwardsAutomation) {
    FakeEffect fake;
    FakeEffect::next = &fake;
    AutomationLog log;
    EffectHost host(&log);
    ASSERT_TRUE(host.open(&FakeEffect::factory));
    // The fake's factory kept the pointer it was given, so the test can call the host just as an
    // effect would.
    const audioMasterCallback callback = fake.hostCallback;
    ASSERT_NE(callback, nullptr);
    EXPECT_EQ(callback(&fake.record, audioMasterVersion, 0, 0, nullptr, 0.0f), 2);
    EXPECT_EQ(callback(&fake.record, audioMasterGetLanguage, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(callback(&fake.record, audioMasterIdle, 0, 0, nullptr, 0.0f), 0);
    // The new value travels in the last argument and the parameter index in the third. The answer
    // is 0, the same as for the idle call above, so only the log shows that the call was
    // forwarded.
    EXPECT_EQ(callback(&fake.record, audioMasterAutomate, 2, 0, nullptr, 0.75f), 0);
    EXPECT_EQ(log.effects, std::vector<AEffect*>{&fake.record});
    EXPECT_EQ(log.indexes, std::vector<VstInt32>{2});
    EXPECT_EQ(log.values, std::vector<float>{0.75f});

    // While an effect is constructed its record has no host yet.
    AEffect unowned{};
    // A value-initialised record has a null user pointer, and the next call has no record at all.
    // Both get 0 and leave the log at its one entry.
    EXPECT_EQ(callback(&unowned, audioMasterAutomate, 1, 0, nullptr, 0.5f), 0);
    EXPECT_EQ(callback(nullptr, audioMasterAutomate, 1, 0, nullptr, 0.5f), 0);
    EXPECT_EQ(log.indexes.size(), 1u);
    // There is no fixture here to reset the pointer, and the fake is a local that is about to be
    // destroyed.
    FakeEffect::next = nullptr;
}

TEST(EffectHost, OpensTheEnhancerAtTheBringUpRate) {
    EffectHost host(nullptr);
    ASSERT_TRUE(host.open());
    ASSERT_NE(host.effect(), nullptr);
    EXPECT_EQ(host.effect()->numParams, 4);
    EXPECT_GT(host.latencyFrames(), 0u) << "the enhancer looks ahead";
}

// Every host reads and sets programs and parameters through these: each
// program's name and values as the effect's table has them, the texts the
// editor shows, and nothing past the last program.
TEST(EffectHost, ProgramsAndParametersReachTheEnhancer) {
    EffectHost host(nullptr);
    ASSERT_TRUE(host.open());
    ASSERT_EQ(host.programCount(), kProgramCount);
    for (int program = 0; program < kProgramCount; ++program) {
        // Parameter indexes follow a fixed order: 0 is width, 1 eqAmount, 2 boost and 3
        // musicVoice. The floats are compared exactly, so the values must arrive without rounding.
        const BuiltInProgram& expected = kBuiltInPrograms[static_cast<std::size_t>(program)];
        host.selectProgram(program);
        EXPECT_EQ(host.programName(program), expected.name);
        EXPECT_EQ(host.parameter(0), expected.width) << expected.name;
        EXPECT_EQ(host.parameter(1), expected.eqAmount) << expected.name;
        EXPECT_EQ(host.parameter(2), expected.boost) << expected.name;
        EXPECT_EQ(host.parameter(3), expected.musicVoice) << expected.name;
    }
    // kProgramCount is the first index past the end and -1 lies just before the start. Both give
    // an empty name.
    EXPECT_EQ(host.programName(kProgramCount), "");
    EXPECT_EQ(host.programName(-1), "");

    const std::string names[kEnhancerParameterCount] = {"Q-lumen3D", "Q-lumenEQ", "Q-lumenBoost", "Music/Voice"};
    for (int index = 0; index < kEnhancerParameterCount; ++index)
        EXPECT_EQ(host.parameterName(index), names[index]);
    // Boost is shown in dB with 0.5 as its zero point and 1.0 as 20 dB. The number keeps eight
    // characters, so 20.00000 has one decimal fewer than 0.000000.
    host.setParameter(2, 0.5f);
    EXPECT_EQ(host.parameterText(2), "0.000000 dB") << "display and label, trimmed, one space apart";
    host.setParameter(2, 1.0f);
    EXPECT_EQ(host.parameter(2), 1.0f);
    EXPECT_EQ(host.parameterText(2), "20.00000 dB");
    host.setParameter(0, 0.25f);
    EXPECT_EQ(host.parameterText(0), "0.250000") << "no unit, no trailing space";
}

// Only for hosts opened through open() without a factory. The static_cast checks nothing, and the
// record of a FakeEffect has no EnhancerEffect behind it.
EnhancerEffect& enhancerOf(const EffectHost& host) {
    return *static_cast<EnhancerEffect*>(AudioEffect::fromAeffect(host.effect()));
}

// A host whose controls arrive on its streaming thread gives all four
// values at once, between blocks: the enhancer then sounds exactly as after
// the same values through setParameter (the record's checks included: out
// of range is clamped, NaN keeps the value), writes them through into the
// current program, and never takes its control lock for them.
TEST(EffectHost, ParametersInStreamReachTheEnhancerWithoutItsLock) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Each row is applied on top of the one before. The fourth therefore ends as 1.0, 1.0, 0.0,
    // 0.75: its NaN leaves the width of the third row, 2.0 is clamped down and -1.0 up.
    const EnhancerParameters settings[] = {
        {0.25f, 0.8f, 0.9f, 0.0f},   // Voice
        {0.25f, 0.8f, 0.9f, 0.0f},   // nothing changes
        {1.0f, 1.0f, 1.0f, 1.0f},    // Music
        {kNaN, 2.0f, -1.0f, 0.75f},  // clamped, and the width kept
        {0.6f, 0.3f, 0.55f, 0.49f},  // Voice again
    };
    constexpr std::uint32_t kFrames = 512;
    std::vector<float> input(kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i)
        input[i] = static_cast<float>(0.6 * std::sin(0.05 * i) + 0.3 * std::sin(0.71 * i));

    EffectHost inStream(nullptr), throughSetParameter(nullptr);
    ASSERT_TRUE(inStream.open());
    ASSERT_TRUE(throughSetParameter.open());
    // Done before the counters are read, so whatever the block change costs is not charged to the
    // parameters.
    for (EffectHost* host : {&inStream, &throughSetParameter})
        host->setBlockSize(kFrames);
    // recomputeCount takes the lock itself: it is read outside the count.
    const unsigned designsBefore = enhancerOf(inStream).recomputeCount();
    const unsigned long locksBefore = enhancerOf(inStream).controlLockCount();
    const unsigned long otherLocksBefore = enhancerOf(throughSetParameter).controlLockCount();
    for (const EnhancerParameters& values : settings) {
        inStream.setParametersInStream(values);
        for (int index = 0; index < kEnhancerParameterCount; ++index)
            throughSetParameter.setParameter(index, values[index]);
        std::vector<float> out[2][2];
        for (int which = 0; which < 2; ++which) {
            // process takes pointers to mutable samples, so each host gets its own copy and cannot
            // disturb the other's input.
            std::vector<float> inLeft = input, inRight = input;
            out[which][0].assign(kFrames, 0.0f);
            out[which][1].assign(kFrames, 0.0f);
            float* inputs[2] = {inLeft.data(), inRight.data()};
            float* outputs[2] = {out[which][0].data(), out[which][1].data()};
            (which == 0 ? inStream : throughSetParameter).process(inputs, outputs, kFrames);
        }
        // NaN never equals itself, so this comparison would also fail if the NaN of the fourth row
        // had been stored in both hosts.
        for (int index = 0; index < kEnhancerParameterCount; ++index)
            EXPECT_EQ(inStream.parameter(index), throughSetParameter.parameter(index)) << index;
        // The samples must be equal exactly. Both effects have run the same blocks so far, so a
        // difference in the state carried from an earlier row would show here too.
        EXPECT_EQ(out[0][0], out[1][0]) << "left channel";
        EXPECT_EQ(out[0][1], out[1][1]) << "right channel";
    }
    // Read before recomputeCount, which would add a lock of its own to the count.
    const unsigned long locksAfter = enhancerOf(inStream).controlLockCount();
    // Five rows are applied and the second repeats the first, which leaves four designs.
    EXPECT_EQ(enhancerOf(inStream).recomputeCount(), designsBefore + 4) << "one design per change, none without";
    EXPECT_EQ(locksAfter, locksBefore) << "the control lock was taken";
    // Shows that the counter does move when the lock is taken; without this, the equality above
    // would prove little.
    EXPECT_GT(enhancerOf(throughSetParameter).controlLockCount(), otherLocksBefore) << "setParameter locks";

    // Going to program 1 and back makes the effect load program 0 from its stored values, so the
    // comparison below sees what was written into the program and not just the live parameters.
    for (EffectHost* host : {&inStream, &throughSetParameter}) {
        host->selectProgram(1);
        host->selectProgram(0);
    }
    for (int index = 0; index < kEnhancerParameterCount; ++index)
        EXPECT_EQ(inStream.parameter(index), throughSetParameter.parameter(index))
            << "program 0 keeps the edit " << index;
}

// Another effect has no such entry: it gets each value through its record.
TEST_F(EffectHostTest, ParametersInStreamReachAnotherEffectThroughSetParameter) {
    const EnhancerParameters values = {0.9f, 0.8f, 0.7f, 0.6f};
    host_.setParametersInStream(values);
    // Each index is set once, in ascending order, and the values are then read back from the
    // fake's own array.
    EXPECT_EQ(fake_.parameterCalls, (std::vector<VstInt32>{0, 1, 2, 3}));
    for (int index = 0; index < kEnhancerParameterCount; ++index)
        EXPECT_EQ(host_.parameter(index), values[index]) << index;
}

// Setters do nothing and getters return zero or an empty string when open was never called.
TEST(EffectHost, WithoutAnEffectProgramsAndParametersAnswerNothing) {
    EffectHost host(nullptr);
    host.selectProgram(1);
    host.setParameter(0, 1.0f);
    host.setParametersInStream({1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_EQ(host.programCount(), 0);
    EXPECT_EQ(host.parameter(0), 0.0f);
    EXPECT_EQ(host.programName(0), "");
    EXPECT_EQ(host.parameterName(0), "");
    EXPECT_EQ(host.parameterText(0), "");
}

}  // namespace
}  // namespace qlumen::test
