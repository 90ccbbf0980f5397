/*
 * Feeds script text to parseRegistryScript and checks the tree it builds or the error it returns,
 * without touching the registry. Text and replacements go in; roots come out, each holding keys
 * with a flag, an optional default value, named values and subkeys. Two tests walk such trees
 * field by field, a table pairs malformed scripts with their expected errors, and the last tests
 * cover the nesting limit and the empty script.
 */
#include "com/RegistryScript.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qlumen::com::parseRegistryScript;
using qlumen::com::RegistryKeyFlag;
using qlumen::com::RegistryRoot;
using qlumen::com::RegistryScript;
using qlumen::com::RegistryScriptData;
using qlumen::com::RegistryScriptError;
using qlumen::com::RegistryScriptReplacement;

// A class registration as the module's resources write it: CR LF, tabs.
constexpr std::wstring_view classScript =
    L"HKCR\r\n"
    L"{\r\n"
    L"\tNoRemove CLSID\r\n"
    L"\t{\r\n"
    L"\t\tForceRemove {CC7C345E-41F5-45F7-B63F-5FBC6D5B4D78} = s 'Kestrel Class'\r\n"
    L"\t\t{\r\n"
    L"\t\t\tInprocServer32 = s '%MODULE%'\r\n"
    L"\t\t\t{\r\n"
    L"\t\t\t\tval ThreadingModel = s 'Apartment'\r\n"
    L"\t\t\t}\r\n"
    L"\t\t}\r\n"
    L"\t}\r\n"
    L"}\r\n";

TEST(RegistryScriptParser, ReadsAClassRegistration) {
    // The table gives the name without the percent signs that surround it in the script.
    const RegistryScriptReplacement replacements[] = {{L"MODULE", L"C:\\Program Files\\it's\\DOZUZUVUD.dll"}};
    RegistryScript script;
    ASSERT_EQ(parseRegistryScript(classScript, replacements, script), RegistryScriptError::none);

    // Sizes are asserted before elements are used, since indexing an empty vector is undefined and
    // could crash the test run.
    ASSERT_EQ(script.roots.size(), 1u);
    EXPECT_EQ(script.roots[0].root, RegistryRoot::classesRoot);
    ASSERT_EQ(script.roots[0].keys.size(), 1u);
    const auto& clsid = script.roots[0].keys[0];
    EXPECT_EQ(clsid.name, L"CLSID");
    EXPECT_EQ(clsid.flag, RegistryKeyFlag::noRemove);
    // CLSID has no "=" in the script, so its default value is absent rather than an empty text.
    EXPECT_FALSE(clsid.defaultValue);

    ASSERT_EQ(clsid.subkeys.size(), 1u);
    const auto& classKey = clsid.subkeys[0];
    EXPECT_EQ(classKey.name, L"{CC7C345E-41F5-45F7-B63F-5FBC6D5B4D78}");
    EXPECT_EQ(classKey.flag, RegistryKeyFlag::forceRemove);
    ASSERT_TRUE(classKey.defaultValue);
    EXPECT_EQ(classKey.defaultValue->text, L"Kestrel Class");

    ASSERT_EQ(classKey.subkeys.size(), 1u);
    const auto& server = classKey.subkeys[0];
    EXPECT_EQ(server.name, L"InprocServer32");
    // Flags are not inherited: this key has none although its parent is marked ForceRemove.
    EXPECT_EQ(server.flag, RegistryKeyFlag::none);
    ASSERT_TRUE(server.defaultValue);
    // A quote inside the replaced path stays text.
    EXPECT_EQ(server.defaultValue->text, L"C:\\Program Files\\it's\\DOZUZUVUD.dll");
    ASSERT_EQ(server.values.size(), 1u);
    EXPECT_EQ(server.values[0].name, L"ThreadingModel");
    EXPECT_EQ(server.values[0].data.type, RegistryScriptData::Type::text);
    EXPECT_EQ(server.values[0].data.text, L"Apartment");
    // The val entry went into the values, not into the subkeys.
    EXPECT_TRUE(server.subkeys.empty());
}

// Covers the spellings the class script does not use: a lower-case short root name and a long one,
// quoted names, doubled quotes and percent signs, and numbers that are quoted or bare, hexadecimal
// or decimal.
TEST(RegistryScriptParser, ReadsQuotedNamesNumbersEscapesAndSeveralRoots) {
    constexpr std::wstring_view text =
        L"hkcu { Software { 'Two Words' = s 'it''s 100%%' { val 'Named Value' = d '0x10' val Plain = d 42 } "
        L"Delete Old } }\n"
        L"HKEY_LOCAL_MACHINE { NoRemove Software }";
    RegistryScript script;
    // Passes with no replacements at all, so a doubled percent sign is not looked up as a name.
    ASSERT_EQ(parseRegistryScript(text, {}, script), RegistryScriptError::none);
    ASSERT_EQ(script.roots.size(), 2u);
    EXPECT_EQ(script.roots[0].root, RegistryRoot::currentUser);
    EXPECT_EQ(script.roots[1].root, RegistryRoot::localMachine);

    // The number of keys is not asserted here; at() throws if there is none, which fails the test
    // cleanly.
    const auto& software = script.roots[0].keys.at(0);
    ASSERT_EQ(software.subkeys.size(), 2u);
    const auto& twoWords = software.subkeys[0];
    EXPECT_EQ(twoWords.name, L"Two Words");
    // The script's it''s 100%% turns into it's 100%, each doubled character giving one.
    EXPECT_EQ(twoWords.defaultValue->text, L"it's 100%");
    ASSERT_EQ(twoWords.values.size(), 2u);
    EXPECT_EQ(twoWords.values[0].name, L"Named Value");
    EXPECT_EQ(twoWords.values[0].data.type, RegistryScriptData::Type::number);
    EXPECT_EQ(twoWords.values[0].data.number, 16u);
    EXPECT_EQ(twoWords.values[1].data.number, 42u);
    EXPECT_EQ(software.subkeys[1].name, L"Old");
    // Delete applies to Old alone, which needs neither a value nor a block.
    EXPECT_EQ(software.subkeys[1].flag, RegistryKeyFlag::deleteOnRegister);
}

