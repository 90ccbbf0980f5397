// qlumen-ui: opens the registered plug-in's settings as a user of the media
// player sees them (its property page in a host window, with the editor
// frame the page opens) and moves a control with the mouse, taking
// screenshots on the way.
//
//   qlumen-ui --screenshots FOLDER [--reset-settings]
//
// Writes FOLDER/page.bmp, FOLDER/frame-default.bmp (as the page opened it)
// and FOLDER/frame-changed.bmp (after the Boost slider is dragged and the
// Music/Voice switch clicked), then prints the settings the page stores.
#include <windows.h>
#include <ocidl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "com/ComPtr.h"
#include "plugin/Identifiers.h"
#include "plugin/IKestrelControl.h"
#include "plugin/SettingsStore.h"
#include "tools/host/MouseInput.h"
#include "tools/host/PageHost.h"
#include "tools/host/Screenshot.h"
#include "tools/host/ToolSupport.h"
#include "tools/host/Pixels.h"

namespace qlumen::host {
namespace {

constexpr char kToolName[] = "qlumen-ui";
constexpr char kUsage[] =
    "usage: qlumen-ui --screenshots FOLDER [--reset-settings]\n"
    "  Opens the registered Q-lumen plug-in's property page in a host window, waits\n"
    "  for the editor frame it opens, drags the Boost slider and clicks the\n"
    "  Music/Voice switch with the mouse, and saves screenshots of the page and of\n"
    "  the frame before and after in FOLDER (page.bmp, frame-default.bmp,\n"
    "  frame-changed.bmp).\n"
    "  --reset-settings  start from no stored settings (the default program)\n";

// Where the editor's controls sit in its 300 x 150 panel, which lies below
// the frame's 25-pixel title strip.
constexpr int kStripHeight = 25;
constexpr int kSliderMinimumX = 13;
constexpr int kSliderMaximumX = 207;
constexpr int kHandleWidth = 22;
constexpr int kBoostSliderCentreY = 91 + 12;
constexpr POINT kSwitchCentre{180 + 23, 118 + 11};
constexpr float kDraggedBoost = 0.8f;

// The page host sits below the frame's first-opening place (80 pixels from
// the top), so the two never overlap.
constexpr POINT kPageHostOrigin{40, 320};

int fail(const std::string& reason) {
    return reportFailure(kToolName, reason);
}

struct Script {
    std::string folder;
    HWND pageWindow = nullptr;
    AEffect* effect = nullptr;
    DWORD pageThread = 0;
    std::string error;  // empty on success
};

bool visible(HWND window) {
    return window != nullptr && IsWindowVisible(window);
}

// [script thread] The frame once its client window holds the editor.
HWND waitForEditorFrame() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const HWND frame = FindWindowA("TS_WMP_PLUGIN", nullptr);
        const HWND client = frame != nullptr ? FindWindowExA(frame, nullptr, "TS_WMP_PLUGIN_CLIENT", nullptr) : nullptr;
        if (visible(frame) && visible(client) && GetWindow(client, GW_CHILD) != nullptr) return frame;
        Sleep(50);
    }
    return nullptr;
}

bool save(const Script& script, const RECT& area, const char* name, std::string& error) {
    const Pixels image = readScreen(area);
    if (image.values.empty()) {
        error = "cannot read the screen";
        return false;
    }
    return writeBmp(script.folder + "\\" + name, image, error);
}

RECT windowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// [script thread] What the user does; the page thread keeps dispatching.
DWORD WINAPI runScript(void* parameter) {
    auto& script = *static_cast<Script*>(parameter);
    const HWND frame = waitForEditorFrame();
    if (frame == nullptr) {
        script.error = "the page did not open the editor frame";
    } else {
        // Lets the idle thread's first ticks and the paints settle.
        Sleep(700);
        const RECT frameRect = windowRect(frame);
        if (save(script, windowRect(script.pageWindow), "page.bmp", script.error) &&
            save(script, frameRect, "frame-default.bmp", script.error)) {
            const POINT editor{frameRect.left, frameRect.top + kStripHeight};
            const float boost = script.effect->getParameter(script.effect, 2);
            const auto handleCentre = [&](float value) {
                return POINT{editor.x + kSliderMinimumX +
                                 static_cast<LONG>(value * (kSliderMaximumX - kSliderMinimumX)) + kHandleWidth / 2,
                             editor.y + kBoostSliderCentreY};
            };
            dragMouse(handleCentre(boost), handleCentre(kDraggedBoost), 12);
            clickMouse(POINT{editor.x + kSwitchCentre.x, editor.y + kSwitchCentre.y});
            moveMouse(POINT{frameRect.right + 40, frameRect.bottom + 40});
            Sleep(700);
            (void)save(script, frameRect, "frame-changed.bmp", script.error);
        }
    }
    PostThreadMessageA(script.pageThread, WM_QUIT, 0, 0);
    return 0;
}

