#include "com/RegistryScriptRunner.h"

#include <gtest/gtest.h>

#include <string>

#include "com/Handles.h"

namespace {

using qlumen::com::RegistryScriptMode;
using qlumen::com::RegistryScriptReplacement;
using qlumen::com::runRegistryScriptText;
using qlumen::com::UniqueRegKey;

// Deleted with everything below it before and after each test, so nothing else may be kept here.
// Two runs at the same time under one user would delete each other's keys.
constexpr const wchar_t* scratchPath = L"Software\\QlumenTests\\RegistryScriptRunner";

// The class id's braces belong to the key name because they touch its text; a brace that opens or
// closes a block stands alone.
constexpr std::wstring_view classScript =
    L"HKCR\r\n{\r\n\tNoRemove CLSID\r\n\t{\r\n"
    L"\t\tForceRemove {CC7C345E-41F5-45F7-B63F-5FBC6D5B4D78} = s 'Kestrel Class'\r\n\t\t{\r\n"
    L"\t\t\tInprocServer32 = s '%MODULE%'\r\n\t\t\t{\r\n"
    L"\t\t\t\tval ThreadingModel = s 'Apartment'\r\n"
    L"\t\t\t}\r\n\t\t}\r\n\t}\r\n}\r\n";

// Relative to the scratch key: the first component is the redirected root, stored under its short
// name.
constexpr const wchar_t* classKeyPath = L"HKCR\\CLSID\\{CC7C345E-41F5-45F7-B63F-5FBC6D5B4D78}";

const RegistryScriptReplacement moduleReplacement[] = {{L"MODULE", L"C:\\dir\\DOZUZUVUD.dll"}};

// Every script runs with its roots redirected below a scratch key of the
// current user, so the test never touches the real roots.
class RegistryScriptRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratchPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  scratch_.put(), nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        scratch_.reset();
        RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath);
    }

    HRESULT run(std::wstring_view text, RegistryScriptMode mode) {
        return runRegistryScriptText(text, moduleReplacement, mode, scratch_.get());
    }

    bool exists(const std::wstring& path) {
        UniqueRegKey key;
        return RegOpenKeyExW(scratch_.get(), path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
    }

    void createKey(const std::wstring& path) {
        UniqueRegKey key;
        ASSERT_EQ(
            RegCreateKeyExW(scratch_.get(), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
    }

    // The text of a REG_SZ value; "<missing>" when there is none.
    std::wstring text(const std::wstring& path, const wchar_t* name) {
        wchar_t buffer[512] = {};
        DWORD bytes = sizeof buffer;
        DWORD type = 0;
        if (RegGetValueW(scratch_.get(), path.c_str(), name, RRF_RT_ANY, &type, buffer, &bytes) != ERROR_SUCCESS) {
            return L"<missing>";
        }
        return type == REG_SZ ? std::wstring(buffer) : L"<not text>";
    }

    UniqueRegKey scratch_;
};

TEST_F(RegistryScriptRunnerTest, RegistersKeysAndValues) {
    ASSERT_EQ(run(classScript, RegistryScriptMode::registering), S_OK);
    const std::wstring classKey = classKeyPath;
    EXPECT_EQ(text(classKey, nullptr), L"Kestrel Class");
    EXPECT_EQ(text(classKey + L"\\InprocServer32", nullptr), L"C:\\dir\\DOZUZUVUD.dll");
    EXPECT_EQ(text(classKey + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
}

TEST_F(RegistryScriptRunnerTest, ForceRemoveClearsTheSubtreeBeforeRegistering) {
    ASSERT_EQ(run(classScript, RegistryScriptMode::registering), S_OK);
    const std::wstring classKey = classKeyPath;
    // A key the script does not mention. Registering by merging alone would leave it in place.
    createKey(classKey + L"\\Stray\\Deeper");
    ASSERT_TRUE(exists(classKey + L"\\Stray"));

    ASSERT_EQ(run(classScript, RegistryScriptMode::registering), S_OK);
    EXPECT_FALSE(exists(classKey + L"\\Stray"));
    EXPECT_EQ(text(classKey + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
}

TEST_F(RegistryScriptRunnerTest, UnregisterRemovesTheClassAndKeepsWhatIsShared) {
    ASSERT_EQ(run(classScript, RegistryScriptMode::registering), S_OK);
    // Stands for another class registered under the same CLSID key.
    createKey(L"HKCR\\CLSID\\{00000000-1111-2222-3333-444444444444}");

    ASSERT_EQ(run(classScript, RegistryScriptMode::unregistering), S_OK);
    EXPECT_FALSE(exists(classKeyPath));
    EXPECT_TRUE(exists(L"HKCR\\CLSID"));
    EXPECT_TRUE(exists(L"HKCR\\CLSID\\{00000000-1111-2222-3333-444444444444}"));

    // Unregistering what is not registered is not an error.
    EXPECT_EQ(run(classScript, RegistryScriptMode::unregistering), S_OK);
    EXPECT_TRUE(exists(L"HKCR\\CLSID"));
}

// Here no other class is left under CLSID, so only its flag can keep the key.
TEST_F(RegistryScriptRunnerTest, NoRemoveStaysEvenWhenEmpty) {
    ASSERT_EQ(run(classScript, RegistryScriptMode::registering), S_OK);
    ASSERT_EQ(run(classScript, RegistryScriptMode::unregistering), S_OK);
    EXPECT_TRUE(exists(L"HKCR\\CLSID"));
}

TEST_F(RegistryScriptRunnerTest, PlainKeysGoOnlyWhenNothingIsLeftUnderThem) {
    constexpr std::wstring_view script =
        L"HKCU { Shared { Mine = s 'x' { val Setting = d 7 } } Alone = s 'y' NoRemove Kept { val Written = s 'z' } }";
    ASSERT_EQ(run(script, RegistryScriptMode::registering), S_OK);
    createKey(L"HKCU\\Shared\\Theirs");
    ASSERT_TRUE(exists(L"HKCU\\Kept"));
    EXPECT_EQ(text(L"HKCU\\Kept", L"Written"), L"z");

    // Mine and Alone go, and Shared stays because Theirs is still under it. Kept stays because of
    // its flag but loses the value the script wrote.
    ASSERT_EQ(run(script, RegistryScriptMode::unregistering), S_OK);
    EXPECT_FALSE(exists(L"HKCU\\Shared\\Mine"));
    EXPECT_TRUE(exists(L"HKCU\\Shared\\Theirs"));
    EXPECT_FALSE(exists(L"HKCU\\Alone"));
    EXPECT_TRUE(exists(L"HKCU\\Kept"));
    EXPECT_EQ(text(L"HKCU\\Kept", L"Written"), L"<missing>") << "a value the script wrote goes";
}

TEST_F(RegistryScriptRunnerTest, DeleteFlagRemovesOnRegisterOnly) {
    createKey(L"HKCU\\Old\\Child");
    // Old has a child, so the flag has to remove the whole subtree and not just an empty key.
    ASSERT_EQ(run(L"HKCU { Delete Old }", RegistryScriptMode::registering), S_OK);
    EXPECT_FALSE(exists(L"HKCU\\Old"));
    createKey(L"HKCU\\Old");
    ASSERT_EQ(run(L"HKCU { Delete Old }", RegistryScriptMode::unregistering), S_OK);
    EXPECT_TRUE(exists(L"HKCU\\Old"));
}

TEST_F(RegistryScriptRunnerTest, MalformedScriptFailsAndWritesNothing) {
    // Only the outer closing brace is missing, so the CLSID block is already complete when the
    // error appears. A runner that wrote while parsing would have created the key by then.
    const HRESULT result = run(L"HKCR { NoRemove CLSID { Key = s 'x' }", RegistryScriptMode::registering);
    EXPECT_TRUE(FAILED(result));
    EXPECT_FALSE(exists(L"HKCR\\CLSID"));
}

}  // namespace