struct MalformedCase {
    // Used as the suffix of the generated test name, so it must be unique and made of letters and
    // digits.
    const char* name;
    // A view that does not own its text; the cases point it at string literals, which live as long
    // as the program.
    std::wstring_view text;
    RegistryScriptError expected;
};

class MalformedScript : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedScript, IsRejectedAndLeavesNothingBehind) {
    // MODULE is defined, so the UnknownReplacement case fails because of its own name and not
    // because the table is empty.
    const RegistryScriptReplacement replacements[] = {{L"MODULE", L"x.dll"}};
    RegistryScript script;
    script.roots.emplace_back();  // left from before: must not survive a failure
    EXPECT_EQ(parseRegistryScript(GetParam().text, replacements, script), GetParam().expected);
    EXPECT_TRUE(script.roots.empty());
}

// Several cases differ only in what the parser meets first. After "val Name =" a closing brace is
// an unexpected token, while the end of the text is an unexpected end. An unclosed quote swallows
// the brace behind it, so the text is reported and not the brace. 4294967296 is 2^32, one more
// than 32 bits can hold. In '50%' the percent sign opens a replacement name that is never closed.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedScript,
    ::testing::Values(
        MalformedCase{"MissingClosingBrace", L"HKCR { CLSID { Key = s 'x' }", RegistryScriptError::unexpectedEnd},
        MalformedCase{"RootWithoutBody", L"HKCR", RegistryScriptError::unexpectedEnd},
        MalformedCase{"StrayClosingBrace", L"HKCR { } }", RegistryScriptError::unexpectedToken},
        MalformedCase{"UnknownRoot", L"HKXX { Key }", RegistryScriptError::unknownRoot},
        MalformedCase{"UnterminatedText", L"HKCR { Key = s 'open }", RegistryScriptError::unterminatedText},
        MalformedCase{"ValueWithoutData", L"HKCR { Key { val Name = } }", RegistryScriptError::unexpectedToken},
        MalformedCase{"ValueAtEnd", L"HKCR { Key { val Name =", RegistryScriptError::unexpectedEnd},
        MalformedCase{"ValueAtRootLevel", L"HKCR { val Name = s 'x' }", RegistryScriptError::unexpectedToken},
        MalformedCase{"UnquotedText", L"HKCR { Key = s bare }", RegistryScriptError::unexpectedToken},
        MalformedCase{"UnknownType", L"HKCR { Key = b '00' }", RegistryScriptError::unknownValueType},
        MalformedCase{"NumberTooBig", L"HKCR { Key = d '4294967296' }", RegistryScriptError::badNumber},
        MalformedCase{"NumberNotDigits", L"HKCR { Key = d '12a' }", RegistryScriptError::badNumber},
        MalformedCase{"TwoFlags", L"HKCR { ForceRemove NoRemove Key }", RegistryScriptError::conflictingFlags},
        MalformedCase{"FlagWithoutName", L"HKCR { ForceRemove }", RegistryScriptError::unexpectedToken},
        MalformedCase{"EmptyName", L"HKCR { '' }", RegistryScriptError::emptyName},
        MalformedCase{"UnknownReplacement", L"HKCR { Key = s '%OTHER%' }", RegistryScriptError::unknownReplacement},
        MalformedCase{"LonePercent", L"HKCR { Key = s '50%' }", RegistryScriptError::unknownReplacement},
        MalformedCase{"BraceWhereNameBelongs", L"HKCR { { } }", RegistryScriptError::unexpectedToken}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(RegistryScriptParser, RefusesNestingBeyondTheLimit) {
    std::wstring deep = L"HKCR ";
    // None of these blocks is closed, so tooDeep also shows that the limit is reported before the
    // missing end.
    for (int i = 0; i < 10000; ++i) {
        deep += L"{ K ";
    }
    RegistryScript script;
    EXPECT_EQ(parseRegistryScript(deep, {}, script), RegistryScriptError::tooDeep);

    std::wstring allowed = L"HKCR { ";
    // Starts at 1 because the root's own brace is the first level. With a limit of 4 the loop
    // would add three keys, making four opening braces, and the next statement adds four closing
    // ones.
    for (int i = 1; i < qlumen::com::maxRegistryScriptDepth; ++i) {
        allowed += L"K { ";
    }
    allowed += std::wstring(static_cast<std::size_t>(qlumen::com::maxRegistryScriptDepth), L'}');
    // Closing braces must stand alone.
    std::wstring spaced;
    for (wchar_t c : allowed) {
        spaced += c;
        if (c == L'}') {
            spaced += L' ';
        }
    }
    // Exactly at the limit is still accepted, and the script object that went through the failed
    // parse can be used again.
    EXPECT_EQ(parseRegistryScript(spaced, {}, script), RegistryScriptError::none);
}

// Blank text is a success with no roots, unlike a root name without a body, which is an unexpected
// end.
TEST(RegistryScriptParser, EmptyScriptIsNothingToDo) {
    RegistryScript script;
    EXPECT_EQ(parseRegistryScript(L" \r\n\t", {}, script), RegistryScriptError::none);
    EXPECT_TRUE(script.roots.empty());
}

}  // namespace
