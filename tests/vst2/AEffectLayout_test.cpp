// The records a host reads by offset: the effect's AEffect and the editor's
// ERect must sit where every VST 2 host of the same bitness expects them,
// on 32- and on 64-bit targets (natural alignment, no packing pragmas).
#include <gtest/gtest.h>

#include <cstddef>

#include "vst2/aeffect.h"

namespace {

// One row of the table: the offset this build gives a field, beside the offsets expected with
// 4-byte and with 8-byte pointers.
struct FieldOffset {
    const char* name;
    std::size_t actual;
    std::size_t on32Bit;
    std::size_t on64Bit;
};

TEST(AEffectLayout, FieldsSitWhereHostsOfThisBitnessReadThem) {
    // On 64-bit targets pointers align to 8: dispatcher follows the 4-byte magic at 8 and not 4,
    // and resvd1 moves from 60, where flags ends, to 64. The size rounds up as well: 128 + 60 =
    // 188 becomes 192, where 32-bit targets have 84 + 60 = 144.
    const FieldOffset fields[] = {
        {"magic", offsetof(AEffect, magic), 0, 0},
        {"dispatcher", offsetof(AEffect, dispatcher), 4, 8},
        {"process", offsetof(AEffect, process), 8, 16},
        {"setParameter", offsetof(AEffect, setParameter), 12, 24},
        {"getParameter", offsetof(AEffect, getParameter), 16, 32},
        {"numPrograms", offsetof(AEffect, numPrograms), 20, 40},
        {"numParams", offsetof(AEffect, numParams), 24, 44},
        {"numInputs", offsetof(AEffect, numInputs), 28, 48},
        {"numOutputs", offsetof(AEffect, numOutputs), 32, 52},
        {"flags", offsetof(AEffect, flags), 36, 56},
        {"resvd1", offsetof(AEffect, resvd1), 40, 64},
        {"resvd2", offsetof(AEffect, resvd2), 44, 72},
        {"initialDelay", offsetof(AEffect, initialDelay), 48, 80},
        {"realQualities", offsetof(AEffect, realQualities), 52, 84},
        {"offQualities", offsetof(AEffect, offQualities), 56, 88},
        {"ioRatio", offsetof(AEffect, ioRatio), 60, 92},
        {"object", offsetof(AEffect, object), 64, 96},
        {"user", offsetof(AEffect, user), 68, 104},
        {"uniqueID", offsetof(AEffect, uniqueID), 72, 112},
        {"version", offsetof(AEffect, version), 76, 116},
        {"processReplacing", offsetof(AEffect, processReplacing), 80, 120},
        {"future", offsetof(AEffect, future), 84, 128},
        {"(size)", sizeof(AEffect), 144, 192},
    };
    static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
    // The pointer size picks the column. EXPECT rather than ASSERT lets one run name every field
    // that is out of place.
    for (const auto& field : fields)
        EXPECT_EQ(field.actual, sizeof(void*) == 4 ? field.on32Bit : field.on64Bit) << field.name;
}

// Offsets 0, 2, 4, 6 and a size of 8 leave room for two-byte fields without gaps. The order is
// top, left, bottom, right, unlike a Win32 RECT, which begins with left.
TEST(AEffectLayout, EditorRectangleIsFourShorts) {
    EXPECT_EQ(sizeof(ERect), 8u);
    EXPECT_EQ(offsetof(ERect, top), 0u);
    EXPECT_EQ(offsetof(ERect, left), 2u);
    EXPECT_EQ(offsetof(ERect, bottom), 4u);
    EXPECT_EQ(offsetof(ERect, right), 6u);
}

}  // namespace
