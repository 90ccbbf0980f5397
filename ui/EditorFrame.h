#pragma once
#include <windows.h>
#include "ui/FrameOwner.h"

namespace qlumen::ui {

class EditorFrame {           // a member of the page; holds the frame state
public:
  EditorFrame(FrameOwner& owner, HINSTANCE instance) noexcept;
  ~EditorFrame();             // closes an open frame
  [[nodiscard]] HRESULT open(bool force) noexcept;   // OpenFrame
  void close() noexcept;                              // CloseFrame
  [[nodiscard]] HWND window() const noexcept;         // frameWindow, null when closed
  [[nodiscard]] POINT position() const noexcept;      // xStart, yStart
  void showBypass(bool on) noexcept;                  // state to child 203 if open
};

}  // namespace qlumen::ui
