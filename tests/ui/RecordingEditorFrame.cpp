// A stand-in for the editor frame that records what the page asks of it,
// for the page's tests while the page is built without its frame. "Open"
// makes a hidden window so the page sees a real frame handle.
#include "RecordingEditorFrame.h"

#include "ui/EditorFrame.h"

namespace qlumen::ui {

namespace test {
FrameLog frameLog;
}  // namespace test

using test::frameLog;

EditorFrame::EditorFrame(FrameOwner& owner, HINSTANCE) noexcept { frameLog.owner = &owner; }

EditorFrame::~EditorFrame() {
    // Not counted: the page's own closing is what the tests look at.
    if (frameLog.window != nullptr) {
        DestroyWindow(frameLog.window);
        frameLog.window = nullptr;
    }
}

HRESULT EditorFrame::open(bool force) noexcept {
    frameLog.opens.push_back(force);
    if (frameLog.window == nullptr && (force || frameLog.openWithoutForce)) {
        frameLog.window = CreateWindowExA(0, "STATIC", "frame", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                          nullptr);
    }
    return S_OK;
}

void EditorFrame::close() noexcept {
    ++frameLog.closes;
    if (frameLog.window != nullptr) {
        DestroyWindow(frameLog.window);
        frameLog.window = nullptr;
    }
}

HWND EditorFrame::window() const noexcept { return frameLog.window; }

POINT EditorFrame::position() const noexcept { return frameLog.position; }

void EditorFrame::showBypass(bool on) noexcept { frameLog.bypassShown.push_back(on); }

}  // namespace qlumen::ui
