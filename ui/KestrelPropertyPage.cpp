/*
 * Runs the plug-in's property page from creation to teardown: WM_INITDIALOG builds the buttons and
 * opens the editor frame, and WM_DESTROY stores the settings and closes the frame again. The
 * control interface, effect and preset table picked up in SetObjects are shared with the frame,
 * which gets this page as its owner. Button presses arrive as WM_COMMAND and end in toggleBypass,
 * openMakerPage or frame_.open. The frame has to be closed before those shared pointers change or
 * the page goes.
 */
#include "ui/KestrelPropertyPage.h"

#include <cstdio>
#include <cstring>
#include <shellapi.h>

#include "plugin/SettingsStore.h"
#include "resources/ResourceIds.h"
#include "ui/SkinnedButton.h"
#include "ui/WindowClasses.h"
#include "win32/UiMessages.h"
#include "win32/Window.h"

namespace qlumen::ui {
namespace {

constexpr com::PageResources kPageResources{IDS_PAGE_TITLE, IDS_PAGE_HELP_FILE, IDS_PAGE_DOC_STRING, 0,
                                            IDD_PROPERTY_PAGE};

// In creation order; positions in the dialog's client pixels.
constexpr ButtonSpec kPageButtons[] = {
    {"Bypass", IDC_PAGE_BYPASS, {212, 0}, IDB_PAGE_BYPASS_OFF, IDB_PAGE_BYPASS_ON, ID_BYPASS},
    {"Open GUI", IDC_PAGE_OPENGUI, {2, 0}, IDB_PAGE_OPENGUI, IDB_PAGE_OPENGUI_SIZE, ID_OPENGUI},
    {"ZOZIROZEDI", IDC_PAGE_MAKER, {224, 158}, IDB_PAGE_MAKER, IDB_PAGE_MAKER_SIZE, ID_MAKER},
};

// The function's own address lies in the module this code is linked into, so resources and window
// classes are taken from there and not from the host's executable.
HINSTANCE ownModule() noexcept {
    return win32::moduleContaining(reinterpret_cast<const void*>(&ownModule));
}

// A negative height asks for a character height of 9 units, where a positive one would set the
// cell height; the average width is set to 4. The result can be null, which finalConstruct turns
// into a failed creation.
HFONT createButtonFont() noexcept {
    return CreateFontA(-9, 4, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_STRING_PRECIS, CLIP_STROKE_PRECIS,
                       DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
}

// A row whose after is null is a whole sentence and is printed without the target. Otherwise the
// target goes between the halves: code 5 with target a.htm gives "The operating system denied
// access to the file a.htm."
struct ShellFailure {
    INT_PTR code;
    const char* before;  // the text, or the part before the target
    const char* after;   // the part after the target; null without one
};

constexpr ShellFailure kShellFailures[] = {
    {0, "The operating system is out of memory or resources.", nullptr},
    {2, "The ", " file was not found."},
    {3, "The specified path was not found.", nullptr},
    {5, "The operating system denied access to the file ", "."},
    {8, "There was not enough memory to complete the operation.", nullptr},
    {11, "The .exe file is invalid (non-Microsoft Win32 .exe or error in .exe image).", nullptr},
    {26, "A sharing violation occurred.", nullptr},
    {27, "The file name association is incomplete or invalid.", nullptr},
    {28, "The DDE transaction could not be completed because the request timed out.", nullptr},
    {29, "The DDE transaction failed.", nullptr},
    {30,
     "The Dynamic Data Exchange (DDE) transaction could not be completed because other DDE transactions were "
     "being processed.",
     nullptr},
    {31, "There is no application associated with the given file name extension.", nullptr},
    {32, "The specified dynamic-link library (DLL) was not found.", nullptr},
};

}  // namespace

void makerFailureText(INT_PTR code, const char* target, char* text, size_t capacity) noexcept {
    // Without room for even a terminator the buffer stays untouched; from here on snprintf can
    // terminate whatever it cuts.
    if (text == nullptr || capacity == 0) {
        return;
    }
    if (target == nullptr) {
        target = "";
    }
    for (const ShellFailure& failure : kShellFailures) {
        if (failure.code == code) {
            if (failure.after == nullptr) {
                std::snprintf(text, capacity, "%s", failure.before);
            } else {
                std::snprintf(text, capacity, "%s%s%s", failure.before, target, failure.after);
            }
            return;
        }
    }
    // A code without a row, such as 7, still reports the target and the number. The cast matches
    // %ld, because INT_PTR is 64 bits wide in a 64-bit build while long stays at 32.
    std::snprintf(text, capacity, "The web page %s could not be opened (error %ld).", target, static_cast<long>(code));
}

// Bases are built before members, so the base receives ownModule() directly: instance_ is not set
// yet. The members then follow their order of declaration, which puts instance_ before the bitmap
// loaded from it, and background_ before its size.
KestrelPropertyPage::KestrelPropertyPage() noexcept
    : PropertyPageImpl(ownModule(), kPageResources),
      instance_(ownModule()),
      background_(LoadBitmapA(instance_, MAKEINTRESOURCEA(IDB_PAGE_BACKGROUND))),
      backgroundSize_(win32::bitmapSize(background_.get())),
      buttonFont_(createButtonFont()),
      classesRegistered_(registerUiWindowClasses(instance_)),
      frame_(*this, instance_) {}

KestrelPropertyPage::~KestrelPropertyPage() {
    // A host that never deactivated the page: the window goes before the
    // objects its handlers use.
    if (HWND dialog = handle()) {
        // DestroyWindow delivers WM_DESTROY before it returns, while this is still a complete
        // KestrelPropertyPage, so handleDialogMessage can save the settings with its members
        // alive.
        DestroyWindow(dialog);
    }
}

void* KestrelPropertyPage::interfaceFor(REFIID riid) noexcept {
    // Both identifiers yield the same pointer, as COM identity requires. The cast matters because,
    // with several bases, the interface's address can differ from the object's. No reference is
    // added here.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPage)) {
        return static_cast<IPropertyPage*>(this);
    }
    return nullptr;
}

HRESULT KestrelPropertyPage::finalConstruct() noexcept {
    // The constructor cannot return an error, so its results are checked here. A missing
    // background is tolerated: paintBackground then draws nothing.
    if (!classesRegistered_ || !buttonFont_) {
        return E_FAIL;
    }
    return S_OK;
}

HRESULT KestrelPropertyPage::SetObjects(ULONG count, IUnknown** objects) noexcept {
    if (count == 0) {
        return S_OK;
    }
    if (objects == nullptr) {
        return E_POINTER;
    }
    for (ULONG i = 0; i < count; ++i) {
        if (objects[i] == nullptr) {
            continue;
        }
        com::ComPtr<IKestrelControl> found;
        if (FAILED(objects[i]->QueryInterface(IID_IKestrelControl, found.putVoid())) || !found) {
            continue;
        }
        AEffect* effect = nullptr;
        PresetEntry* table = nullptr;
        // A failed getter may have written to its out parameter, so the pointer is reset. The
        // object is still accepted, with null for that part.
        if (FAILED(found->GetEffect(&effect))) {
            effect = nullptr;
        }
        if (FAILED(found->GetPresetTable(&table))) {
            table = nullptr;
        }
        // The frame's editor, idle slot and client thread belong to the
        // effect the page holds, which may go once the host lets go of its
        // object: the frame closes before the objects change and opens
        // again on the new effect.
        const bool reopen = found.get() != control_.get() && frame_.window() != nullptr;
        if (reopen) {
            frame_.close();
        }
        // After this move found is empty, so reopen had to be worked out earlier. Getting the same
        // object again refreshes the two pointers and leaves an open frame alone.
        control_ = std::move(found);
        effect_ = effect;
        presetTable_ = table;
        if (reopen) {
            (void)frame_.open(true);
        }
        break;
    }
    return S_OK;
}

HRESULT KestrelPropertyPage::Apply() noexcept {
    setDirty(false);
    return S_OK;
}

SIZE KestrelPropertyPage::pageSize(SIZE dialogSize) const noexcept {
    // Each axis takes the larger value by itself: a 200 x 180 dialog with a 240 x 170 background
    // gives 240 x 180.
    return {dialogSize.cx > backgroundSize_.cx ? dialogSize.cx : backgroundSize_.cx,
            dialogSize.cy > backgroundSize_.cy ? dialogSize.cy : backgroundSize_.cy};
}

void KestrelPropertyPage::toggleBypass() noexcept {
    if (!control_) {
        return;
    }
    LONG bypass = 0;
    if (FAILED(control_->GetBypass(&bypass))) {
        return;
    }
    // Zero leads to SetBypass(1), and a nonzero state to SetBypass(0). The buttons change only
    // once the object has accepted the new state, so a failed call does not leave them showing a
    // switch that never happened.
    const bool on = bypass == 0;
    if (FAILED(control_->SetBypass(on ? 1 : 0))) {
        return;
    }
    frame_.showBypass(on);
    if (HWND dialog = handle()) {
        SendDlgItemMessageA(dialog, IDC_PAGE_BYPASS, on ? BTN_SETSTATE1 : BTN_SETSTATE0, 0, 0);
    }
}

bool KestrelPropertyPage::openMakerPage(HWND window, const char* target, bool report) noexcept {
    const auto code = reinterpret_cast<INT_PTR>(ShellExecuteA(window, "open", target, nullptr, nullptr, SW_SHOWNORMAL));
    // The returned handle is only a number: above 32 means success, and the rest are the error
    // codes that makerFailureText looks up.
    if (code > 32) {
        return true;
    }
    if (report) {
        char text[512];
        makerFailureText(code, target, text, sizeof text);
        char caption[256] = "";
        LoadStringA(instance_, IDS_PLUGIN_FRIENDLY_NAME, caption, sizeof caption);
        MessageBoxA(window, text, caption, MB_OK | MB_ICONERROR);
    }
    return false;
}

void KestrelPropertyPage::createButtons() noexcept {
    // A button that cannot be created is passed over and the others still appear.
    for (const ButtonSpec& spec : kPageButtons) {
        (void)createSkinnedButton(handle(), instance_, spec, buttonFont_.get());
    }
}

void KestrelPropertyPage::saveSettings() noexcept {
    // Without the plug-in object there is nothing true to store.
    if (!control_) {
        return;
    }
    settings::PageSettings values;
    if (SUCCEEDED(
            settings::collectPageSettings(control_.get(), frame_.windowAsOwnerCloses(), frame_.position(), values))) {
        settings::writePageSettings(values);
    }
}

void KestrelPropertyPage::paintBackground() noexcept {
    const win32::PaintDc paint(handle());
    if (!paint || !background_) {
        return;
    }
    const win32::UniqueMemoryDc memory(CreateCompatibleDC(paint.get()));
    if (!memory) {
        return;
    }
    // Declared after the memory context, so it is destroyed first and the bitmap is out of the
    // context before that is deleted.
    const win32::SelectedObject selected(memory.get(), background_.get());
    const int width = backgroundSize_.cx;
    const int height = backgroundSize_.cy;
    BitBlt(paint.get(), 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
    // The dialog's size follows the system's DPI and the host's sheet; where
    // it is larger than the picture, the picture's last column and row go on
    // to the edges, so no unskinned area shows.
    RECT client{};
    GetClientRect(handle(), &client);
    // An empty size would make the source column or row below -1.
    if (width <= 0 || height <= 0) {
        return;
    }
    // With a 300 x 200 picture in a 320 x 210 client area, right is 20 and below is 10: column 299
    // fills x 300 to 319, row 199 fills y 200 to 209, and pixel (299, 199) fills the 20 x 10
    // corner.
    const int right = client.right - width;
    const int below = client.bottom - height;
    if (right > 0) {
        StretchBlt(paint.get(), width, 0, right, height, memory.get(), width - 1, 0, 1, height, SRCCOPY);
    }
    if (below > 0) {
        StretchBlt(paint.get(), 0, height, width, below, memory.get(), 0, height - 1, width, 1, SRCCOPY);
    }
    if (right > 0 && below > 0) {
        StretchBlt(paint.get(), width, height, right, below, memory.get(), width - 1, height - 1, 1, 1, SRCCOPY);
    }
}

// TRUE tells the dialog manager that the message is dealt with, its result having been left
// through setMessageResult; FALSE leaves the message to default handling.
INT_PTR KestrelPropertyPage::handleDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    switch (message) {
        case WM_STYLECHANGING:
            // Lets the host's dialog navigation walk into the page.
            if (wParam == static_cast<WPARAM>(GWL_EXSTYLE)) {
                // The system applies styleNew after this message returns, so changing it in place
                // is enough.
                reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew |= WS_EX_CONTROLPARENT;
                setMessageResult(0);
            } else {
                setMessageResult(1);
            }
            return TRUE;
        case WM_INITDIALOG: {
            // The buttons come first because the bypass state below is sent to one of them by its
            // child id.
            createButtons();
            LONG bypass = 0;
            if (control_ && SUCCEEDED(control_->GetBypass(&bypass))) {
                SendDlgItemMessageA(handle(), IDC_PAGE_BYPASS, bypass != 0 ? BTN_SETSTATE1 : BTN_SETSTATE0, 0, 0);
            }
            (void)frame_.open(false);
            return FALSE;  // the focus stays where the host put it
        }
        case WM_DESTROY:
            // Saving reads the frame's window state and position, so it has to run before the
            // frame is closed.
            saveSettings();
            frame_.close();
            setMessageResult(0);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_BYPASS:
                    toggleBypass();
                    break;
                case ID_MAKER:
                    (void)openMakerPage(handle(), kMakerAddress, true);
                    break;
                case ID_OPENGUI:
                    // While the frame has a window, another press does nothing.
                    if (frame_.window() == nullptr) {
                        (void)frame_.open(true);
                    }
                    break;
                default:
                    break;
            }
            setMessageResult(0);
            return TRUE;
        case WM_PAINT:
            paintBackground();
            setMessageResult(0);
            return TRUE;
        default:
            return FALSE;
    }
}

HRESULT createKestrelPropertyPage(IUnknown* outer, REFIID riid, void** object) noexcept {
    return com::createComObject<KestrelPropertyPage>(outer, riid, object);
}

}  // namespace qlumen::ui
