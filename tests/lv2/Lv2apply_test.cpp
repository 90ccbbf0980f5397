// lv2apply (lilv's command-line host, one frame per run) through the
// installed-layout bundle gives what `qlumen render --keep-latency` gives
// for the same settings: every program and two settings of our own, at
// 44.1 and 48 kHz, on the demo clip and on a programme signal.
//
// Both write the effect's own stream, delayed by its latency and as long
// as the input: lv2apply passes the plug-in's output through as it comes
// (it reads no output control, so it cannot compensate), and
// --keep-latency makes qlumen do the same. The latency itself is checked
// through the plug-in's latency port in Bundle_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "Lv2TestSupport.h"
#include "effect/Programs.h"
#include "lv2/BundleText.h"
#include "lv2/PortTable.h"

namespace qlumen::lv2test {
namespace {

struct Setting {
    std::string label;
    std::vector<std::string> lv2apply;  // -c SYMBOL VALUE ...
    std::vector<std::string> qlumen;
    friend void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.label; }
};

std::vector<Setting> settings() {
    std::vector<Setting> all;
    for (const BuiltInProgram& program : kBuiltInPrograms) {
        Setting setting{program.name, {}, {"--preset", program.name}};
        // The preset's values, written as the bundle's presets.ttl has them.
        for (const lv2::PortSpec& port : lv2::kPorts) {
            if (port.parameter < 0) continue;
            const float value =
                lv2::normalisedToPort(port.parameter, lv2::programParameterValue(program, port.parameter));
            setting.lv2apply.insert(setting.lv2apply.end(), {"-c", port.symbol, lv2::turtleNumber(value)});
        }
        std::replace(setting.label.begin(), setting.label.end(), ' ', '_');
        all.push_back(setting);
    }
    all.push_back({"CustomVoice",
                   {"-c", "width", "-35", "-c", "eq", "33.3", "-c", "boost", "-7.5", "-c", "mode", "0"},
                   {"--width", "-35", "--eq", "33.3", "--boost-db", "-7.5", "--mode", "voice"}});
    all.push_back({"CustomMusic",
                   {"-c", "width", "100", "-c", "eq", "-100", "-c", "boost", "13.7", "-c", "mode", "1"},
                   {"--width", "100", "--eq", "-100", "--boost-db", "13.7", "--mode", "music"}});
    return all;
}

enum class Material { demoClip, programme };
void PrintTo(Material material, std::ostream* out) {
    *out << (material == Material::demoClip ? "demo clip" : "programme");
}

class Lv2apply : public ::testing::TestWithParam<std::tuple<Setting, int, Material>> {};

TEST_P(Lv2apply, EqualsQlumenRenderWithTheSameSettings) {
    const auto& [setting, rate, material] = GetParam();
    TemporaryDirectory dir;
    const std::string input = (dir / "in.wav").string();
    if (material == Material::demoClip) {
        const RunResult converted = runProgram(
            {"sox", QLUMEN_DEMO_CLIP, "-e", "floating-point", "-b", "32", input, "rate", "-v", std::to_string(rate)});
        ASSERT_EQ(converted.exitCode, 0) << converted.err;
    } else {
        std::vector<float> left, right;
        programmeSignal(rate, rate * 3, left, right);
        writeSound(input, rate, left, right);
    }

    std::vector<std::string> lv2apply{"lv2apply", "-i", input, "-o", (dir / "lv2.wav").string()};
    lv2apply.insert(lv2apply.end(), setting.lv2apply.begin(), setting.lv2apply.end());
    lv2apply.push_back(lv2::kPluginUri);
    const RunResult applied = runPluginHost(lv2apply);
    ASSERT_EQ(applied.exitCode, 0) << applied.err;

    std::vector<std::string> render{
        QLUMEN_BINARY, "render",   input, (dir / "qlumen.wav").string(), "--keep-latency", "--format",
        "float",       "--dither", "none"};
    render.insert(render.end(), setting.qlumen.begin(), setting.qlumen.end());
    const RunResult rendered = runProgram(render);
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;

    const Sound in = readSound(input);
    const Sound viaLv2 = readSound(dir / "lv2.wav");
    const Sound viaQlumen = readSound(dir / "qlumen.wav");
    ASSERT_EQ(viaLv2.info.channels, 2);
    ASSERT_EQ(viaLv2.info.samplerate, rate);
    ASSERT_EQ(viaLv2.frames(), in.frames());
    ASSERT_EQ(viaQlumen.frames(), in.frames());

    double largestDifference = 0.0, largestChange = 0.0;
    int differing = 0;
    for (std::size_t i = 0; i < viaLv2.samples.size(); ++i) {
        largestDifference = std::max(largestDifference, std::fabs(double(viaLv2.samples[i]) - viaQlumen.samples[i]));
        largestChange = std::max(largestChange, std::fabs(double(viaLv2.samples[i]) - in.samples[i]));
        differing += viaLv2.samples[i] != viaQlumen.samples[i] ? 1 : 0;
    }
    EXPECT_LE(largestDifference, 1e-6);
    RecordProperty("differing_samples", differing);
    EXPECT_GT(largestChange, 0.01) << "the effect did not act";

    // Both streams carry the latency at their start: silence while the
    // effect's look-ahead fills, and the programme signal, loud from its
    // first frame, right after it.
    const std::size_t latency = rate == 44100 ? 440 : 478;
    double beforeLatency = 0.0, justAfter = 0.0;
    for (std::size_t i = 0; i < 2 * latency; ++i)
        beforeLatency = std::max(beforeLatency, std::fabs(double(viaLv2.samples[i])));
    for (std::size_t i = 2 * latency; i < 2 * (latency + 64); ++i)
        justAfter = std::max(justAfter, std::fabs(double(viaLv2.samples[i])));
    EXPECT_LE(beforeLatency, 1e-9);
    if (material == Material::programme) {
        EXPECT_GT(justAfter, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, Lv2apply,
                         ::testing::Combine(::testing::ValuesIn(settings()), ::testing::Values(44100, 48000),
                                            ::testing::Values(Material::demoClip, Material::programme)),
                         [](const ::testing::TestParamInfo<std::tuple<Setting, int, Material>>& info) {
                             return std::get<0>(info.param).label + "_" + std::to_string(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) == Material::demoClip ? "_demo" : "_programme");
                         });

}  // namespace
}  // namespace qlumen::lv2test