void resetSettings() {
    const LSTATUS status = RegDeleteTreeA(HKEY_CURRENT_USER, settings::kKeyPath);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return;
    std::fprintf(stderr, "%s: could not remove the stored settings (error %ld)\n", kToolName,
                 static_cast<long>(status));
}

void printSettings(IKestrelControl& control) {
    AEffect* effect = nullptr;
    char* presetName = nullptr;
    LONG bypass = 0;
    if (FAILED(control.GetEffect(&effect)) || FAILED(control.GetPresetName(&presetName)) ||
        FAILED(control.GetBypass(&bypass))) {
        return;
    }
    std::printf("%s: preset %s, bypass %s\n", kToolName, presetName, bypass != 0 ? "on" : "off");
    static constexpr const char* kNames[] = {"Q-lumen3D", "Q-lumenEQ", "Q-lumenBoost", "Music/Voice"};
    for (int index = 0; index < 4; ++index) {
        std::printf("%s:   %-12s %.6f\n", kToolName, kNames[index], effect->getParameter(effect, index));
    }
}

int run(int argc, char** argv) {
    Script script;
    bool reset = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--screenshots" && i + 1 < argc) {
            script.folder = argv[++i];
        } else if (argument == "--reset-settings") {
            reset = true;
        } else {
            std::fprintf(stderr, "%s: unknown argument '%s'\n%s", kToolName, argv[i], kUsage);
            return 2;
        }
    }
    if (script.folder.empty()) {
        std::fprintf(stderr, "%s: --screenshots FOLDER is required\n%s", kToolName, kUsage);
        return 2;
    }
    CreateDirectoryA(script.folder.c_str(), nullptr);
    if (reset) resetSettings();

    ComApartment apartment;
    if (FAILED(apartment.result())) return fail(failureText("CoInitializeEx", apartment.result()));
    com::ComPtr<IUnknown> plugin;
    HRESULT hr = CoCreateInstance(CLSID_KestrelPlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, plugin.putVoid());
    if (FAILED(hr)) return fail(failureText("CoCreateInstance (the plug-in)", hr));
    com::ComPtr<IKestrelControl> control;
    com::ComPtr<ISpecifyPropertyPages> pages;
    if (FAILED(plugin.queryTo(control)) || FAILED(plugin.queryTo(pages))) {
        return fail("the registered class is not the Q-lumen plug-in");
    }
    CAUUID pageClasses{};
    hr = pages->GetPages(&pageClasses);
    if (FAILED(hr) || pageClasses.cElems < 1) return fail(failureText("ISpecifyPropertyPages::GetPages", hr));
    const CLSID pageClass = pageClasses.pElems[0];
    CoTaskMemFree(pageClasses.pElems);
    hr = control->GetEffect(&script.effect);
    if (FAILED(hr) || script.effect == nullptr) return fail(failureText("IKestrelControl::GetEffect", hr));

    PageHost host;
    const char* step = "";
    hr = host.open(pageClass, plugin.get(), kPageHostOrigin, step);
    if (FAILED(hr)) return fail(failureText(step, hr));
    script.pageWindow = host.pageWindow();
    script.pageThread = GetCurrentThreadId();

    // The page thread runs its message loop while the script acts.
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the script posts
    HANDLE scriptThread = CreateThread(nullptr, 0, &runScript, &script, 0, nullptr);
    if (scriptThread == nullptr) return fail("cannot start the input thread");
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    WaitForSingleObject(scriptThread, INFINITE);
    CloseHandle(scriptThread);

    printSettings(*control.get());
    host.close();
    if (!script.error.empty()) return fail(script.error);
    std::printf("%s: screenshots in %s: page.bmp, frame-default.bmp, frame-changed.bmp\n", kToolName,
                script.folder.c_str());
    return 0;
}

}  // namespace
}  // namespace qlumen::host

int main(int argc, char** argv) {
    try {
        return qlumen::host::run(argc, argv);
    } catch (...) {
        return qlumen::host::reportFailure("qlumen-ui", "unexpected failure");
    }
}
