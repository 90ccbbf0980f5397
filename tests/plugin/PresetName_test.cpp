// The bounded, double-byte aware copy into the 260-byte preset-name field.
#include "plugin/PresetName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qlumen {
namespace {

constexpr std::size_t kField = 260;
constexpr UINT kShiftJis = 932;  // a double-byte code page: 0x81..0x9F lead bytes
constexpr UINT kWestern = 1252;  // single-byte

std::vector<char> copied(const std::string& text, UINT codePage) {
    std::vector<char> field(kField, 'x');
    copyPresetName(field.data(), field.size(), text.c_str(), codePage);
    return field;
}

bool zeroFrom(const std::vector<char>& field, std::size_t start) {
    for (std::size_t i = start; i < field.size(); ++i) {
        if (field[i] != '\0') return false;
    }
    return true;
}

TEST(PresetName, ShortTextIsCopiedAndTheRestZeroed) {
    const std::vector<char> field = copied("Rock", kWestern);
    EXPECT_STREQ(field.data(), "Rock");
    EXPECT_TRUE(zeroFrom(field, 4));
}

TEST(PresetName, TextOf259BytesFitsExactly) {
    const std::string text(259, 'a');
    const std::vector<char> field = copied(text, kWestern);
    EXPECT_EQ(std::string(field.data()), text);
    EXPECT_EQ(field[259], '\0');
}

TEST(PresetName, LongerTextIsCutAndStaysTerminated) {
    for (const std::size_t length : {260u, 261u, 1000u}) {
        const std::vector<char> field = copied(std::string(length, 'b'), kWestern);
        EXPECT_EQ(std::string(field.data()), std::string(259, 'b')) << length;
    }
}

TEST(PresetName, DoubleByteCharacterIsNeverSplitAtTheLimit) {
    // 258 single bytes, then a two-byte character whose trail byte would land
    // on the terminator's place: the character is dropped whole.
    const std::string text = std::string(258, 'c') + "\x82\xA0" + "d";
    const std::vector<char> field = copied(text, kShiftJis);
    EXPECT_EQ(std::string(field.data()), std::string(258, 'c'));
    EXPECT_TRUE(zeroFrom(field, 258));

    // One byte earlier the character fits and is kept.
    const std::string fits = std::string(257, 'c') + "\x82\xA0" + "d";
    const std::vector<char> kept = copied(fits, kShiftJis);
    EXPECT_EQ(std::string(kept.data()), std::string(257, 'c') + "\x82\xA0");
}

TEST(PresetName, TheSameBytesAreSingleCharactersInASingleByteCodePage) {
    const std::string text = std::string(258, 'c') + "\x82\xA0";
    const std::vector<char> field = copied(text, kWestern);
    EXPECT_EQ(std::string(field.data()), std::string(258, 'c') + "\x82");
}

TEST(PresetName, LeadByteBeforeTheTerminatorIsDropped) {
    const std::vector<char> field = copied("ab\x82", kShiftJis);
    EXPECT_EQ(std::string(field.data()), "ab");
    EXPECT_TRUE(zeroFrom(field, 2));
}

TEST(PresetName, NullTextGivesAnEmptyName) {
    std::vector<char> field(kField, 'x');
    copyPresetName(field.data(), field.size(), nullptr, kWestern);
    EXPECT_TRUE(zeroFrom(field, 0));
}

}  // namespace
}  // namespace qlumen
