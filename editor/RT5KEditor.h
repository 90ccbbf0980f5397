// The enhancer's own editor: a 300 x 150 panel with three sliders (tags 0 to
// 2), the Music/Voice switch (tag 3) and a value display beside each.
//
// Threads. open, close, update and valueChanged run on the editor client
// thread that owns the panel's windows; idle on the idle thread;
// setParameter on whichever thread changed the parameter (the page thread
// for a preset, the client thread for the editor's own changes). Only the
// client thread touches controls: setParameter records the change in an
// atomic mask and asks for an update, and update() moves the controls from
// the effect's values.
#pragma once

#include <atomic>
#include <cstdint>

#include "vstgui/aeffguieditor.h"

namespace qlumen {

// Display converters (value, text of at least 8 bytes).
// (value - 0.5) x 200 with "%2.0f": -100 .. 100; computed at extended
// precision.
void formatCentred(float value, char* text);
// The value with "%2.2f": -20.00 .. 20.00.
void formatDecibels(float value, char* text);
// "MUSIC" from 0.5 up, else "VOICE".
void formatMusicVoice(float value, char* text);

class RT5KEditor : public AEffGUIEditor, public CControlListener {
public:
    explicit RT5KEditor(AudioEffect* effect);
    ~RT5KEditor() override;

    // Whether the panel background could be loaded (the editor is unusable
    // without it).
    bool hasBackground() const { return background_ != nullptr && background_->isLoaded(); }

    // [editor client thread]
    bool open(void* ptr) override;
    // [editor client thread]
    void close() override;
    // [idle thread] Posts pending updates; never touches a control.
    void idle() override;
    // [any thread] The effect took a new value of parameter index.
    void setParameter(VstInt32 index, float value) override;
    // [editor client thread] A slider or the switch changed by the user.
    void valueChanged(CDrawContext* context, CControl* control) override;

protected:
    // [editor client thread] Moves the changed controls to the effect's values.
    void update() override;

private:
    // Bits of pendingChanges_: one per parameter, and one for the redraw of
    // the sliders and displays asked for by idle.
    static constexpr std::uint32_t kRedrawAll = 1u << 4;
    void showParameter(VstInt32 index);

    CHorizontalSlider* slider0_ = nullptr;
    CHorizontalSlider* slider1_ = nullptr;
    CHorizontalSlider* slider2_ = nullptr;
    COnOffButton* switch3_ = nullptr;
    CParamDisplay* display0_ = nullptr;
    CParamDisplay* display1_ = nullptr;
    CParamDisplay* display2_ = nullptr;
    CParamDisplay* display3_ = nullptr;
    CBitmap* background_ = nullptr;
    std::atomic<bool> isOpen_{false};
    std::atomic<bool> needsRedraw_{false};
    std::atomic<std::uint32_t> pendingChanges_{0};
};

// [any thread] The editor for effect, registered with it; null (and the
// effect without an editor) when it cannot be made.
[[nodiscard]] AEffEditor* createRT5KEditor(AudioEffect* effect) noexcept;

}  // namespace qlumen
