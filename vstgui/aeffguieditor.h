// The graphical editor base: an AEffEditor whose panel is a CFrame of the
// control toolkit.
//
// Threads. open, close, update and everything the frame's views do (mouse,
// valueChanged, painting) run on the editor client thread, the one that
// opens the editor and so owns the CFrame window. idle runs on the idle
// thread: it only turns a pending update into a message posted to the frame
// window, never paints, never touches a view and never sends (it must not
// block on the client thread). postUpdate runs on any thread. On the posted
// message the client thread calls update() and then redraws the dirty views.
#pragma once

#include <atomic>

#include "vst2/aeffeditor.h"
#include "vstgui/vstgui.h"

class AEffGUIEditor : public AEffEditor {
public:
    explicit AEffGUIEditor(AudioEffect* effect);
    ~AEffGUIEditor() override;

    // [any thread] The editor's rectangle, whether open or not.
    bool getRect(ERect** rect) override;
    // [editor client thread] Keeps the parent window; derived editors build
    // their frame after calling this.
    bool open(void* ptr) override;
    // [editor client thread] Deletes the frame (and so its views).
    void close() override;
    // [idle thread] Posts a pending update to the frame window.
    void idle() override;
    // [any thread] Asks for an update at the next idle call.
    void postUpdate() override;
    // [any thread] 0 circular, 1 relative circular, 2 linear: how sliders
    // follow the mouse, for every editor of the process.
    bool setKnobMode(VstInt32 mode) override;
    static VstInt32 getKnobMode();

    // [editor client thread] Bracket a user gesture on parameter index for
    // the host (audioMasterBeginEdit / audioMasterEndEdit).
    virtual bool beginEdit(VstInt32 index);
    virtual bool endEdit(VstInt32 index);
    // [editor client thread] While a control tracks the mouse.
    void trackingIdle();

    // [editor client thread] Called on a posted update before the dirty
    // views are redrawn; derived editors move their controls here.
    virtual void update() {}

    CFrame* getFrame() const { return frame_; }

protected:
    // [editor client thread] Makes frame the editor's panel, published to the
    // idle thread through its window handle.
    void attachFrame(CFrame* newFrame);

    ERect rect_{};
    CFrame* frame_ = nullptr;

private:
    std::atomic<bool> updatePending_{false};
    // What idle posts to; null while closed.
    std::atomic<HWND> frameWindow_{nullptr};
};
