// Parameters, programs, texts and identity, through the effect's record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "EffectHarness.h"
#include "vst2/aeffeditor.h"

namespace qlumen {
namespace {

using testing::EffectHarness;

// Exercises the host-facing side of the effect: values and texts are set and read back through
// opcodes, then compared with literal tables. The helper here sends one text opcode with a
// 256-byte buffer and returns what it holds afterwards; a caller passes initial text to prove that
// a refused request wrote nothing. Program cases select a program first, because parameter edits
// and renames land in whichever program is current. A small recording editor lets one case see the
// order and number of notifications.
std::string text(EffectHarness& fx, VstInt32 opcode, VstInt32 index = 0, const char* initial = "") {
    char buffer[256];
    std::strcpy(buffer, initial);
    fx.dispatch(opcode, index, 0, buffer);
    return buffer;
}

TEST(Parameters, NewEffectIsTheDefaultProgram) {
    EffectHarness fx;
    EXPECT_EQ(fx.dispatch(effGetProgram), 0);
    EXPECT_EQ(text(fx, effGetProgramName), "Default");
    // Exact float comparison is fine here, as 0.5 has an exact binary form.
    for (VstInt32 i = 0; i < 4; ++i)
        EXPECT_EQ(fx.getParameter(i), 0.5f) << i;
    EXPECT_EQ(fx.record->numPrograms, 11);
    EXPECT_EQ(fx.record->numParams, 4);
    EXPECT_EQ(fx.record->numInputs, 2);
    EXPECT_EQ(fx.record->numOutputs, 2);
    EXPECT_EQ(fx.record->uniqueID, kUniqueId);
    // Masked so that further flag bits may be set without failing the test.
    EXPECT_EQ(fx.record->flags & (effFlagsHasVu | effFlagsCanReplacing), effFlagsHasVu | effFlagsCanReplacing);
}

TEST(Parameters, NamesLabelsAndDisplays) {
    EffectHarness fx;
    const struct {
        VstInt32 index;
        const char *name, *label;
    } texts[] = {
        {0, "Q-lumen3D", "  "}, {1, "Q-lumenEQ", "    "}, {2, "Q-lumenBoost", " dB "}, {3, "Music/Voice", "  "}};
    // The labels include their padding spaces, so trimming them counts as a change.
    for (const auto& t : texts) {
        EXPECT_EQ(text(fx, effGetParamName, t.index), t.name);
        EXPECT_EQ(text(fx, effGetParamLabel, t.index), t.label);
    }
    EXPECT_EQ(text(fx, effGetParamDisplay, 0), "0.500000");
    // Boost is shown in decibels with 0.5 in the middle: 0.0 reads -20, 0.5 reads 0 and 1.0 reads
    // 20, that is (value - 0.5) * 40. The expected displays are eight characters long, so a sign
    // or a second digit costs a decimal place.
    EXPECT_EQ(text(fx, effGetParamDisplay, 2), "0.000000");
    fx.setParameter(2, 0.0f);
    EXPECT_EQ(text(fx, effGetParamDisplay, 2), "-20.0000");
    fx.setParameter(2, 1.0f);
    EXPECT_EQ(text(fx, effGetParamDisplay, 2), "20.00000");
    fx.setParameter(0, 1.0f);
    EXPECT_EQ(text(fx, effGetParamDisplay, 0), "1.000000");
}

TEST(Parameters, IndexesOutsideTheSetAreNeutral) {
    EffectHarness fx;
    // 4 is the first index past the set and -1 catches a check that tests the upper end alone.
    for (VstInt32 index : {4, -1, 1000}) {
        EXPECT_EQ(fx.getParameter(index), 0.0f);
        EXPECT_EQ(text(fx, effGetParamName, index, "unchanged"), "unchanged");
        EXPECT_EQ(text(fx, effGetParamLabel, index, "unchanged"), "unchanged");
        EXPECT_EQ(text(fx, effGetParamDisplay, index, "unchanged"), "unchanged");
    }
    // Still recomputes everything, changes nothing.
    const unsigned before = fx.effect->recomputeCount();
    fx.setParameter(4, 0.9f);
    // An index outside the set still costs one recomputation, so the counter moves although the
    // four values stay put.
    EXPECT_EQ(fx.effect->recomputeCount(), before + 1);
    for (VstInt32 i = 0; i < 4; ++i)
        EXPECT_EQ(fx.getParameter(i), 0.5f);
}

TEST(Parameters, ValuesAreCheckedAtTheRecord) {
    EffectHarness fx;
    fx.setParameter(0, 1.5f);
    EXPECT_EQ(fx.getParameter(0), 1.0f);
    fx.setParameter(0, -3.0f);
    EXPECT_EQ(fx.getParameter(0), 0.0f);
    // A value that is neither a limit nor the default, so that NaN being dropped can be told from
    // NaN being clamped or reset.
    fx.setParameter(0, 0.25f);
    fx.setParameter(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(fx.getParameter(0), 0.25f);
    // Infinity is ordered, so it is clamped to 1 like other large values; NaN has no order and the
    // old value stays.
    fx.setParameter(1, std::numeric_limits<float>::infinity());
    EXPECT_EQ(fx.getParameter(1), 1.0f);
}

TEST(Programs, SelectingAProgramAppliesItsValues) {
    EffectHarness fx;
    const struct {
        VstInt32 program;
        const char* name;
        float values[4];
    } programs[] = {{1, "Panorama", {1.0f, 0.7f, 1.0f, 1.0f}}, {3, "Soft", {0.5f, 0.3f, 0.8f, 0.5f}},
                    {5, "TV News", {0.0f, 1.0f, 1.0f, 0.0f}},  {6, "Boost the speaker", {0.5f, 0.5f, 1.0f, 0.0f}},
                    {9, "Techno", {0.75f, 1.0f, 1.0f, 1.0f}},  {10, "Jazz", {1.0f, 0.6f, 0.7f, 1.0f}}};
    // The programs are visited one after another on the same effect, so a value left over from the
    // previous selection would show in the next.
    for (const auto& p : programs) {
        fx.dispatch(effSetProgram, 0, p.program);
        EXPECT_EQ(fx.dispatch(effGetProgram), p.program);
        EXPECT_EQ(text(fx, effGetProgramName), p.name);
        for (VstInt32 i = 0; i < 4; ++i)
            EXPECT_EQ(fx.getParameter(i), p.values[i]) << p.name << " " << i;
    }
}

// Records what the effect tells its editor; the effect owns and deletes it.
struct FollowingEditor : AEffEditor {
    explicit FollowingEditor(AudioEffect* effect) : AEffEditor(effect) {}
    void postUpdate() override { ++updates; }
    void setParameter(VstInt32 index, float value) override { followed.push_back({index, value}); }
    struct Value {
        VstInt32 index;
        float value;
        // Needed for comparing whole vectors of notifications with EXPECT_EQ.
        bool operator==(const Value&) const = default;
    };
    // Kept in order of arrival, so a test can check the sequence as well as the values.
    std::vector<Value> followed;
    int updates = 0;
};

TEST(Programs, AChangeIsOneRecomputationThatTheEditorFollows) {
    EffectHarness fx;
    // Passing the effect to the constructor is the only link made here, and the test must not
    // delete the editor, which belongs to the effect.
    auto* editor = new FollowingEditor(fx.effect);
    const unsigned before = fx.effect->recomputeCount();
    fx.dispatch(effSetProgram, 0, 5);
    // One complete set for the new program, not one per parameter.
    EXPECT_EQ(fx.effect->recomputeCount(), before + 1);
    // The values of program 5 in index order, one notification for each parameter although the
    // coefficients are computed once.
    const std::vector<FollowingEditor::Value> tvNews = {{0, 0.0f}, {1, 1.0f}, {2, 1.0f}, {3, 0.0f}};
    EXPECT_EQ(editor->followed, tvNews);
    // A lower bound: how many refreshes a program change causes is left open, but there must be
    // one.
    EXPECT_GE(editor->updates, 1);
    // A single parameter still reaches the editor as before.
    editor->followed.clear();
    fx.setParameter(2, 0.25f);
    EXPECT_EQ(editor->followed, (std::vector<FollowingEditor::Value>{{2, 0.25f}}));
    // Counted from the same starting point: one for the program and one for the single parameter.
    EXPECT_EQ(fx.effect->recomputeCount(), before + 2);
}

TEST(Programs, EditsWriteThroughIntoTheCurrentProgram) {
    EffectHarness fx;
    fx.dispatch(effSetProgram, 0, 5);
    // Program 5 starts with 0.0 here and program 0 holds 0.5, so reading 0.25 after the round trip
    // can only come from the edit.
    fx.setParameter(0, 0.25f);
    fx.dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(fx.getParameter(0), 0.5f);
    fx.dispatch(effSetProgram, 0, 5);
    EXPECT_EQ(fx.getParameter(0), 0.25f);
}

TEST(Programs, OutOfRangeSelectionsAreIgnored) {
    EffectHarness fx;
    // Starts from program 4 rather than 0, so that falling back to the first program would be
    // noticed.
    fx.dispatch(effSetProgram, 0, 4);
    for (VstIntPtr bad : {VstIntPtr{11}, VstIntPtr{-1}, std::numeric_limits<VstIntPtr>::max()}) {
        fx.dispatch(effSetProgram, 0, bad);
        EXPECT_EQ(fx.dispatch(effGetProgram), 4);
    }
}

TEST(Programs, NamesAreNumberedOnlyWhenInit) {
    EffectHarness fx;
    fx.dispatch(effSetProgram, 0, 4);
    // A writable array, because the dispatcher takes a non-const pointer and a string literal
    // would not convert.
    char init[] = "Init";
    fx.dispatch(effSetProgramName, 0, 0, init);
    // The number is the program index plus one, 4 + 1 = 5, and is added on reading the current
    // name. The indexed query below returns the stored name without it.
    EXPECT_EQ(text(fx, effGetProgramName), "Init 5");
    char indexed[kVstMaxProgNameLen] = {};
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, 4, 0, indexed), 1);
    EXPECT_STREQ(indexed, "Init");
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, 10, 0, indexed), 1);
    EXPECT_STREQ(indexed, "Jazz");
    std::strcpy(indexed, "unchanged");
    // An index out of range is reported by the return value 0, and the buffer must keep its
    // earlier text.
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, 11, 0, indexed), 0);
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, -1, 0, indexed), 0);
    EXPECT_STREQ(indexed, "unchanged");
}

