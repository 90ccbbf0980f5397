/*
 * Supplies the doubles and input steps that the frame tests run against. A FakeOwner builds a
 * preset table, then a FakeControl that points at that table and at the effect's record, so a
 * frame under test reads the same objects the test inspects afterwards. The control answers with
 * its plain fields and logs the names and windows it is given. Button and key steps sleep after
 * their input, so they need a thread other than the one dispatching messages. The settings helpers
 * work on the real key under HKEY_CURRENT_USER.
 */
#include "tests/ui/FrameTestSupport.h"

#include <cstdio>
#include <cstring>

#include "plugin/SettingsStore.h"
#include "win32/Handles.h"

namespace qlumen::ui::testing {

FakeControl::FakeControl(AEffect* effect, PresetEntry* table) noexcept : effect_(effect), table_(table) {}

// The out pointer is cleared before the refusal, as COM asks, so a caller never keeps a stale one.
HRESULT FakeControl::QueryInterface(REFIID, void** object) {
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT FakeControl::GetEffect(AEffect** effect) {
    *effect = effect_;
    return S_OK;
}

HRESULT FakeControl::GetBypass(LONG* value) {
    *value = bypass;
    return S_OK;
}

HRESULT FakeControl::SetBypass(LONG value) {
    bypass = value;
    return S_OK;
}

HRESULT FakeControl::GetPresetTable(PresetEntry** table) {
    *table = table_;
    return S_OK;
}

HRESULT FakeControl::GetPresetName(char** name) {
    *name = presetName;
    return S_OK;
}

HRESULT FakeControl::SetPresetName(const char* name) {
    // Logged before the copy below, which cuts the name to the array's size less its terminator;
    // the log keeps what the caller really sent.
    presetNamesSet.emplace_back(name);
    std::snprintf(presetName, sizeof presetName, "%s", name);
    return S_OK;
}

HRESULT FakeControl::SetEditorWindow(HWND window) {
    editorWindows.push_back(window);
    return S_OK;
}

std::vector<PresetEntry> makePresetTable(int programs) {
    // One entry more than there are programs: index programs is the "Custom" entry.
    std::vector<PresetEntry> table(static_cast<size_t>(programs) + 1);
    for (int k = 0; k <= programs; ++k) {
        PresetEntry& entry = table[static_cast<size_t>(k)];
        if (k < programs) {
            std::snprintf(entry.name, sizeof entry.name, "Program %d", k + 1);
        } else {
            std::snprintf(entry.name, sizeof entry.name, "Custom");
        }
        for (int i = 0; i < 4; ++i) {
            // Program 0 gets 1/128, 2/128, 3/128 and 4/128, program 1 starts at 5/128. The modulo
            // keeps values at or below 96/128, and 128ths are exact in a float, so they can be
            // compared for equality.
            entry.values[i] = static_cast<float>((k * 4 + i + 1) % 97) / 128.0f;
        }
    }
    return table;
}

FakeOwner::FakeOwner(FakeEditorEffect& effect, int programs)
    : effect_(effect),
      table(makePresetTable(programs)),
      controlObject(effect.record(), table.data()),
      host(20, 20, 200, 120),
      font_(CreateFontA(-9, 4, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_STRING_PRECIS, CLIP_STROKE_PRECIS,
                        DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial")) {
    effect.record()->numPrograms = programs;
}

void FakeOwner::toggleBypass() noexcept {
    ++toggles;
    // Any non-zero state counts as on and becomes 0.
    controlObject.bypass = controlObject.bypass != 0 ? 0 : 1;
    if (frame != nullptr) {
        frame->showBypass(controlObject.bypass != 0);
    }
}

HINSTANCE testInstance() noexcept {
    return GetModuleHandleA(nullptr);
}

void mouseMove(POINT screen) {
    (void)test::moveCursorTo(screen);
}

void mouseButton(bool down) {
    if (down) {
        qlumen::test::pressLeft();
    } else {
        qlumen::test::releaseLeft();
    }
    Sleep(40);
}

void clickAtNow(POINT screen) {
    mouseMove(screen);
    mouseButton(true);
    mouseButton(false);
}

void pressKey(WORD virtualKey) {
    qlumen::test::tapKey(virtualKey);
    Sleep(60);
}

HWND waitForPopupMenuWindow(DWORD timeoutMs) {
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < timeoutMs) {
        // "#32768" is the system's window class for menus.
        HWND menu = FindWindowA("#32768", nullptr);
        // Shown once it has painted its items.
        if (menu != nullptr && IsWindowVisible(menu) && test::painted(menu)) {
            return menu;
        }
        Sleep(10);
    }
    return nullptr;
}

void clearSettings() {
    RegDeleteTreeA(HKEY_CURRENT_USER, settings::kKeyPath);
    RegDeleteKeyA(HKEY_CURRENT_USER, settings::kKeyPath);
}

void storeDword(const char* name, DWORD value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, settings::kKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
}

}  // namespace qlumen::ui::testing
