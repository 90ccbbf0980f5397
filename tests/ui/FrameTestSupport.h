// The frame tests' stand-ins for the page: a control interface that records
// what the frame tells the plug-in object, an owner with its own font and
// top-level window on the test thread, and input scripts run on a thread of
// their own while the test thread keeps dispatching.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "plugin/IKestrelControl.h"
#include "tests/ui/FakeEditorEffect.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/EditorFrame.h"
#include "ui/FrameOwner.h"
#include "win32/GdiObjects.h"

namespace qlumen::ui::testing {

class FakeControl final : public IKestrelControl {
public:
    explicit FakeControl(AEffect* effect, PresetEntry* table) noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetEffect(AEffect** effect) override;
    HRESULT STDMETHODCALLTYPE GetBypass(LONG* bypass) override;
    HRESULT STDMETHODCALLTYPE SetBypass(LONG bypass) override;
    HRESULT STDMETHODCALLTYPE GetPresetTable(PresetEntry** table) override;
    HRESULT STDMETHODCALLTYPE GetPresetName(char** name) override;
    HRESULT STDMETHODCALLTYPE SetPresetName(const char* name) override;
    HRESULT STDMETHODCALLTYPE SetEditorWindow(HWND window) override;

    LONG bypass = 0;
    char presetName[kPresetNameCapacity] = "Program 1";
    std::vector<std::string> presetNamesSet;
    std::vector<HWND> editorWindows;  // every SetEditorWindow

private:
    AEffect* effect_;
    PresetEntry* table_;
};

// numPrograms entries "Program 1".. with distinct values, then "Custom".
std::vector<PresetEntry> makePresetTable(int programs);

class FakeOwner final : public FrameOwner {
public:
    FakeOwner(FakeEditorEffect& effect, int programs);

    HWND ownerWindow() const noexcept override { return host.handle(); }
    HFONT buttonFont() const noexcept override { return font_.get(); }
    IKestrelControl* control() const noexcept override { return const_cast<FakeControl*>(&controlObject); }
    AEffect* effect() const noexcept override { return effect_.record(); }
    const PresetEntry* presetTable() const noexcept override { return table.data(); }
    void toggleBypass() noexcept override;

    FakeEditorEffect& effect_;
    std::vector<PresetEntry> table;
    FakeControl controlObject;
    test::HostWindow host;
    EditorFrame* frame = nullptr;  // told about bypass toggles, as the page does
    int toggles = 0;

private:
    win32::UniqueFont font_;
};

// The test program: holds the module's resources and the window classes.
HINSTANCE testInstance() noexcept;

using qlumen::test::runWhileDispatching;

// Steps of input scripts (run by runWhileDispatching, never on the window's
// thread), in screen coordinates. Each waits after its input, so a menu or a
// modal move loop started by one event has taken it before the next comes.
void mouseMove(POINT screen);
void mouseButton(bool down);
void clickAtNow(POINT screen);
void pressKey(WORD virtualKey);

// [any thread] The menu window that shows a popup, once one appears within
// timeoutMs.
HWND waitForPopupMenuWindow(DWORD timeoutMs = 5000);

using qlumen::test::countProcessThreads;
using qlumen::test::countProcessWindows;

// The settings key: removed, or given a frame position / OpenEditor.
void clearSettings();
void storeDword(const char* name, DWORD value);

}  // namespace qlumen::ui::testing
