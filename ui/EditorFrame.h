// The editor frame: a skinned popup window, owned by the page dialog, that
// shows the effect's own editor under a title strip with three buttons
// (Bypass, Preset with its presets popup, Close). The user drags it by the
// strip; its position goes to the settings store as it closes.
//
// Threads. The page's ui thread owns the frame window, the strip buttons
// and the presets menu, and runs open, close, every command, the drag and
// the preset application. Each open frame has a client thread that owns the
// client window and with it every window of the effect's editor:
// effEditOpen and effEditClose run there, from the client window's
// WM_CREATE and WM_DESTROY. The process-wide idle thread (IdleThread.h)
// gives the editor its idle calls. Closing clears the idle slot first, then
// asks the client thread to destroy its window and waits for the thread,
// answering sent messages meanwhile (the editor may be sending the Preset
// button its text at that moment), and destroys the frame window last.
#pragma once

#include <windows.h>

#include <atomic>

#include "plugin/IKestrelControl.h"
#include "ui/FrameOwner.h"
#include "ui/TitleStrip.h"
#include "win32/Handles.h"
#include "win32/Window.h"

namespace qlumen::ui {

// [ui thread] Where a frame of size `frame`, whose top stripHeight pixels are
// its title strip, opens when stored says x, y. At the first opening nothing
// stored (0, 0) centres it 80 pixels below the top, and a frame past the
// right or bottom screen edge moves to 4 pixels inside it. At every opening
// the whole strip is then brought onto the work area of the nearest monitor.
[[nodiscard]] POINT placeFrame(POINT stored, SIZE frame, int stripHeight, SIZE screen, bool firstOpening) noexcept;

class EditorFrame {
public:
    // [ui thread] instance: where the bitmaps, the menu and the window
    // classes (registered by the page) are found.
    EditorFrame(FrameOwner& owner, HINSTANCE instance) noexcept;
    // [ui thread] Closes an open frame.
    ~EditorFrame();
    EditorFrame(const EditorFrame&) = delete;
    EditorFrame& operator=(const EditorFrame&) = delete;

    // [ui thread] Reads the stored frame settings and, when force is set or
    // the stored OpenEditor (or the default, on) says so, opens the frame.
    // S_OK also when nothing is opened or the frame is open already;
    // E_FAIL when the frame cannot be opened (nothing is then left behind).
    [[nodiscard]] HRESULT open(bool force) noexcept;
    // [ui thread] Closes the editor and the frame and stores the position;
    // nothing when closed.
    void close() noexcept;

    // [ui thread] The frame window, null while closed.
    [[nodiscard]] HWND window() const noexcept { return frame_.handle(); }
    // [ui thread] The frame window as the page's window began to go: the
    // open frame, or the one destroyed with its owner since (a host that
    // destroys its own window first); null when the frame was closed.
    [[nodiscard]] HWND windowAsOwnerCloses() const noexcept {
        return window() != nullptr ? window() : windowClosedWithOwner_;
    }
    // [ui thread] The frame's last known screen position.
    [[nodiscard]] POINT position() const noexcept { return {xStart_, yStart_}; }
    // [ui thread] Shows the bypass state on the frame's Bypass button, if open.
    void showBypass(bool on) noexcept;

private:
    // The frame window's handler; its messages go to frameMessage.
    class FrameWindow final : public win32::Window {
    public:
        explicit FrameWindow(EditorFrame& frame) noexcept : frame_(frame) {}
        // [ui thread]
        HWND open(int x, int y, int width, int height, HWND owner, HINSTANCE instance) noexcept;

    private:
        // [ui thread]
        LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept override;
        EditorFrame& frame_;
        friend class EditorFrame;
    };

    // The client window's handler: opens the editor in WM_CREATE and closes
    // it in WM_DESTROY, which also ends the client thread's loop.
    class ClientWindow final : public win32::Window {
    public:
        explicit ClientWindow(EditorFrame& frame) noexcept : frame_(frame) {}
        // [editor client thread]
        HWND open(HWND parent, int y, int width, int height, HINSTANCE instance) noexcept;

    private:
        // [editor client thread]
        LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept override;
        EditorFrame& frame_;
    };

    // [editor client thread] Creates the client window, signals clientReady_
    // and runs the loop until the window is destroyed.
    static DWORD WINAPI clientThreadMain(void* frame);

    // [ui thread] The parts of open and close between the frame window's
    // creation and destruction.
    [[nodiscard]] bool composeStrip() noexcept;
    void buildContents() noexcept;
    void startClientThread() noexcept;
    void buildPresetMenu() noexcept;
    void releaseContents() noexcept;
    // [ui thread] Frame window messages.
    LRESULT frameMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    void onCommand(WORD command) noexcept;
    void showPresetsPopup() noexcept;
    void applyPreset(int index) noexcept;
    void dragFrame(LPARAM clickPoint) noexcept;
    void paintStrip() noexcept;

    FrameOwner& owner_;
    HINSTANCE instance_;
    int openEditor_ = 1;

    FrameWindow frame_{*this};    // frameWindow: its handle
    ClientWindow client_{*this};  // lives on the client thread
    std::atomic<HWND> clientWindow_{nullptr};
    int idleSlot_ = -1;
    win32::UniqueHandle clientThread_;
    win32::UniqueHandle clientReady_;  // set once the client window exists or failed
    DWORD clientThreadId_ = 0;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int editorWidth_ = 0;
    int editorHeight_ = 0;
    TitleStrip titleStrip_;  // bitmap, stripWidth, stripHeight
    int xStart_ = 0;
    int yStart_ = 0;
    win32::UniqueMenu presetMenu_;
    char presetName_[kPresetNameCapacity] = {};
    bool closing_ = false;
    bool contentsBuilt_ = false;
    HWND windowClosedWithOwner_ = nullptr;  // destroyed from outside, not by close()
};

}  // namespace qlumen::ui
