// A test host for editors: a counting host callback, a client thread that
// owns a top-level window with a message loop and opens an editor into it
// through the effect's dispatcher, input in the host window's panel pixels,
// and captures taken on the client thread. The input and pixel plumbing
// itself is shared with the other UI tests.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "tests/support/WindowsUi.h"
#include "vst2/aeffect.h"

namespace qlumen::test {

// What the effect told the host, per opcode and parameter index.
struct HostCounts {
    static constexpr int kIndexes = 8;
    std::atomic<int> automate[kIndexes];
    std::atomic<int> beginEdit[kIndexes];
    std::atomic<int> endEdit[kIndexes];
    std::atomic<float> automatedValue[kIndexes];
    std::atomic<int> idle;
    // Edits begun and not yet ended, over all indexes; never below zero in a
    // sound run.
    std::atomic<int> openEdits;
    std::atomic<int> unbalancedEnds;
    void reset();
};

HostCounts& hostCounts();
VstIntPtr VSTCALLBACK countingHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                           float opt);

// Where the host window sits on the screen.
inline constexpr POINT kHostOrigin{100, 100};

class ClientThread {
public:
    explicit ClientThread(SIZE size = SIZE{300, 150});
    ~ClientThread();
    ClientThread(const ClientThread&) = delete;
    ClientThread& operator=(const ClientThread&) = delete;

    // Runs work on the client thread and waits for it.
    void run(const std::function<void()>& work);
    HWND window() const { return window_; }
    DWORD threadId() const { return threadId_; }

    // effEditOpen with the host window as parent, on the client thread.
    VstIntPtr openEditor(AEffect* effect);
    void closeEditor(AEffect* effect);
    // The editor's window: the host window's first child, or null.
    HWND editorWindow() const;

private:
    void loop(SIZE size);
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::thread thread_;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    HANDLE ready_ = nullptr;
};

// [any thread but the client thread] Input in panel pixels of the host
// window; heldKey as for moveToScreen.
void moveTo(POINT panel, WORD heldKey = 0);
void clickAt(POINT panel);

// [any thread but the client thread] Lets input already sent reach its
// window and be handled.
void settle(const ClientThread& client);

// The pixels a window shows, captured on the client thread after it has
// painted everything pending, as COLORREFs.
class Capture {
public:
    Capture(ClientThread& client, HWND window);
    COLORREF at(int x, int y) const;
    // Pixels of exactly color within [left, right) x [top, bottom).
    int count(RECT box, COLORREF color) const;

private:
    Pixels pixels_;
};

}  // namespace qlumen::test