TEST(Programs, LongNamesAreCutToTheField) {
    EffectHarness fx;
    std::string longName(300, 'x');
    fx.dispatch(effSetProgramName, 0, 0, longName.data());
    char buffer[64];
    // The fill makes a stray write visible. The buffer has to stay longer than kVstMaxProgNameLen,
    // since the byte at that index is inspected.
    std::memset(buffer, '#', sizeof buffer);
    fx.dispatch(effGetProgramName, 0, 0, buffer);
    // One character of the field goes to the terminator, so a 300-character name keeps
    // kVstMaxProgNameLen - 1 characters.
    EXPECT_EQ(std::string(buffer), std::string(kVstMaxProgNameLen - 1, 'x'));
    EXPECT_EQ(buffer[kVstMaxProgNameLen], '#');  // nothing written past the field's size
}

TEST(Identity, AnswersOfTheHostedEffect) {
    EffectHarness fx;
    EXPECT_EQ(text(fx, effGetEffectName), "RT5K");
    EXPECT_EQ(text(fx, effGetVendorString), "TORVEL Soft");
    EXPECT_EQ(text(fx, effGetProductString), "TORVEL Soft RT5K");
    EXPECT_EQ(fx.dispatch(effGetVendorVersion), 1000);
    EXPECT_EQ(fx.dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(fx.dispatch(effGetVstVersion), 2300);
    char question[] = "receiveVstEvents";
    EXPECT_EQ(fx.dispatch(effCanDo, 0, 0, question), 0);
    EXPECT_EQ(fx.dispatch(effGetEffectName, 0, 0, nullptr), 0);  // null buffers are refused

    // The base class answers differently from the effect in the harness, so it is built directly
    // and asked through its methods instead of the dispatcher. Both sets of answers must survive a
    // change to either class.
    EnhancerEffect base(nullptr);
    char name[64];
    EXPECT_TRUE(base.getEffectName(name));
    EXPECT_STREQ(name, "Q-Lumen - Lumen Enricher ");
    EXPECT_TRUE(base.getProductString(name));
    EXPECT_STREQ(name, "TORVEL Soft Q-Lumen");
    EXPECT_EQ(base.getVendorVersion(), 101);
}

TEST(Parameters, AllFourCanBeAutomated) {
    EffectHarness fx;
    for (VstInt32 index = 0; index < 4; ++index)
        EXPECT_EQ(fx.dispatch(effCanBeAutomated, index), 1) << index;
    // Indexes outside the four parameters must answer 0 rather than read past the set.
    for (VstInt32 index : {4, -1, 1000})
        EXPECT_EQ(fx.dispatch(effCanBeAutomated, index), 0) << index;
}

TEST(Identity, NoEditorYet) {
    EffectHarness fx;
    // The flag and the two editor opcodes have to agree: a host that ignores the flag still gets 0
    // from both.
    EXPECT_EQ(fx.record->flags & effFlagsHasEditor, 0);
    ERect* rect = nullptr;
    EXPECT_EQ(fx.dispatch(effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(fx.dispatch(effEditOpen), 0);
}

}  // namespace
}  // namespace qlumen
