// The settings store against the registry: encoding, reading with values
// of wrong types and sizes, and the writers of the settings UI.
#include "plugin/SettingsStore.h"

#include <cstring>
#include <string>

#include "PluginTestSupport.h"

namespace qlumen::test {
namespace {

using settings::decodeParameter;
using settings::encodeParameter;

TEST(ParameterEncoding, KnownValues) {
    EXPECT_EQ(encodeParameter(1.0f), 0x80000000u);
    EXPECT_EQ(encodeParameter(0.5f), 0x40000000u);
    EXPECT_EQ(encodeParameter(0.0f), 0u);
    EXPECT_EQ(encodeParameter(0.7f), static_cast<DWORD>(0.7f * 2147483648.0));
    // Out of range and NaN are clamped rather than wrapped or undefined.
    EXPECT_EQ(encodeParameter(-0.25f), 0u);
    EXPECT_EQ(encodeParameter(2.5f), 0x80000000u);
    EXPECT_EQ(encodeParameter(std::numeric_limits<float>::quiet_NaN()), 0u);

    EXPECT_EQ(decodeParameter(0x80000000u), 1.0f);
    EXPECT_EQ(decodeParameter(0x40000000u), 0.5f);
    EXPECT_EQ(decodeParameter(0u), 0.0f);
    EXPECT_EQ(decodeParameter(0xFFFFFFFFu), 1.0f);  // beyond 1.0 in the registry
}

TEST(ParameterEncoding, FloatsFrom2ToTheMinus8UpTo1ComeBackExactly) {
    std::uint32_t bits;
    const float low = 1.0f / 256.0f;
    std::memcpy(&bits, &low, sizeof bits);
    std::uint32_t last;
    const float one = 1.0f;
    std::memcpy(&last, &one, sizeof last);
    long failures = 0;
    for (; bits <= last; bits += 61) {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (decodeParameter(encodeParameter(value)) != value) ++failures;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(decodeParameter(encodeParameter(1.0f)), 1.0f);
}

class SettingsStore : public SettingsKeyTest {};

TEST_F(SettingsStore, NoKeyReadsNothingAndCreatesNothing) {
    const settings::EffectSettings read = settings::readEffectSettings();
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FALSE(read.parameters[i]);
        EXPECT_FALSE(read.customValues[i]);
    }
    EXPECT_FALSE(read.bypass);
    EXPECT_FALSE(read.presetName);
    const settings::FrameSettings frame = settings::readFrameSettings();
    EXPECT_FALSE(frame.openEditor);
    EXPECT_FALSE(frame.xStart);
    EXPECT_FALSE(frame.yStart);
    EXPECT_FALSE(keyExists());
}

TEST_F(SettingsStore, StoredValuesAreRead) {
    writeDword("Parameter0", 0x20000000);
    writeDword("Parameter2", 0x80000000);
    writeDword("ParameterCust3", 0x40000000);
    writeDword("Bypass", 7);
    writeValue("PresetName", REG_SZ, "Jazz", 5);
    const settings::EffectSettings read = settings::readEffectSettings();
    EXPECT_EQ(read.parameters[0], 0.25f);
    EXPECT_FALSE(read.parameters[1]);
    EXPECT_EQ(read.parameters[2], 1.0f);
    EXPECT_FALSE(read.customValues[0]);
    EXPECT_EQ(read.customValues[3], 0.5f);
    EXPECT_EQ(read.bypass, 7);
    ASSERT_TRUE(read.presetName);
    EXPECT_STREQ(read.presetName->data(), "Jazz");
}

TEST_F(SettingsStore, ValuesOfTheWrongTypeOrSizeAreIgnored) {
    const DWORD four = 0x40000000;
    const unsigned long long eight = 0x40000000;
    writeValue("Parameter0", REG_BINARY, &four, sizeof four);
    writeValue("Parameter1", REG_QWORD, &eight, sizeof eight);
    writeValue("Parameter2", REG_DWORD, &four, 2);  // too short
    writeValue("ParameterCust0", REG_SZ, "1234", 5);
    writeValue("ParameterCust1", REG_DWORD_BIG_ENDIAN, &four, sizeof four);
    writeValue("Bypass", REG_SZ, "1", 2);
    writeDword("PresetName", 0x6B636F52);  // "Rock" as a number
    const settings::EffectSettings read = settings::readEffectSettings();
    EXPECT_FALSE(read.parameters[0]);
    EXPECT_FALSE(read.parameters[1]);
    EXPECT_FALSE(read.parameters[2]);
    EXPECT_FALSE(read.customValues[0]);
    EXPECT_FALSE(read.customValues[1]);
    EXPECT_FALSE(read.bypass);
    EXPECT_FALSE(read.presetName);

    writeValue("PresetName", REG_EXPAND_SZ, "%TEMP%", 7);
    EXPECT_FALSE(settings::readEffectSettings().presetName);
}

TEST_F(SettingsStore, PresetNameMustFitTheFieldWithItsTerminator) {
    const std::string longest(259, 'n');
    writeValue("PresetName", REG_SZ, longest.c_str(), 260);
    auto read = settings::readEffectSettings();
    ASSERT_TRUE(read.presetName);
    EXPECT_EQ(std::string(read.presetName->data()), longest);

    const std::string tooLong(260, 'n');
    writeValue("PresetName", REG_SZ, tooLong.c_str(), 261);
    EXPECT_FALSE(settings::readEffectSettings().presetName);

    // 260 bytes without a terminator: a text of 260 characters, too long.
    writeValue("PresetName", REG_SZ, tooLong.data(), 260);
    EXPECT_FALSE(settings::readEffectSettings().presetName);

    // Stored without its terminator but short: terminated on reading.
    writeValue("PresetName", REG_SZ, "Rock", 4);
    read = settings::readEffectSettings();
    ASSERT_TRUE(read.presetName);
    EXPECT_STREQ(read.presetName->data(), "Rock");
    EXPECT_EQ(read.presetName->back(), '\0');
}

TEST_F(SettingsStore, PageSettingsAreWrittenWithTheirTypes) {
    settings::PageSettings page;
    page.editorWindow = reinterpret_cast<HWND>(0x1234);
    page.framePosition = POINT{-1200, 35};
    page.bypass = 7;
    std::strcpy(page.presetName.data(), "Custom");
    page.parameters = {1.0f, 0.5f, 0.25f, 0.0f};
    page.customValues = {0.75f, 0.125f, 1.0f, 0.5f};
    settings::writePageSettings(page);

    EXPECT_EQ(readDword("OpenEditor"), 0x1234u);
    EXPECT_EQ(readDword("XStart"), static_cast<DWORD>(-1200));
    EXPECT_EQ(readDword("YStart"), 35u);
    EXPECT_EQ(readDword("Bypass"), 7u);
    EXPECT_EQ(readString("PresetName"), "Custom");
    EXPECT_EQ(readDword("Parameter0"), 0x80000000u);
    EXPECT_EQ(readDword("Parameter1"), 0x40000000u);
    EXPECT_EQ(readDword("Parameter2"), 0x20000000u);
    EXPECT_EQ(readDword("Parameter3"), 0u);
    EXPECT_EQ(readDword("ParameterCust0"), 0x60000000u);
    EXPECT_EQ(readDword("ParameterCust1"), 0x10000000u);
    EXPECT_EQ(readDword("ParameterCust2"), 0x80000000u);
    EXPECT_EQ(readDword("ParameterCust3"), 0x40000000u);

    // Read back the way bring-up and the frame read them.
    const settings::EffectSettings read = settings::readEffectSettings();
    EXPECT_EQ(read.parameters[2], 0.25f);
    EXPECT_EQ(read.customValues[1], 0.125f);
    EXPECT_EQ(read.bypass, 7);
    const settings::FrameSettings frame = settings::readFrameSettings();
    EXPECT_EQ(frame.openEditor, true);
    EXPECT_EQ(frame.xStart, -1200);
    EXPECT_EQ(frame.yStart, 35);
}

TEST_F(SettingsStore, ClosedFrameIsStoredAsZero) {
    settings::PageSettings page;
    settings::writePageSettings(page);
    EXPECT_EQ(readDword("OpenEditor"), 0u);
    EXPECT_EQ(readString("PresetName"), "");
    EXPECT_EQ(settings::readFrameSettings().openEditor, false);
}

TEST_F(SettingsStore, FramePositionWritesOnlyThePosition) {
    settings::writeFramePosition(POINT{40, -8});
    EXPECT_EQ(readDword("XStart"), 40u);
    EXPECT_EQ(readDword("YStart"), static_cast<DWORD>(-8));
    EXPECT_FALSE(readDword("OpenEditor"));
    EXPECT_FALSE(readDword("Bypass"));
    EXPECT_FALSE(readString("PresetName"));
}

}  // namespace
}  // namespace qlumen::test
