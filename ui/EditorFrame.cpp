#include "ui/EditorFrame.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "plugin/PresetTable.h"
#include "plugin/SettingsStore.h"
#include "resources/ResourceIds.h"
#include "ui/IdleThread.h"
#include "ui/SkinnedButton.h"
#include "ui/WindowClasses.h"
#include "win32/MessageWait.h"
#include "win32/UiMessages.h"

namespace qlumen::ui {
namespace {

// Presets listed in the popup (and applied by identifier) at most.
constexpr int kMaxListedPresets = 100;
// Linear knob mode for the editor's controls.
constexpr VstIntPtr kLinearKnobMode = 2;
// Position 2 of the menu's first popup: "Built-In Presets".
constexpr int kPresetsPopupPosition = 2;

void copyName(char (&target)[kPresetNameCapacity], const char* source, std::size_t sourceCapacity) noexcept {
    std::size_t length = 0;
    if (source != nullptr) {
        while (length < sourceCapacity && length + 1 < kPresetNameCapacity && source[length] != '\0') {
            ++length;
        }
        std::memcpy(target, source, length);
    }
    target[length] = '\0';
}

VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                   void* pointer = nullptr) noexcept {
    if (effect == nullptr || effect->dispatcher == nullptr) {
        return 0;
    }
    return effect->dispatcher(effect, opcode, index, value, pointer, 0.0f);
}

// The work area of the monitor nearest to the frame at x, y; the primary
// screen's when none answers.
RECT workAreaNear(long long x, long long y, SIZE frame, SIZE screen) noexcept {
    const auto clamped = [](long long value) {
        return static_cast<LONG>(std::clamp<long long>(value, INT_MIN / 2, INT_MAX / 2));
    };
    const RECT rect{clamped(x), clamped(y), clamped(x + frame.cx), clamped(y + frame.cy)};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoA(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info)) {
        return info.rcWork;
    }
    return {0, 0, screen.cx, screen.cy};
}

}  // namespace

POINT placeFrame(POINT stored, SIZE frame, int stripHeight, SIZE screen, bool firstOpening) noexcept {
    // In 64 bits: a stored position may be anything a 32-bit value holds.
    long long x = stored.x;
    long long y = stored.y;
    if (firstOpening) {
        if (x == 0 && y == 0) {
            y = 80;
            x = (screen.cx - frame.cx) / 2;
        }
        if (x + frame.cx > screen.cx) {
            x = static_cast<long long>(screen.cx) - frame.cx - 4;
        }
        if (y + frame.cy > screen.cy) {
            y = static_cast<long long>(screen.cy) - frame.cy - 4;
        }
    }
    // The whole strip on the work area of the nearest monitor, so that the
    // user can always reach the frame and drag it (a monitor removed since,
    // a position stored past an edge).
    const RECT work = workAreaNear(x, y, frame, screen);
    x = std::max<long long>(std::min<long long>(x, static_cast<long long>(work.right) - frame.cx), work.left);
    y = std::max<long long>(std::min<long long>(y, static_cast<long long>(work.bottom) - stripHeight), work.top);
    return {static_cast<LONG>(x), static_cast<LONG>(y)};
}

EditorFrame::EditorFrame(FrameOwner& owner, HINSTANCE instance) noexcept : owner_(owner), instance_(instance) {}

EditorFrame::~EditorFrame() {
    close();
}

// ---- opening ---------------------------------------------------------------

HRESULT EditorFrame::open(bool force) noexcept {
    if (frame_.handle() != nullptr) {
        return S_OK;  // one frame per page
    }
    const settings::FrameSettings stored = settings::readFrameSettings();
    if (!force && stored.openEditor) {
        openEditor_ = *stored.openEditor ? 1 : 0;
    }
    xStart_ = stored.xStart.value_or(xStart_);
    yStart_ = stored.yStart.value_or(yStart_);
    if (openEditor_ == 0 && !force) {
        return S_OK;
    }
    IKestrelControl* control = owner_.control();
    AEffect* effect = owner_.effect();
    if (control == nullptr || effect == nullptr) {
        return E_FAIL;
    }
    char* name = nullptr;
    copyName(presetName_, SUCCEEDED(control->GetPresetName(&name)) ? name : nullptr, kPresetNameCapacity);

    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (!titleStrip_.bitmap && !composeStrip()) {
        return E_FAIL;
    }
    const bool firstOpening = frameWidth_ == 0;
    if (firstOpening) {
        frameWidth_ = editorWidth_;
        frameHeight_ = editorHeight_ + titleStrip_.height;
    }
    const POINT placed = placeFrame({xStart_, yStart_}, {frameWidth_, frameHeight_}, titleStrip_.height,
                                    {screenWidth, screenHeight}, firstOpening);
    xStart_ = placed.x;
    yStart_ = placed.y;
    windowClosedWithOwner_ = nullptr;
    if (frame_.open(xStart_, yStart_, frameWidth_, frameHeight_, owner_.ownerWindow(), instance_) == nullptr) {
        return E_FAIL;
    }
    (void)control->SetEditorWindow(frame_.handle());
    buildContents();
    ShowWindow(frame_.handle(), SW_SHOW);
    UpdateWindow(frame_.handle());
    SetFocus(frame_.handle());
    return S_OK;
}

