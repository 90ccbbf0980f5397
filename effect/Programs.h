// The program record and the eleven built-in programs.
#pragma once

#include <array>

#include "vst2/aeffect.h"

namespace qlumen {

constexpr int kProgramCount = 11;
constexpr int kProgramSlots = 43;

// Where each parameter lives in a program record.
constexpr int kSlotMusicVoice = 0;
constexpr int kSlotWidth = 2;
constexpr int kSlotEq = 27;
constexpr int kSlotBoost = 38;

struct EnhancerProgram {
    std::array<float, kProgramSlots> slots;
    char name[kVstMaxProgNameLen];

    // An "Init" record: the defaults of every slot.
    EnhancerProgram();
    void setName(const char* text);  // cut to 23 characters
};

struct BuiltInProgram {
    const char* name;
    float width;       // slot 2
    float eqAmount;    // slot 27
    float boost;       // slot 38
    float musicVoice;  // slot 0
};

extern const std::array<BuiltInProgram, kProgramCount> kBuiltInPrograms;

// The eleven records as construction leaves them.
std::array<EnhancerProgram, kProgramCount> makeBuiltInPrograms();

}  // namespace qlumen
