#pragma once
#include <windows.h>
#include "plugin/IKestrelControl.h"
#include "vst2/aeffect.h"

namespace qlumen::ui {

class FrameOwner {            // implemented by KestrelPropertyPage
public:
  virtual HWND ownerWindow() const noexcept = 0;      // the page dialog
  virtual HFONT buttonFont() const noexcept = 0;
  virtual IKestrelControl* control() const noexcept = 0;
  virtual AEffect* effect() const noexcept = 0;
  virtual const PresetEntry* presetTable() const noexcept = 0;
  virtual void toggleBypass() noexcept = 0;            // ToggleBypass of the page
protected: ~FrameOwner() = default;
};

}  // namespace qlumen::ui