bool EditorFrame::composeStrip() noexcept {
    ERect* rect = nullptr;
    dispatch(owner_.effect(), effEditGetRect, 0, 0, &rect);
    // An effect without an editor answers no rectangle: there is nothing
    // to frame.
    if (rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top) {
        return false;
    }
    editorWidth_ = rect->right - rect->left;
    editorHeight_ = rect->bottom - rect->top;
    titleStrip_ = loadTitleStrip(instance_, editorWidth_);
    return static_cast<bool>(titleStrip_.bitmap);
}

void EditorFrame::buildContents() noexcept {
    startClientThread();

    const HWND frame = frame_.handle();
    const HFONT font = owner_.buttonFont();
    const ButtonSpec buttons[] = {
        {"Bypass", IDC_FRAME_BYPASS, {11, 3}, IDB_FRAME_BYPASS_OFF, IDB_FRAME_BYPASS_ON, ID_BYPASS},
        {"Close", IDC_FRAME_CLOSE, {titleStrip_.width - 25, 3}, IDB_FRAME_CLOSE, IDB_FRAME_CLOSE, ID_CLOSE},
        {"Preset", IDC_FRAME_PRESET, {54, 4}, IDB_FRAME_PRESET, IDB_FRAME_PRESET, ID_PRESETS},
    };
    for (const ButtonSpec& spec : buttons) {
        const HWND button = createSkinnedButton(frame, instance_, spec, font);
        if (button != nullptr && spec.childId == IDC_FRAME_PRESET) {
            SendMessageA(button, BTN_SETTEXT, 0, reinterpret_cast<LPARAM>(presetName_));
        }
    }

    buildPresetMenu();

    AEffect* effect = owner_.effect();
    dispatch(effect, effSetEditKnobMode, 0, kLinearKnobMode);
    // Counts the frame, takes a slot and starts the idle thread for the
    // first open frame of the process.
    idleSlot_ = acquireIdleSlot(effect);
    contentsBuilt_ = true;

    LONG bypass = 0;
    if (IKestrelControl* control = owner_.control(); control != nullptr && FAILED(control->GetBypass(&bypass))) {
        bypass = 0;
    }
    showBypass(bypass != 0);
}

void EditorFrame::startClientThread() noexcept {
    clientReady_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!clientReady_) {
        return;
    }
    DWORD id = 0;
    clientThread_.reset(CreateThread(nullptr, 0, clientThreadMain, this, 0, &id));
    if (!clientThread_) {
        return;  // the frame shows its strip over dark grey
    }
    clientThreadId_ = id;
    // Creating a child of the frame on the client thread sends messages to
    // this thread: answer them while waiting for the window (or the
    // thread's end, when it could not be created).
    const HANDLE handles[] = {clientReady_.get(), clientThread_.get()};
    (void)win32::waitAnyDispatchingSent(handles, 2);
}

