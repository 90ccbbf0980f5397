// Processing allocates nothing, and failed allocations leave a working
// effect behind. Counts every allocation of this test program.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

#include "EffectHarness.h"
#include "tests/support/CountingAllocator.h"

namespace qlumen {
namespace {

using testing::EffectHarness;

TEST(Allocation, NoneWhileProcessingAnyProgramOrBlockLength) {
    EffectHarness fx(44100, 4096);
    std::vector<float> left, right;
    testing::makeProgrammeSignal(left, right, 20000, 44100);
    for (int program = 0; program < 11; ++program) {
        fx.dispatch(effSetProgram, 0, program);
        for (VstInt32 block : {4096, 64, 512, 1, 4000, 4096}) {
            std::vector<float> l = left, r = right;  // allocated before counting
            const long before = testing::allocationCount();
            fx.process(l, r, block);  // includes effSetBlockSize within capacity
            EXPECT_EQ(testing::allocationCount(), before) << "program " << program << " block " << block;
        }
    }
}

TEST(Allocation, FailuresLeaveAWorkingEffect) {
    EffectHarness fx(44100, 512);
    std::vector<float> left, right;
    testing::makeProgrammeSignal(left, right, 4096, 44100);

    // A larger block than the buffers hold cannot be allocated: the effect
    // keeps its buffers and processes in pieces.
    {
        const testing::FailingAllocations failing;
        fx.dispatch(effSetBlockSize, 0, 8192);
    }
    EXPECT_EQ(fx.effect->processingSizes().workCapacity, 512);
    std::vector<float> l = left, r = right;
    float* io[2] = {l.data(), r.data()};
    fx.record->processReplacing(fx.record, io, io, 4096);
    for (float v : l)
        ASSERT_TRUE(std::isfinite(v));

    // A new rate whose delay lines cannot be allocated: silence, no crash,
    // and the next successful rate change restores processing.
    {
        const testing::FailingAllocations failing;
        fx.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    }
    fx.dispatch(effMainsChanged, 0, 1);
    l = left, r = right;
    fx.record->processReplacing(fx.record, io, io, 4096);
    for (float v : l)
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(fx.record->initialDelay, 0);
    fx.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    fx.dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(fx.record->initialDelay, 478);
    l = left, r = right;
    fx.record->processReplacing(fx.record, io, io, 4096);
    double energy = 0;
    for (float v : l)
        energy += double(v) * v;
    EXPECT_GT(energy, 1.0);
}

TEST(Allocation, CreatingTheEffectCanFailCleanly) {
    RT5KEffect* effect = nullptr;
    {
        const testing::FailingAllocations failing;
        effect = new (std::nothrow) RT5KEffect(nullptr);
    }
    EXPECT_EQ(effect, nullptr);
}

}  // namespace
}  // namespace qlumen
