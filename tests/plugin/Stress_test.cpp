// The settings UI's threads change parameters, presets, bypass and the
// preset name while the streaming thread runs: every block still comes out
// whole, finite and bounded.
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include "PluginTestSupport.h"
#include "vst2/audioeffect.h"

namespace qlumen::test {
namespace {

class Stress : public PluginTest {};

TEST_F(Stress, SettingsChangesWhileStreamingKeepTheOutputSound) {
    Plugin plugin = makePlugin();
    ASSERT_TRUE(plugin.media);
    IMediaObject* media = plugin.media.get();
    setTypes(media, extensibleType(2, 48000, 24, 24));  // also a rate change on the first block
    EffectSpy spy(plugin.effect);
    PresetEntry* table = nullptr;
    ASSERT_EQ(plugin.control->GetPresetTable(&table), S_OK);
    const int presets = plugin.effect->numPrograms + 1;
    char* liveName = nullptr;
    ASSERT_EQ(plugin.control->GetPresetName(&liveName), S_OK);

    std::atomic<bool> done{false};
    std::atomic<long> parameterChanges{0};
    std::atomic<long> nameChanges{0};
    AEffect* effect = plugin.effect;
    IKestrelControl* control = plugin.control.get();

    // The frame's preset menu and the page's Bypass button, on the UI thread.
    std::thread ui([&] {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        while (!done.load()) {
            switch (random() % 5) {
                case 0:
                    effect->setParameter(effect, static_cast<VstInt32>(random() % 4), value(random));
                    break;
                case 1: {
                    const PresetEntry& preset = table[random() % presets];
                    for (VstInt32 j = 0; j < 4; ++j)
                        effect->setParameter(effect, j, preset.values[j]);
                    (void)control->SetPresetName(preset.name);
                    break;
                }
                case 2:
                    effect->dispatcher(effect, effSetProgram, 0, static_cast<VstIntPtr>(random() % 11), nullptr, 0.0f);
                    break;
                case 3:
                    // Short bypass windows: pass-through blocks are so much faster
                    // than processed ones that long windows would swallow the stream.
                    (void)control->SetBypass(static_cast<LONG>(random() % 8) + 1);
                    (void)effect->getParameter(effect, 0);
                    (void)control->SetBypass(0);
                    break;
                default:
                    (void)effect->getParameter(effect, static_cast<VstInt32>(random() % 4));
                    break;
            }
            parameterChanges.fetch_add(1);
        }
    });

    // The effect's editor: controls moved by the user reach the host callback.
    std::thread editor([&] {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        while (!done.load()) {
            AudioEffect::fromAeffect(effect)->setParameterAutomated(static_cast<VstInt32>(random() % 4), value(random));
            (void)control->SetPresetName(random() % 2 == 0 ? "Jazz" : "");
            nameChanges.fetch_add(1);
        }
    });

    std::mt19937 random(2);
    std::uniform_int_distribution<DWORD> outputLength(500, 30000);
    const std::vector<std::uint8_t> signal = [] {
        // 40 ms of 24-bit stereo at 48 kHz, loud enough to drive the limiter.
        std::vector<std::uint8_t> bytes(1920 * 6);
        for (std::size_t i = 0; i < 1920 * 2; ++i) {
            const double x = std::sin(static_cast<double>(i) * 0.031) * 0.99;
            const auto sample = static_cast<std::int32_t>(std::lround(x * 8388607.0));
            bytes[i * 3] = static_cast<std::uint8_t>(sample);
            bytes[i * 3 + 1] = static_cast<std::uint8_t>(sample >> 8);
            bytes[i * 3 + 2] = static_cast<std::uint8_t>(sample >> 16);
        }
        return bytes;
    }();

    long blocks = 0;
    long badBlocks = 0;
    for (int buffer = 0; buffer < 400; ++buffer) {
        ComPtr<TestBuffer> input = TestBuffer::withData(signal);
        ASSERT_EQ(media->ProcessInput(0, input.get(), DMO_INPUT_DATA_BUFFERF_TIME, buffer * 400000LL, 400000), S_OK);
        for (;;) {
            ComPtr<TestBuffer> output = TestBuffer::make(outputLength(random));
            DMO_OUTPUT_DATA_BUFFER entry{};
            entry.pBuffer = output.get();
            DWORD status = 0;
            if (media->ProcessOutput(0, 1, &entry, &status) != S_OK || !output->guardsIntact()) ++badBlocks;
            ++blocks;
            const bool incomplete = (entry.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0;
            if (output->length() % 6 != 0) ++badBlocks;
            if (!incomplete) break;
        }
        if (input->contents() != signal) ++badBlocks;
    }
    done.store(true);
    ui.join();
    editor.join();

    EXPECT_EQ(badBlocks, 0) << "of " << blocks;
    EXPECT_EQ(spy.nonFiniteOutputs, 0);
    EXPECT_LE(spy.maxAbsOutput, 1.5f);
    EXPECT_GT(spy.processedFrames.size(), 100u) << blocks << " blocks, " << parameterChanges.load() << " changes";
    EXPECT_GT(parameterChanges.load(), 100);
    EXPECT_GT(nameChanges.load(), 10);

    // Shared state is still well-formed.
    EXPECT_EQ(liveName[kPresetNameCapacity - 1], '\0');
    // The writers left one whole name, not a mixture of two.
    bool known = std::strcmp(liveName, "Custom") == 0 || liveName[0] == '\0';
    for (int k = 0; k < presets; ++k)
        known = known || std::strcmp(liveName, table[k].name) == 0;
    EXPECT_TRUE(known) << liveName;
    for (int j = 0; j < 4; ++j) {
        const float custom = table[presets - 1].values[j];
        EXPECT_TRUE(custom >= 0.0f && custom <= 1.0f) << custom;
    }
    EXPECT_STREQ(table[presets - 1].name, "Custom");
}

}  // namespace
}  // namespace qlumen::test
