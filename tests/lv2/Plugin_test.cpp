// The plug-in instance as hosts drive it: any buffer length, in place,
// control changes between runs, bypass, activation, sample rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Lv2TestSupport.h"
#include "effect/EnhancerEffect.h"

namespace qlumen::lv2test {
namespace {

using lv2::kPortBoost;
using lv2::kPortEnabled;
using lv2::kPortEq;
using lv2::kPortMode;
using lv2::kPortWidth;

// The effect's latency at this rate is 440 frames, the number the tests below write out.
constexpr int kRate = 44100;

struct Output {
    std::vector<float> left, right;
};

// Starts from empty outputs, since process() appends, but goes on with the instance's state: two
// renders on one instance are two stretches of a single stream.
Output render(Instance& instance, const std::vector<float>& left, const std::vector<float>& right,
              std::uint32_t runFrames, bool inPlace = false) {
    Output out;
    instance.process(left, right, runFrames, out.left, out.right, inPlace);
    return out;
}

// Tries both ends of the accepted range, 1000 and 1310000 Hz, and the values one step outside
// them, then zero, a negative rate, NaN and infinity, none of which may yield an instance.
TEST(PluginRates, EveryRateTheEffectTakesAndNoOther) {
    struct Case {
        double rateHz;
        bool taken;
    };
    for (const Case c :
         {Case{1000.0, true}, Case{22050.0, true}, Case{44100.0, true}, Case{48000.0, true}, Case{96000.0, true},
          Case{192000.0, true}, Case{1310000.0, true}, Case{999.0, false}, Case{1310001.0, false}, Case{0.0, false},
          Case{-48000.0, false}, Case{std::numeric_limits<double>::quiet_NaN(), false},
          Case{std::numeric_limits<double>::infinity(), false}}) {
        Instance instance(c.rateHz, 64);
        EXPECT_EQ(instance.plugin() != nullptr, c.taken) << c.rateHz;
        if (instance.plugin() == nullptr) continue;
        // A run of no frames must still write the latency port, so a host can learn the latency
        // before it sends audio.
        instance.run(0);
        EXPECT_GT(instance.latencyPort(), 0.0f) << c.rateHz;
        EXPECT_EQ(instance.latencyPort(), static_cast<float>(instance.plugin()->effect()->initialDelay)) << c.rateHz;
    }
}

TEST(PluginRates, LatencyIsTheEffectsAtThatRate) {
    // The same two pairs that the lv2apply test uses to find where the signal starts.
    for (const auto& [rate, frames] : {std::pair{44100, 440}, std::pair{48000, 478}}) {
        Instance instance(rate, 64);
        ASSERT_NE(instance.plugin(), nullptr);
        instance.run(64);
        EXPECT_EQ(instance.latencyPort(), static_cast<float>(frames)) << rate;
    }
}

// Whatever the host's buffer length (beyond the chunk the instance
// allocated, in place or not), the output is the same stream.
TEST(PluginBuffers, OutputDoesNotDependOnTheHostsBufferLength) {
    std::vector<float> left, right;
    programmeSignal(kRate, 30000, left, right);
    // The capacity covers the whole signal, so process() never shortens a run below the length a
    // case asks for. The boost is set before the first run and thus applies from frame 0 without a
    // glide, in the reference and in each case.
    Instance reference(kRate, 30000);
    reference.control(kPortBoost) = 6.0f;
    const Output expected = render(reference, left, right, 30000);

    struct Case {
        std::uint32_t runFrames;
        bool inPlace;
    };
    // Lengths that do not divide 30000 also test a short last run: 17 leaves 12 frames, 4097
    // leaves 1321.
    for (const Case c : {Case{1, false}, Case{17, false}, Case{64, true}, Case{4096, false}, Case{4097, true},
                         Case{10000, false}, Case{30000, true}}) {
        Instance instance(kRate, 30000);
        instance.control(kPortBoost) = 6.0f;
        const Output got = render(instance, left, right, c.runFrames, c.inPlace);
        // Compared for exact equality: where a run is cut may not change even the rounding of a
        // sample.
        EXPECT_EQ(got.left, expected.left) << c.runFrames << (c.inPlace ? " in place" : "");
        EXPECT_EQ(got.right, expected.right) << c.runFrames << (c.inPlace ? " in place" : "");
    }
}

// Activation starts the stream over, as LV2 asks: after loud input, a
// deactivation and an activation, the output is a fresh instance's from
// the first frame (resuming the effect alone would not do: its width stage
// keeps its allpass memories across a resume, a step of up to 1.0 here).
TEST(PluginBuffers, ActivatingAgainStartsTheStreamOver) {
    std::vector<float> left, right;
    programmeSignal(kRate, 20000, left, right);
    Instance fresh(kRate, 512);
    const Output expected = render(fresh, left, right, 512);

    // Once with the effect on, compared with a fresh instance, and once bypassed, where the
    // delayed input must be there from the start.
    for (const float enabled : {1.0f, 0.0f}) {
        Instance used(kRate, 512);
        used.control(kPortBoost) = 20.0f;
        std::vector<float> loud(20000, 0.9f);
        render(used, loud, loud, 512);
        // Set before the restart, so the first run after activation has to take 0 dB at once.
        // Normalised that is (0 + 20) / 40 = 0.5; a glide from 20 dB would still be on its way
        // down from 1.0.
        used.control(kPortBoost) = 0.0f;
        used.control(kPortEnabled) = enabled;
        used.plugin()->deactivate();
        used.plugin()->activate();
        const Output again = render(used, left, right, 512);
        EXPECT_EQ(used.effectParameter(kParamBoost), 0.5f) << "no glide from the old value";
        if (enabled == 0.0f) {
            // These frames show that the delay was emptied: anything kept from the loud input
            // would come out here as 0.9 instead of silence.
            for (std::size_t i = 0; i < 440; ++i)
                ASSERT_EQ(again.left[i], 0.0f) << i;
            for (std::size_t i = 440; i < left.size(); ++i)
                ASSERT_EQ(again.left[i], left[i - 440]) << i;
        } else {
            EXPECT_EQ(again.left, expected.left);
            EXPECT_EQ(again.right, expected.right);
        }
    }
}

// Only the latency port is connected, neither audio nor the other controls. The run must cope with
// that and still report the latency; starting from -1 shows that the value was written by the
// plug-in.
TEST(PluginBuffers, UnconnectedAudioPortsAreLeftAlone) {
    auto plugin = lv2::EnhancerPlugin::create(kRate);
    ASSERT_NE(plugin, nullptr);
    float latency = -1.0f;
    plugin->connectPort(lv2::kPortLatency, &latency);
    plugin->connectPort(lv2::kPortCount, &latency);  // no such port: ignored
    plugin->activate();
    plugin->run(256);
    EXPECT_EQ(latency, 440.0f);
}

// The first run after activation takes the controls as they are; later
// changes glide. Each maps onto the effect's normalised value exactly as
// qlumen's options do.
TEST(PluginControls, FirstRunTakesTheValuesAtOnce) {
    Instance instance(kRate, 64);
    instance.control(kPortWidth) = 40.0f;
    instance.control(kPortEq) = -100.0f;
    instance.control(kPortBoost) = 20.0f;
    instance.control(kPortMode) = 0.0f;
    // A single frame is enough: the values must be in place by then, with no glide under way.
    instance.run(1);
    // Width runs from -100 to 100, so 40 becomes (40 + 100) / 200 = 0.7. On the same scale an eq
    // of -100 is 0, and a boost of 20, the top of its range, is 1.
    EXPECT_EQ(instance.effectParameter(kParamWidth), 0.7f);
    EXPECT_EQ(instance.effectParameter(kParamEq), 0.0f);
    EXPECT_EQ(instance.effectParameter(kParamBoost), 1.0f);
    EXPECT_EQ(instance.effectParameter(kParamMusicVoice), 0.0f);
    EXPECT_FALSE(instance.plugin()->glide().gliding());
}

TEST(PluginControls, OutOfRangeValuesAreClampedAndNaNIsIgnored) {
    Instance instance(kRate, 64);
    // Uses up the first run, which takes values at once, so the odd values below arrive as
    // ordinary changes.
    instance.run(64);
    instance.control(kPortBoost) = 1000.0f;
    instance.control(kPortWidth) = -1e9f;
    instance.control(kPortEq) = std::numeric_limits<float>::quiet_NaN();
    instance.control(kPortMode) = 7.0f;
    // 12800 frames, enough for any glide to end, so the checks can ask for the exact end values.
    for (int i = 0; i < 200; ++i)
        instance.run(64);
    EXPECT_EQ(instance.effectParameter(kParamBoost), 1.0f);
    EXPECT_EQ(instance.effectParameter(kParamWidth), 0.0f);
    // The NaN leaves eq at the 0.5 it had from its default.
    EXPECT_EQ(instance.effectParameter(kParamEq), 0.5f);
    EXPECT_EQ(instance.effectParameter(kParamMusicVoice), 1.0f);
}

// Coefficients are designed only when a control has changed since the
// last run, and then once per glide step.
TEST(PluginControls, DesignsOnlyWhenAParameterChanged) {
    // Each render below makes 64 runs of 64 frames, so a design made per run instead of per change
    // would show up at once in the count.
    std::vector<float> left, right;
    programmeSignal(kRate, 4096, left, right);
    Instance instance(kRate, 4096);
    instance.run(64);
    // The designs made by creation and the first run are the baseline; later checks look only at
    // what is added to it.
    const unsigned settled = instance.designCount();
    render(instance, left, right, 64);
    EXPECT_EQ(instance.designCount(), settled) << "no control changed";

    instance.control(kPortEnabled) = 0.0f;
    render(instance, left, right, 64);
    EXPECT_EQ(instance.designCount(), settled) << "bypass needs no design";

    instance.control(kPortMode) = 0.75f;  // still Music
    render(instance, left, right, 64);
    EXPECT_EQ(instance.designCount(), settled) << "a value that selects the same setting";

    instance.control(kPortBoost) = 10.0f;
    const unsigned steps = instance.plugin()->glide().stepCount();
    // Four renders are 16384 frames. The exact count afterwards also shows that the final step is
    // not designed twice.
    for (int i = 0; i < 4; ++i)
        render(instance, left, right, 64);  // longer than a glide
    EXPECT_EQ(instance.designCount(), settled + steps) << "one design per glide step";
    EXPECT_EQ(instance.effectParameter(kParamBoost), 0.75f);
    render(instance, left, right, 64);
    EXPECT_EQ(instance.designCount(), settled + steps) << "nothing after the glide";

    // A switch has no values in between, so it costs one design and not a glide's worth.
    instance.control(kPortMode) = 0.0f;
    instance.run(64);
    EXPECT_EQ(instance.designCount(), settled + steps + 1) << "Music/Voice switches at once";
}

// A boost change on a quiet tone (the limiter idle) is a pure gain: the
// output's ratio to the unchanged instance's shows the gain's path. It
// must glide in small steps, not jump.
TEST(PluginControls, BoostGlidesWithoutSteps) {
    // The three run lengths go from one frame to the full capacity, because the glide's steps must
    // be as small when a whole glide fits into one run as when it spans many.
    struct Case {
        std::uint32_t runFrames;
        float toDb;
    };
    for (const Case c : {Case{1, 12.0f}, Case{256, -15.0f}, Case{4096, 20.0f}}) {
        std::vector<float> tone;
        // Even with 20 dB of boost a peak of 0.005 only becomes 0.05, far from full scale.
        sineSignal(kRate, 24000, 500.0, 0.005, tone);
        Instance before(kRate, 4096), changed(kRate, 4096);
        const auto half = static_cast<std::ptrdiff_t>(tone.size() / 2);
        // The second half carries on the tone's phase, so the change falls in the middle of a
        // steady signal.
        const std::vector<float> first(tone.begin(), tone.begin() + half), second(tone.begin() + half, tone.end());
        const Output a1 = render(before, first, first, 4096), a2 = render(before, second, second, 4096);
        const Output b1 = render(changed, first, first, c.runFrames);
        changed.control(kPortBoost) = c.toDb;
        const Output b2 = render(changed, second, second, c.runFrames);
        // Up to the change both instances must agree exactly, although their run lengths differ.
        // Only then does the ratio below start at 0 dB and show nothing but the boost.
        ASSERT_EQ(b1.right, a1.right);

        // previousDb starts at the 0 dB from before the change, so a jump on the very first
        // measured frame counts as a step too.
        double largestStepDb = 0.0, previousDb = 0.0, lastDb = 0.0;
        for (std::size_t i = 0; i < a2.right.size(); ++i) {
            // Skipped frames leave previousDb alone, so the next step is measured across the gap
            // and a jump inside it is not lost. This also avoids dividing by zero.
            if (std::fabs(a2.right[i]) < 1e-3f) continue;  // near zero crossings the ratio is noise
            const double gainDb = 20.0 * std::log10(std::fabs(double(b2.right[i]) / a2.right[i]));
            largestStepDb = std::max(largestStepDb, std::fabs(gainDb - previousDb));
            previousDb = gainDb;
            lastDb = gainDb;
        }
        // 20 dB in 111 steps is 0.18 dB a step.
        EXPECT_NEAR(lastDb, c.toDb, 0.01) << c.runFrames;
        EXPECT_LE(largestStepDb, 0.25) << c.runFrames << " frames per run";
    }
}

TEST(PluginControls, AChangeDuringAGlideGlidesOnFromWhereItIs) {
    Instance instance(kRate, 64);
    instance.run(64);
    instance.control(kPortWidth) = 100.0f;
    // 80 frames, short enough that the glide from 0.5 towards 1.0 is still under way.
    for (int i = 0; i < 5; ++i)
        instance.run(16);
    const float partWay = instance.effectParameter(kParamWidth);
    EXPECT_GT(partWay, 0.5f);
    EXPECT_LT(partWay, 1.0f);
    // Turned round to the far end: the value must start falling from partWay, and by less than
    // 0.05 in 16 frames, where a jump would land on 0.
    instance.control(kPortWidth) = -100.0f;
    instance.run(16);
    EXPECT_LT(instance.effectParameter(kParamWidth), partWay);
    EXPECT_GT(instance.effectParameter(kParamWidth), partWay - 0.05f) << "no jump towards the new target";
    // 3200 more frames, after which the glide must have landed exactly on the new target.
    for (int i = 0; i < 200; ++i)
        instance.run(16);
    EXPECT_EQ(instance.effectParameter(kParamWidth), 0.0f);
}

// Bypass fades to the input delayed by the latency and back: the output is
// always a mix of the effect's own output and that delayed input, settles
// on exactly one of them, and never jumps.
TEST(PluginBypass, CrossfadesToTheDelayedInputAndBack) {
    for (const std::uint32_t runFrames : {1u, 100u, 4096u}) {
        std::vector<float> left, right;
        sineSignal(kRate, 40000, 200.0, 0.5, left);
        sineSignal(kRate, 40000, 150.0, 0.4, right);
        Instance wetOnly(kRate, 4096), switched(kRate, 4096);
        // The same input without any switching gives the effect's own output, the reference for
        // the wet side of the mix.
        const Output wet = render(wetOnly, left, right, 4096);

        const std::size_t off = 10000, on = 25000;
        Output out;
        // Each part ends its own process() call, so a switch takes effect at exactly frame 10000
        // or 25000 for every run length. With 4096 the first part is cut into 4096, 4096 and 1808.
        // The parts append to one output, whose indices match those of the input.
        const auto part = [&](std::size_t from, std::size_t to) {
            const std::vector<float> l(left.begin() + static_cast<std::ptrdiff_t>(from),
                                       left.begin() + static_cast<std::ptrdiff_t>(to));
            const std::vector<float> r(right.begin() + static_cast<std::ptrdiff_t>(from),
                                       right.begin() + static_cast<std::ptrdiff_t>(to));
            switched.process(l, r, runFrames, out.left, out.right);
        };
        part(0, off);
        switched.control(kPortEnabled) = 0.0f;
        part(off, on);
        switched.control(kPortEnabled) = 1.0f;
        part(on, left.size());

        const std::size_t latency = switched.plugin()->latencyFrames();
        const std::size_t fade = switched.plugin()->bypass().fadeFrames();
        ASSERT_EQ(latency, 440u);
        // The input as a delay of `latency` frames gives it, with silence before its first frame:
        // frame 10440 holds input frame 10000.
        const auto dry = [&](const std::vector<float>& in, std::size_t i) {
            return i < latency ? 0.0f : in[i - latency];
        };

        double largestStep = 0.0, largestSignalStep = 0.0;
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            for (int channel = 0; channel < 2; ++channel) {
                const std::vector<float>& o = channel == 0 ? out.left : out.right;
                const std::vector<float>& w = channel == 0 ? wet.left : wet.right;
                const std::vector<float>& in = channel == 0 ? left : right;
                const float d = dry(in, i);
                // Before the switch and once the fade back is over. Exact equality after 15000
                // bypassed frames requires the effect to have kept processing the input meanwhile,
                // or its state would differ from the reference.
                if (i < off || i >= on + fade) {
                    ASSERT_EQ(o[i], w[i]) << "the effect alone at " << i << ", " << runFrames << " frames per run";
                } else if (i >= off + fade && i < on) {
                    ASSERT_EQ(o[i], d) << "the delayed input alone at " << i << ", " << runFrames << " frames per run";
                } else {
                    // During either fade the sample must lie between the two signals; 1e-6 allows
                    // for rounding in the mix.
                    ASSERT_GE(o[i], std::min(w[i], d) - 1e-6f) << i;
                    ASSERT_LE(o[i], std::max(w[i], d) + 1e-6f) << i;
                }
                if (i > 0) {
                    largestStep = std::max(largestStep, std::fabs(double(o[i]) - o[i - 1]));
                    // The largest frame-to-frame change that the two signals have by themselves.
                    // For the 200 Hz tone alone that is about 0.5 * 2 * pi * 200 / 44100 = 0.014.
                    largestSignalStep = std::max(
                        {largestSignalStep, std::fabs(double(w[i]) - w[i - 1]), std::fabs(double(d) - dry(in, i - 1))});
                }
            }
        }
        // Moving between two signals adds a little to their own slope, hence the factor 1.2; a
        // hard switch between signals further apart than that would exceed it.
        EXPECT_LE(largestStep, 1.2 * largestSignalStep) << runFrames << " frames per run";
    }
}

// The first run takes the enabled control as it stands, so the output is the delayed input alone:
// frame 441 must equal input frame 1 exactly, with none of the effect mixed in.
TEST(PluginBypass, StartsBypassedWithoutAFade) {
    std::vector<float> tone;
    sineSignal(kRate, 4000, 300.0, 0.5, tone);
    Instance instance(kRate, 4096);
    instance.control(kPortEnabled) = 0.0f;
    const Output out = render(instance, tone, tone, 4096);
    for (std::size_t i = 440; i < tone.size(); ++i)
        ASSERT_EQ(out.left[i], tone[i - 440]) << i;
}

}  // namespace
}  // namespace qlumen::lv2test