void EditorFrame::buildPresetMenu() noexcept {
    presetMenu_.reset(LoadMenuA(instance_, MAKEINTRESOURCEA(IDR_FRAME_MENU)));
    const HMENU first = presetMenu_ ? GetSubMenu(presetMenu_.get(), 0) : nullptr;
    if (first == nullptr) {
        return;
    }
    win32::UniqueMenu presets(CreatePopupMenu());
    if (!presets) {
        return;
    }
    AEffect* effect = owner_.effect();
    const PresetEntry* table = owner_.presetTable();
    const int programs = effect != nullptr ? effect->numPrograms : 0;
    int listed = 0;
    if (table != nullptr) {
        for (; listed < programs && listed < kMaxListedPresets; ++listed) {
            char name[sizeof table[listed].name + 1] = {};
            std::memcpy(name, table[listed].name, sizeof table[listed].name);
            AppendMenuA(presets.get(), MF_STRING, static_cast<UINT_PTR>(listed), name);
        }
    }
    AppendMenuA(presets.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuA(presets.get(), MF_STRING, static_cast<UINT_PTR>(listed), kCustomPresetName);
    if (ModifyMenuA(first, ID_PRESETS, MF_BYCOMMAND | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(presets.get()),
                    "Built-In Presets")) {
        (void)presets.release();  // destroyed with presetMenu_ from now on
    }
}

// ---- client thread ---------------------------------------------------------

DWORD WINAPI EditorFrame::clientThreadMain(void* argument) {
    auto& frame = *static_cast<EditorFrame*>(argument);
    // Read on the ui thread, which waits for this thread's window.
    const HWND parent = frame.frame_.handle();
    const int top = frame.titleStrip_.height;
    const int width = frame.frameWidth_;
    const int height = frame.frameHeight_ - frame.titleStrip_.height;
    const HWND client = frame.client_.open(parent, top, width, height, frame.instance_);
    frame.clientWindow_.store(client);
    SetEvent(frame.clientReady_.get());
    if (client == nullptr) {
        return 1;
    }
    ShowWindow(client, SW_SHOWNORMAL);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

HWND EditorFrame::ClientWindow::open(HWND parent, int y, int width, int height, HINSTANCE instance) noexcept {
    return create(0, kClientClassName, "", WS_CHILD, 0, y, width, height, parent, nullptr, instance);
}

LRESULT EditorFrame::ClientWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    switch (message) {
        case WM_CREATE:
            // The editor builds its windows inside this one, on this thread.
            dispatch(frame_.owner_.effect(), effEditOpen, 0, 0, handle());
            return 0;
        case WM_DESTROY:
            dispatch(frame_.owner_.effect(), effEditClose);
            PostQuitMessage(0);
            return 0;
        default:
            return defaultHandling(message, wParam, lParam);
    }
}

// ---- closing ---------------------------------------------------------------

void EditorFrame::close() noexcept {
    windowClosedWithOwner_ = nullptr;
    if (frame_.handle() == nullptr || closing_) {
        return;
    }
    closing_ = true;
    releaseContents();
    DestroyWindow(frame_.handle());  // with its buttons
    if (IKestrelControl* control = owner_.control()) {
        (void)control->SetEditorWindow(nullptr);
    }
    closing_ = false;
}

void EditorFrame::releaseContents() noexcept {
    if (contentsBuilt_) {
        // After this no idle call is under way for the effect, and none follows.
        releaseIdleSlot(idleSlot_);
        idleSlot_ = kNoIdleSlot;
        contentsBuilt_ = false;
    }
    if (clientThread_) {
        // The client window is destroyed on its own thread (effEditClose
        // runs there); the thread may be sending to this one meanwhile.
        const HWND client = clientWindow_.load();
        if (client == nullptr || !PostMessageA(client, WM_CLOSE, 0, 0)) {
            PostThreadMessageA(clientThreadId_, WM_QUIT, 0, 0);
        }
        (void)win32::waitDispatchingSent(clientThread_.get());
        clientThread_.reset();
        clientThreadId_ = 0;
        clientReady_.reset();
    }
    clientWindow_.store(nullptr);
    presetMenu_.reset();
    settings::writeFramePosition(position());
}

// ---- frame window ----------------------------------------------------------

HWND EditorFrame::FrameWindow::open(int x, int y, int width, int height, HWND owner, HINSTANCE instance) noexcept {
    return create(0, kFrameClassName, "", WS_POPUP | WS_CLIPCHILDREN, x, y, width, height, owner, nullptr, instance);
}

LRESULT EditorFrame::FrameWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return frame_.frameMessage(message, wParam, lParam);
}

