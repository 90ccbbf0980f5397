// What the Windows UI tests share: real mouse and keyboard input, message
// pumping, captures of what windows and the screen show, and pixel
// comparison.
//
// Input goes through SendInput, so it reaches windows as the user's would:
// through the server's input queue, hit testing, capture and any modal loop
// a click starts (a menu, a window move). It must be injected from a thread
// other than the one owning the target window, and that owner must keep
// dispatching meanwhile: a window thread that blocks injecting its own input
// never takes it, and a modal loop it enters would never return.
//
// Modifier keys that must be seen held during a mouse event go down in the
// same SendInput batch as that event: Wine re-reads the modifier state from
// the X server at each pointer event, so a key sent down earlier on its own
// is not seen held by later ones.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/host/Pixels.h"

namespace qlumen::test {

// --- Pumping ----------------------------------------------------------------

// [ui thread] Dispatches this thread's messages until done() holds or
// timeoutMs passes; the final value of done().
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 3000);
// [ui thread] Dispatches this thread's messages for about ms milliseconds.
void pumpFor(DWORD ms);
// [ui thread] Runs script on a thread of its own while this thread
// dispatches messages (through any modal loop the script starts); true when
// the script finished within timeoutMs.
bool runWhileDispatching(const std::function<void()>& script, DWORD timeoutMs = 15000);
// [any thread] Polls condition without dispatching until it holds; false on
// timeout.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 3000);

// --- Input, in screen coordinates --------------------------------------------
// [any thread but the target window's] Each call is one SendInput batch and
// returns at once; the owner of the window takes the events when it next
// dispatches.

// heldKey (a virtual key, 0 for none) goes down in the same batch.
void moveToScreen(POINT screen, WORD heldKey = 0);
// The left button at the pointer's current place.
void pressLeft();
void releaseLeft();
// notches of WHEEL_DELTA, positive away from the user.
void wheelNotches(int notches, WORD heldKey = 0);
void holdKey(WORD key, bool down);
// A key pressed and released in one batch.
void tapKey(WORD key);
// [ui thread] A left click at a screen point, injected from a thread of its
// own while this thread keeps dispatching; returns once the click is sent
// and the queue has been drained for settleMs.
void clickWhileDispatching(POINT screen, DWORD settleMs = 200);
// [any thread] The centre of a window, in screen coordinates.
POINT centreOf(HWND window);

// --- Pixels ------------------------------------------------------------------

using host::Pixels;

constexpr std::uint32_t rgb(int r, int g, int b) {
    return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}
// The same colour as a GDI COLORREF (0x00BBGGRR).
constexpr COLORREF colorRef(std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

// [any thread] What a window shows in its client area, read through its own
// context as it is now (nothing pending is painted first).
Pixels capture(HWND window);
// [any thread] A rectangle of the screen, windows of every thread as the
// user sees them; empty when the screen cannot be read.
Pixels captureScreen(const RECT& area);
// [any thread] A bitmap's own pixels.
Pixels pixelsOf(HBITMAP bitmap);
// How many pixels of the top-left width x height region differ; a pixel
// outside either picture counts as differing.
int differingPixels(const Pixels& a, const Pixels& b, int width, int height);

// --- Leak checks -------------------------------------------------------------
// GetGuiResources answers 0 under Wine: count the objects themselves.

// [any thread] Windows of this process, top-level ones and their children.
int countProcessWindows();
// [any thread] Top-level windows that a thread owns.
int countThreadWindows(DWORD threadId);
// [any thread] Threads of this process; -1 when they cannot be listed.
int countProcessThreads();

}  // namespace qlumen::test
