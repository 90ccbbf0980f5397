// Whatever a host feeds the effect: non-finite samples count as silence, and
// finite samples of any size keep every state finite so the chain recovers
// by itself.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "EffectHarness.h"

namespace qlumen {
namespace {

using testing::EffectHarness;

// A low rate keeps the long recoveries cheap; every time constant is in
// milliseconds, so the chain behaves the same in seconds.
constexpr float kRateHz = 8000.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

enum Channels { kLeft = 1, kRight = 2, kBoth = 3 };

struct Injection {
    float value;
    Channels channels;
    std::size_t frame;  // where the first bad sample goes
    std::size_t run;    // how many frames in a row
};

void inject(std::vector<float>& left, std::vector<float>& right, const Injection& bad, float value) {
    for (std::size_t i = bad.frame; i < bad.frame + bad.run; ++i) {
        if ((bad.channels & kLeft) != 0) left[i] = value;
        if ((bad.channels & kRight) != 0) right[i] = value;
    }
}

struct Rendered {
    std::vector<float> left, right;
};

Rendered render(int program, const Injection& bad, float value, VstInt32 block, std::size_t frames) {
    Rendered out;
    testing::makeProgrammeSignal(out.left, out.right, frames, kRateHz);
    inject(out.left, out.right, bad, value);
    EffectHarness fx(kRateHz, block);
    fx.dispatch(effSetProgram, 0, program);
    fx.process(out.left, out.right, block);
    return out;
}

// "Default" and "Rock" run in Music mode, "Cinema" in Voice mode with its gate.
constexpr int kPrograms[] = {0, 4, 7};

TEST(InputRange, NonFiniteSamplesCountAsSilence) {
    const std::size_t frames = static_cast<std::size_t>(kRateHz * 2);
    const float signallingNaN = std::numeric_limits<float>::signaling_NaN();
    const Injection cases[] = {
        {kNaN, kBoth, 8000, 1},   {kNaN, kLeft, 3000, 1},   {-kNaN, kRight, 5001, 1},       {kInf, kLeft, 2000, 1},
        {-kInf, kRight, 2000, 1}, {kInf, kBoth, 9000, 700}, {signallingNaN, kBoth, 511, 3}, {kNaN, kBoth, 0, 2048},
    };
    for (int program : kPrograms) {
        for (const Injection& bad : cases) {
            // The same signal with zeros where the bad samples were gives the
            // same output, bit for bit, before, at and after them.
            const Rendered withBad = render(program, bad, bad.value, 512, frames);
            const Rendered withSilence = render(program, bad, 0.0f, 512, frames);
            std::size_t differing = 0;
            for (std::size_t i = 0; i < frames; ++i)
                differing += (withBad.left[i] != withSilence.left[i]) + (withBad.right[i] != withSilence.right[i]);
            EXPECT_EQ(differing, 0u) << "program " << program << " value " << bad.value << " at " << bad.frame;
        }
    }
}

// One huge sample, a single channel or a burst whose sign flips every frame.
Rendered renderHuge(int program, const Injection& bad, std::size_t frames) {
    Rendered out;
    testing::makeProgrammeSignal(out.left, out.right, frames, kRateHz);
    inject(out.left, out.right, bad, bad.value);
    for (std::size_t i = bad.frame + 1; i < bad.frame + bad.run; i += 2)
        inject(out.left, out.right, {0.0f, bad.channels, i, 1}, -bad.value);
    EffectHarness fx(kRateHz, 512);
    fx.dispatch(effSetProgram, 0, program);
    fx.process(out.left, out.right, 512);
    return out;
}

TEST(InputRange, HugeFiniteSamplesKeepEveryStageFinite) {
    // Full width, +20 dB boost (Rock) and the slow attack of Voice (Cinema)
    // give the largest intermediate values. A state that overflowed would show
    // as inf or NaN at the output from then on.
    const Injection cases[] = {{1e30f, kBoth, 800, 1},    {FLT_MAX, kLeft, 800, 1},   {-FLT_MAX, kRight, 800, 1},
                               {FLT_MAX, kBoth, 800, 64}, {-FLT_MAX, kBoth, 800, 64}, {1e20f, kLeft, 800, 4000}};
    for (const Injection& bad : cases) {
        for (int program : kPrograms) {
            const Rendered huge = renderHuge(program, bad, static_cast<std::size_t>(kRateHz * 2));
            float loudest = 0.0f;
            bool finite = true;
            for (std::size_t i = 0; i < huge.left.size(); ++i) {
                finite = finite && std::isfinite(huge.left[i]) && std::isfinite(huge.right[i]);
                loudest = std::max({loudest, std::fabs(huge.left[i]), std::fabs(huge.right[i])});
            }
            EXPECT_TRUE(finite) << "program " << program << " value " << bad.value;
            // The limiter still bounds the output; its knee overshoots slightly.
            EXPECT_LT(loudest, 1.1f) << "program " << program << " value " << bad.value;
        }
    }
}

TEST(InputRange, AfterHugeSamplesTheChainRecoversByItself) {
    // The limiter's release sets the pace: each release time takes about
    // 19 dB (2.2 nepers) off its envelope, so an excess of E decibels needs
    // about E / 19 release times to come back. A negative sample on the
    // right alone slips past the compressor's signed detector and reaches the
    // limiter at full size, the slowest case.
    const struct {
        int program;
        Injection bad;
        double seconds;
    } cases[] = {
        {4, {FLT_MAX, kBoth, 800, 64}, 12}, {7, {1e30f, kBoth, 800, 1}, 30}, {0, {-FLT_MAX, kRight, 800, 1}, 80}};
    for (const auto& c : cases) {
        const std::size_t frames = static_cast<std::size_t>(kRateHz * c.seconds);
        const Rendered huge = renderHuge(c.program, c.bad, frames);
        const Rendered clean = render(c.program, c.bad, 0.0f, 512, frames);
        // The last second sounds as if the samples had never come.
        double worst = 0.0;
        for (std::size_t i = frames - static_cast<std::size_t>(kRateHz); i < frames; ++i)
            worst = std::max({worst, std::fabs(static_cast<double>(huge.left[i]) - clean.left[i]),
                              std::fabs(static_cast<double>(huge.right[i]) - clean.right[i])});
        EXPECT_LT(worst, 1e-4) << "program " << c.program << " value " << c.bad.value;
    }
}

}  // namespace
}  // namespace qlumen