LRESULT EditorFrame::frameMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    switch (message) {
        case WM_PAINT:
            paintStrip();
            return 0;
        case WM_CLOSE:
            close();
            return 0;
        case WM_WINDOWPOSCHANGED:
            InvalidateRect(frame_.handle(), nullptr, FALSE);
            UpdateWindow(frame_.handle());
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == ID_PRESETS) {
                POINT cursor{};
                RECT client{};
                GetCursorPos(&cursor);
                ScreenToClient(frame_.handle(), &cursor);
                GetClientRect(frame_.handle(), &client);
                if (!PtInRect(&client, cursor)) {
                    return frame_.defaultHandling(message, wParam, lParam);
                }
            }
            onCommand(LOWORD(wParam));
            return 0;
        case WM_LBUTTONDOWN:
            dragFrame(lParam);
            return 0;
        case WM_DESTROY:
            // Destroyed from outside (with its owner, the page dialog): the
            // editor and the threads go first, as in close().
            if (!closing_) {
                // The page's window goes next, with the frame open as it began
                // to close: the page stores the frame as open.
                windowClosedWithOwner_ = frame_.handle();
                closing_ = true;
                releaseContents();
                if (IKestrelControl* control = owner_.control()) {
                    (void)control->SetEditorWindow(nullptr);
                }
                closing_ = false;
            }
            return 0;
        default:
            return frame_.defaultHandling(message, wParam, lParam);
    }
}

void EditorFrame::paintStrip() noexcept {
    const win32::PaintDc paint(frame_.handle());
    if (!paint || !titleStrip_.bitmap) {
        return;
    }
    const win32::UniqueMemoryDc source(CreateCompatibleDC(paint.get()));
    if (!source) {
        return;
    }
    const win32::SelectedObject strip(source.get(), titleStrip_.bitmap.get());
    BitBlt(paint.get(), 0, 0, titleStrip_.width, titleStrip_.height, source.get(), 0, 0, SRCCOPY);
}

void EditorFrame::onCommand(WORD command) noexcept {
    switch (command) {
        case ID_BYPASS:
            owner_.toggleBypass();
            return;
        case ID_PRESETS:
            showPresetsPopup();
            return;
        case ID_CLOSE:
            close();
            return;
        default:
            if (command < kMaxListedPresets) {
                applyPreset(command);
            }
            return;
    }
}

void EditorFrame::showPresetsPopup() noexcept {
    const HMENU first = presetMenu_ ? GetSubMenu(presetMenu_.get(), 0) : nullptr;
    const HMENU presets = first != nullptr ? GetSubMenu(first, kPresetsPopupPosition) : nullptr;
    if (presets == nullptr) {
        return;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    // The choice comes back as a WM_COMMAND of its own.
    TrackPopupMenu(presets, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, frame_.handle(),
                   nullptr);
}

void EditorFrame::applyPreset(int index) noexcept {
    AEffect* effect = owner_.effect();
    const PresetEntry* table = owner_.presetTable();
    // The table holds numPrograms + 1 entries: an identifier past the
    // custom entry has no entry to read.
    if (effect == nullptr || table == nullptr || effect->setParameter == nullptr || index > effect->numPrograms) {
        return;
    }
    const PresetEntry& entry = table[index];
    // The plain entry: the host is not told, so the name does not turn
    // into "Custom".
    for (VstInt32 parameter = 0; parameter < 4; ++parameter) {
        effect->setParameter(effect, parameter, entry.values[parameter]);
    }
    copyName(presetName_, entry.name, sizeof entry.name);
    SendDlgItemMessageA(frame_.handle(), IDC_FRAME_PRESET, BTN_SETTEXT, 0, reinterpret_cast<LPARAM>(presetName_));
    if (IKestrelControl* control = owner_.control()) {
        (void)control->SetPresetName(presetName_);
    }
}

void EditorFrame::dragFrame(LPARAM clickPoint) noexcept {
    const HWND frame = frame_.handle();
    POINT point{GET_X_LPARAM(clickPoint), GET_Y_LPARAM(clickPoint)};
    ClientToScreen(frame, &point);
    // The system's own move loop, until the button is released.
    SendMessageA(frame, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    if (frame_.handle() == nullptr) {
        return;  // closed while moving
    }
    RECT rect{};
    if (GetWindowRect(frame, &rect)) {
        xStart_ = rect.left;
        yStart_ = rect.top;
    }
    SetFocus(frame);
}

void EditorFrame::showBypass(bool on) noexcept {
    if (frame_.handle() != nullptr) {
        SendDlgItemMessageA(frame_.handle(), IDC_FRAME_BYPASS, on ? BTN_SETSTATE1 : BTN_SETSTATE0, 0, 0);
    }
}

}  // namespace qlumen::ui
