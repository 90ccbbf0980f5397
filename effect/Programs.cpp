/*
 * Builds the program records. Each starts from the constructor's defaults, and makeBuiltInPrograms
 * then overwrites the name and four slots from the table.
 */
#include "effect/Programs.h"

#include <cstring>

namespace qlumen {

EnhancerProgram::EnhancerProgram() {
    // The fill comes first; the assignments after it are the exceptions. Slots 2, 27 and 38 keep
    // 0.5.
    slots.fill(0.5f);
    slots[0] = 1.0f;
    slots[1] = 1.0f;
    for (int i = 21; i <= 26; ++i)
        slots[i] = 1.0f;
    slots[28] = 1.0f;
    slots[34] = 0.0f;
    slots[35] = 0.0f;
    slots[41] = 0.0f;
    slots[42] = 0.0f;
    // Slots 39 and 40 are reserved without a defined value; nothing reads
    // them, and they keep the 0.5 fill.
    setName("Init");
}

void EnhancerProgram::setName(const char* text) {
    std::size_t length = 0;
    // Testing the bound before reading leaves room for the terminator and stops reading an
    // overlong text at the cut. text must not be null.
    while (length + 1 < sizeof name && text[length] != 0)
        ++length;
    std::memcpy(name, text, length);
    // Clears the whole tail, so no bytes of a longer earlier name remain.
    std::memset(name + length, 0, sizeof name - length);
}

// Columns follow BuiltInProgram's field order, not slot order: slot 0 comes last.
const std::array<BuiltInProgram, kProgramCount> kBuiltInPrograms = {{
    {"Default", 0.5f, 0.5f, 0.5f, 0.5f},
    {"Panorama", 1.0f, 0.7f, 1.0f, 1.0f},
    {"Subwoofer", 0.5f, 1.0f, 1.0f, 1.0f},
    {"Soft", 0.5f, 0.3f, 0.8f, 0.5f},
    {"Cinema", 1.0f, 0.8f, 0.9f, 0.0f},
    {"TV News", 0.0f, 1.0f, 1.0f, 0.0f},
    {"Boost the speaker", 0.5f, 0.5f, 1.0f, 0.0f},
    {"Rock", 1.0f, 0.75f, 1.0f, 1.0f},
    {"Classical", 0.6f, 0.5f, 0.8f, 1.0f},
    {"Techno", 0.75f, 1.0f, 1.0f, 1.0f},
    {"Jazz", 1.0f, 0.6f, 0.7f, 1.0f},
}};

std::array<EnhancerProgram, kProgramCount> makeBuiltInPrograms() {
    std::array<EnhancerProgram, kProgramCount> programs;
    for (int i = 0; i < kProgramCount; ++i) {
        const BuiltInProgram& builtIn = kBuiltInPrograms[i];
        EnhancerProgram& program = programs[i];
        program.setName(builtIn.name);
        // Slots not set here keep their defaults, such as 1.0 in slot 1.
        program.slots[kSlotWidth] = builtIn.width;
        program.slots[kSlotEq] = builtIn.eqAmount;
        program.slots[kSlotBoost] = builtIn.boost;
        program.slots[kSlotMusicVoice] = builtIn.musicVoice;
    }
    return programs;
}

}  // namespace qlumen
