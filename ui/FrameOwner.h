// What the editor frame needs from the page that owns it.
#pragma once

#include <windows.h>

#include "plugin/IKestrelControl.h"
#include "vst2/aeffect.h"

namespace qlumen::ui {

// Every member is called on the owner's ui thread.
class FrameOwner {
public:
    // [ui thread] The page dialog: owner of the frame window.
    virtual HWND ownerWindow() const noexcept = 0;
    // [ui thread] The font the strip buttons draw their text in; not handed over.
    virtual HFONT buttonFont() const noexcept = 0;
    // [ui thread] The plug-in object's control interface, null while the page has none.
    virtual IKestrelControl* control() const noexcept = 0;
    // [ui thread] The hosted effect, null while the page has none.
    virtual AEffect* effect() const noexcept = 0;
    // [ui thread] numPrograms + 1 entries, "Custom" last; null while the page has none.
    virtual const PresetEntry* presetTable() const noexcept = 0;
    // [ui thread] Toggles the plug-in object's bypass and shows the new
    // state on every bypass button, the frame's included.
    virtual void toggleBypass() noexcept = 0;

protected:
    ~FrameOwner() = default;
};

}  // namespace qlumen::ui
