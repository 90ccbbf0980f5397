/*
 * Counts what an effect reports to its host and hosts its editor in a window that a separate
 * client thread owns. That thread creates the window, signals that it is ready and pumps messages;
 * other threads give it work by sending a message that carries a pointer to a function object, so
 * the call returns once the work is done. Mouse helpers turn panel positions into screen
 * positions, and captures are painted and read on the client thread. The counters are one set
 * shared by all hosts, so a test that needs fresh numbers resets them first.
 */
#include "tests/vstgui/UiTestHost.h"

namespace qlumen::test {
namespace {

constexpr UINT kRunMessage = WM_APP + 7;
constexpr char kHostClassName[] = "QlumenTestHost";

HostCounts counts;

}  // namespace

void HostCounts::reset() {
    for (int i = 0; i < kIndexes; ++i) {
        automate[i] = 0;
        beginEdit[i] = 0;
        endEdit[i] = 0;
        // VST 2 parameters run from 0 to 1, so a slot still at -1 has had no automation since the
        // reset.
        automatedValue[i] = -1.0f;
    }
    idle = 0;
    openEdits = 0;
    unbalancedEnds = 0;
}

HostCounts& hostCounts() {
    return counts;
}

VstIntPtr VSTCALLBACK countingHostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
    // Indexes outside 0 to 7 have no slot in the arrays; an edit on index 12 still moves
    // openEdits.
    const bool indexed = index >= 0 && index < HostCounts::kIndexes;
    switch (opcode) {
        case audioMasterAutomate:
            if (indexed) {
                // Stored before the count goes up, so a reader that sees the new count finds this
                // value or a later one.
                counts.automatedValue[index] = opt;
                ++counts.automate[index];
            }
            return 0;
        case audioMasterBeginEdit:
            if (indexed) ++counts.beginEdit[index];
            ++counts.openEdits;
            return 1;
        case audioMasterEndEdit:
            if (indexed) ++counts.endEdit[index];
            // With no edit open, an end takes openEdits from 0 to -1 and counts as unbalanced.
            if (--counts.openEdits < 0) ++counts.unbalancedEnds;
            return 1;
        case audioMasterIdle:
            ++counts.idle;
            return 0;
        case audioMasterVersion:
            return 2;
        default:
            return 0;
    }
}

// --- Client thread -------------------------------------------------------------

ClientThread::ClientThread(SIZE size) {
    // Manual-reset and unsignalled; it must exist before the thread starts, since loop sets it.
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, size] { loop(size); });
    WaitForSingleObject(ready_, 10000);
}

ClientThread::~ClientThread() {
    // WM_CLOSE destroys the window, WM_DESTROY posts the quit message, and that ends loop so that
    // join can return.
    if (window_ != nullptr) PostMessageA(window_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
    CloseHandle(ready_);
}

LRESULT CALLBACK ClientThread::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // The function object lives in the sender's frame, which stays blocked in SendMessageA
        // until this returns.
        case kRunMessage:
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return 0;
        case WM_MOUSEWHEEL: {
            // A host forwards the wheel to the editor's window under the pointer.
            HWND child = GetWindow(window, GW_CHILD);
            return child != nullptr ? SendMessageA(child, message, wParam, lParam) : 0;
        }
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

void ClientThread::loop(SIZE size) {
    threadId_ = GetCurrentThreadId();
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ClientThread::procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kHostClassName;
    RegisterClassExA(&windowClass);
    window_ =
        CreateWindowExA(WS_EX_TOPMOST, kHostClassName, "host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, kHostOrigin.x,
                        kHostOrigin.y, size.cx, size.cy, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // Signalled even when no window was made, so the constructor need not sit out its ten seconds.
    SetEvent(ready_);
    if (window_ == nullptr) return;
    SetForegroundWindow(window_);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    window_ = nullptr;
}

void ClientThread::run(const std::function<void()>& work) {
    SendMessageA(window_, kRunMessage, 0, reinterpret_cast<LPARAM>(&work));
}

VstIntPtr ClientThread::openEditor(AEffect* effect) {
    VstIntPtr result = 0;
    run([&] { result = effect->dispatcher(effect, effEditOpen, 0, 0, window_, 0.0f); });
    return result;
}

void ClientThread::closeEditor(AEffect* effect) {
    run([&] { effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f); });
}

HWND ClientThread::editorWindow() const {
    return GetWindow(window_, GW_CHILD);
}

// --- Input ---------------------------------------------------------------------

void moveTo(POINT panel, WORD heldKey) {
    // With the origin at (100, 100), panel point (20, 30) becomes screen point (120, 130).
    moveToScreen(POINT{kHostOrigin.x + panel.x, kHostOrigin.y + panel.y}, heldKey);
}

void clickAt(POINT panel) {
    moveTo(panel);
    pressLeft();
    releaseLeft();
}

void settle(const ClientThread& client) {
    // Input reaches the queue through the server; then wait for the client
    // thread to have emptied its queue (input, posts, paints) twice in a row.
    Sleep(30);
    int quiet = 0;
    for (int i = 0; i < 200 && quiet < 2; ++i) {
        DWORD pending = 0;
        // GetQueueStatus reports on the calling thread's queue, so it has to run on the client
        // thread; the high word holds what is queued now.
        const_cast<ClientThread&>(client).run([&] { pending = HIWORD(GetQueueStatus(QS_ALLINPUT)); });
        quiet = pending == 0 ? quiet + 1 : 0;
        Sleep(10);
    }
}

// --- Capture -------------------------------------------------------------------

Capture::Capture(ClientThread& client, HWND window) {
    client.run([&] {
        // Without RDW_INVALIDATE this paints just the areas already marked dirty, so a missing
        // invalidation in the editor stays visible in the capture.
        RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        pixels_ = capture(window);
    });
}

COLORREF Capture::at(int x, int y) const {
    // Lets count take a box that reaches past the edge: the outside pixels match no real colour.
    if (x < 0 || y < 0 || x >= pixels_.width || y >= pixels_.height) return CLR_INVALID;
    return colorRef(pixels_.at(x, y));
}

int Capture::count(RECT box, COLORREF color) const {
    int found = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            found += at(x, y) == color ? 1 : 0;
    return found;
}

}  // namespace qlumen::test
