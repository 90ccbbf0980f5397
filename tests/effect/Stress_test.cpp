// Control threads against the streaming thread: the coefficient hand-off
// never tears a set, and the streaming side's own calls (sample rate, block
// size, resume) never overwrite a parameter or a program. Run under
// ThreadSanitizer by the native-tsan preset.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "EffectHarness.h"
#include "effect/CoefficientExchange.h"

namespace qlumen {
namespace {

using testing::EffectHarness;

// Runs `streaming` on its own thread over and over while `control` runs once
// on this one; the streaming loop starts first so the two really overlap.
template <class Streaming, class Control>
void alongside(Streaming streaming, Control control) {
    std::atomic<bool> started{false}, done{false};
    std::thread thread([&] {
        do {
            streaming();
            started.store(true);
        } while (!done.load());
    });
    while (!started.load())
        std::this_thread::yield();
    control();
    done.store(true);
    thread.join();
}

TEST(Exchange, EveryValueTakenIsOneWholePublishedValue) {
    // Each published value has every field set from one counter; a reader that
    // ever saw fields of two values, or an older value after a newer one, has
    // seen a torn or reordered hand-off.
    using Payload = std::array<std::uint64_t, 64>;
    CoefficientExchange<Payload> exchange(Payload{});
    // The writer goes on until the reader has taken enough different values,
    // so the two really overlap however the threads are scheduled.
    constexpr std::uint64_t kMinimumValues = 100000, kMinimumTaken = 2000;
    std::atomic<std::uint64_t> taken{0}, lastPublished{0};
    std::atomic<bool> finished{false};
    std::thread writer([&] {
        std::uint64_t value = 0;
        while (value < kMinimumValues || taken.load(std::memory_order_relaxed) < kMinimumTaken) {
            exchange.writeSlot().fill(++value);
            exchange.publish();
        }
        lastPublished.store(value);
        finished.store(true);
    });
    std::uint64_t last = 0, torn = 0, backwards = 0;
    for (bool writerDone = false; !writerDone;) {
        writerDone = finished.load();  // then one more take, which must see the last value
        const Payload& value = exchange.acquire();
        for (std::uint64_t field : value)
            torn += field != value[0];
        backwards += value[0] < last;
        if (value[0] != last) taken.fetch_add(1, std::memory_order_relaxed);
        last = value[0];
    }
    writer.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(last, lastPublished.load());
}

TEST(Stress, ControlChangesDuringProcessingStayClean) {
    EffectHarness fx(44100, 512);
    std::atomic<bool> done{false};
    std::atomic<long> changes{0};

    std::thread control([&] {
        unsigned step = 0;
        while (!done.load()) {
            ++step;
            if (step % 7 == 0) {
                fx.dispatch(effSetProgram, 0, step % 11);
            } else {
                fx.setParameter(static_cast<VstInt32>(step % 5), static_cast<float>((step * 37) % 101) / 100.0f);
            }
            char name[kVstMaxProgNameLen];
            fx.dispatch(effGetProgramName, 0, 0, name);
            fx.getParameter(static_cast<VstInt32>(step % 4));
            changes.fetch_add(1);
        }
    });

    std::vector<float> source, sourceRight;
    testing::makeProgrammeSignal(source, sourceRight, 44100, 44100);
    float worst = 0.0f;
    for (int round = 0; round < 40; ++round) {
        std::vector<float> left = source, right = sourceRight;
        fx.process(left, right, round % 3 == 0 ? 512 : 300);
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "round " << round;
            worst = std::max({worst, std::fabs(left[i]), std::fabs(right[i])});
        }
        if (round % 10 == 9) {
            // The streaming side's own calls in the middle of the traffic.
            fx.dispatch(effMainsChanged, 0, 0);
            fx.dispatch(effSetSampleRate, 0, 0, nullptr, round % 20 == 9 ? 48000.0f : 44100.0f);
            fx.dispatch(effMainsChanged, 0, 1);
        }
    }
    done = true;
    control.join();
    EXPECT_GT(changes.load(), 100);
    // The limiter bounds the output; its knee may overshoot the ceiling slightly.
    EXPECT_LT(worst, 1.1f);
}

// The streaming thread's side of a stream whose rate keeps changing, as the
// plug-in object does it when the player renegotiates the format.
class RateChanger {
public:
    explicit RateChanger(EffectHarness& fx) : fx_(fx) {}
    void operator()() {
        fx_.dispatch(effMainsChanged, 0, 0);
        fx_.dispatch(effSetSampleRate, 0, 0, nullptr, (++changes_ & 1) != 0 ? 48000.0f : 44100.0f);
        fx_.dispatch(effMainsChanged, 0, 1);
        float* io[2] = {left_, right_};
        fx_.record->processReplacing(fx_.record, io, io, 32);
    }

private:
    EffectHarness& fx_;
    unsigned changes_ = 0;
    float left_[32] = {}, right_[32] = {};
};

TEST(Races, RateChangesLoseNoParameterUpdate) {
    EffectHarness fx(44100, 32);
    constexpr int kUpdates = 4000;
    int lost = 0;
    alongside(RateChanger(fx), [&] {
        for (int k = 1; k <= kUpdates; ++k) {
            // Only this thread sets parameters, so it must read back what it set.
            const float value = static_cast<float>(k) / kUpdates;
            fx.setParameter(kParamEq, value);
            lost += fx.getParameter(kParamEq) != value;
        }
    });
    EXPECT_EQ(lost, 0) << "of " << kUpdates << " updates";
    EXPECT_EQ(fx.getParameter(kParamEq), 1.0f);
    EXPECT_EQ(fx.effect->coefficients().bands.eqDepth, 1.0);
    fx.dispatch(effSetProgram, 0, 1);
    fx.dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(fx.getParameter(kParamEq), 1.0f);  // and the program kept it
}

TEST(Races, RateChangesNeverWriteAProgram) {
    EffectHarness fx(44100, 32);
    alongside(RateChanger(fx), [&] {
        for (int k = 0; k < 1500; ++k)
            fx.dispatch(effSetProgram, 0, k % 2 == 0 ? 4 : 9);
    });
    // Nothing edited a program, so every one still holds its built-in values.
    for (VstInt32 program = 0; program < kProgramCount; ++program) {
        fx.dispatch(effSetProgram, 0, program);
        const BuiltInProgram& built = kBuiltInPrograms[program];
        const float expected[kNumParams] = {built.width, built.eqAmount, built.boost, built.musicVoice};
        for (VstInt32 index = 0; index < kNumParams; ++index)
            EXPECT_EQ(fx.getParameter(index), expected[index]) << built.name << " parameter " << index;
    }
}

TEST(Races, ProgramChangesFromTwoThreadsKeepProgramsApart) {
    // The page and the editor may both switch programs; each change is one
    // operation, so neither can write its program's values into the other's.
    EffectHarness fx(44100, 32);
    std::atomic<bool> go{false};
    auto switcher = [&](VstInt32 first, VstInt32 second) {
        while (!go.load())
            std::this_thread::yield();
        for (int k = 0; k < 1500; ++k)
            fx.dispatch(effSetProgram, 0, k % 2 == 0 ? first : second);
    };
    std::thread page(switcher, 4, 9), editor(switcher, 9, 4);
    go.store(true);
    page.join();
    editor.join();
    for (VstInt32 program : {4, 9}) {
        fx.dispatch(effSetProgram, 0, program);
        const BuiltInProgram& built = kBuiltInPrograms[program];
        const float expected[kNumParams] = {built.width, built.eqAmount, built.boost, built.musicVoice};
        for (VstInt32 index = 0; index < kNumParams; ++index)
            EXPECT_EQ(fx.getParameter(index), expected[index]) << built.name << " parameter " << index;
    }
}

TEST(Races, BlocksSeeOnlyWholeProgramChanges) {
    EffectHarness fx(44100, 16);
    fx.dispatch(effSetProgram, 0, 4);
    // A few quantities of each stage's record.
    struct Summary {
        double width;
        std::int16_t musicMode;
        double eqDepth, boostGain, compRmsIn;
        bool operator==(const Summary&) const = default;
    };
    auto summarise = [](const CoefficientSet& set) {
        return Summary{set.width.sideGain, set.compressor.musicMode, set.bands.eqDepth, set.limiter.boostGain,
                       set.compressor.compRmsIn};
    };
    auto expectedFor = [&](int program) {
        const BuiltInProgram& built = kBuiltInPrograms[program];
        return summarise(designCoefficients({built.width, built.eqAmount, built.boost, built.musicVoice}, 44100.0));
    };
    const Summary cinema = expectedFor(4), techno = expectedFor(9);
    ASSERT_NE(cinema, techno);

    long blocks = 0, mixed = 0;
    float left[16] = {}, right[16] = {};
    alongside(
        [&] {
            float* io[2] = {left, right};
            fx.record->processReplacing(fx.record, io, io, 16);
            const Summary seen = summarise(fx.effect->blockCoefficients());
            mixed += seen != cinema && seen != techno;
            ++blocks;
        },
        [&] {
            for (int k = 0; k < 3000; ++k)
                fx.dispatch(effSetProgram, 0, k % 2 == 0 ? 9 : 4);
        });
    EXPECT_EQ(mixed, 0) << "of " << blocks << " blocks";
}

}  // namespace
}  // namespace qlumen
