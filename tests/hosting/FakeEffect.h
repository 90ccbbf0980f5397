// A stand-in effect record for the hosting layer's tests: logs every
// dispatcher call and block, copies its inputs to its outputs, and reports a
// latency of the test's choosing. FakeEffect::factory hands out the fake named by `next`.
#pragma once

#include <cstdint>
#include <vector>

#include "vst2/aeffect.h"

namespace qlumen::test {

// Holds only the dispatcher arguments the tests compare; the index and the pointer are not logged.
// Equality is member by member, so opt must match exactly.
struct DispatchCall {
    VstInt32 opcode;
    VstIntPtr value;
    float opt;
    friend bool operator==(const DispatchCall&, const DispatchCall&) = default;
};

// The record's object field points back to the fake, so a fake has to stay where it was built: a
// copied one would still lead to the original.
class FakeEffect {
public:
    explicit FakeEffect(VstInt32 latencyFrames = 0) {
        record.magic = kEffectMagic;
        record.dispatcher = &FakeEffect::dispatch;
        record.processReplacing = &FakeEffect::process;
        record.getParameter = &FakeEffect::getParameter;
        record.setParameter = &FakeEffect::setParameter;
        record.numParams = 4;
        record.numInputs = 2;
        record.numOutputs = 2;
        record.initialDelay = latencyFrames;
        record.object = this;
    }

    // Returning null while next is null lets a test play an effect that fails to load.
    static AEffect* factory(audioMasterCallback callback) noexcept {
        if (next == nullptr) return nullptr;
        next->hostCallback = callback;
        return &next->record;
    }
    // Not owned. Whoever sets it must reset it before the fake goes away.
    static inline FakeEffect* next = nullptr;

    AEffect record{};
    audioMasterCallback hostCallback = nullptr;
    std::vector<DispatchCall> calls;
    std::vector<VstInt32> processedFrames;
    float parameters[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    std::vector<VstInt32> parameterCalls;  // indexes, in the order set
    bool closed = false;

private:
    // The callbacks are static and get only the record, so this is how they reach their fake.
    static FakeEffect& of(AEffect* effect) { return *static_cast<FakeEffect*>(effect->object); }
    static VstIntPtr VSTCALLBACK dispatch(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr value, void*,
                                          float opt) {
        FakeEffect& fake = of(effect);
        fake.calls.push_back({opcode, value, opt});
        if (opcode == effClose) fake.closed = true;
        // Every opcode is logged and answered with 0, so no reply steers the host.
        return 0;
    }
    static void VSTCALLBACK process(AEffect* effect, float** inputs, float** outputs, VstInt32 frames) {
        of(effect).processedFrames.push_back(frames);
        // The copy is immediate: the latency is only reported, and no sample is held back.
        for (VstInt32 i = 0; i < frames; ++i) {
            outputs[0][i] = inputs[0][i];
            outputs[1][i] = inputs[1][i];
        }
    }
    // Valid for indexes 0 to 3, the range numParams announces.
    static float VSTCALLBACK getParameter(AEffect* effect, VstInt32 index) { return of(effect).parameters[index]; }
    static void VSTCALLBACK setParameter(AEffect* effect, VstInt32 index, float value) {
        // The value is stored as given, without clamping.
        of(effect).parameterCalls.push_back(index);
        of(effect).parameters[index] = value;
    }
};

}  // namespace qlumen::test
