// The process-wide idle thread: every 100 ms it gives each open editor its
// idle call (effEditIdle), for the open frames of every page of the process.
//
// A table of 100 slots holds the effects; a frame takes the first free slot
// as it opens and clears it as it closes. The walk over the table holds a
// small lock, and clearing a slot takes the same lock, so once
// releaseIdleSlot returns no idle call for that effect is under way and
// none follows: the editor can be closed. The idle call therefore must not
// wait for another thread (an editor's idle only posts and invalidates).
//
// The first frame opened starts the thread; closing the last one ends it:
// the thread kills its own timer and leaves its own loop, and the closer
// waits for it while answering sent messages.
#pragma once

#include <windows.h>

#include "vst2/aeffect.h"

namespace qlumen::ui {

inline constexpr int kIdleSlotCount = 100;
// The slot of a frame that found all slots taken: its editor gets no idle.
inline constexpr int kNoIdleSlot = -1;
inline constexpr UINT kIdlePeriodMs = 100;

// [ui thread] Counts one more open frame, puts the effect in the first free
// slot and starts the idle thread if this is the first open frame. The
// slot, or kNoIdleSlot when the table is full (or effect is null).
[[nodiscard]] int acquireIdleSlot(AEffect* effect) noexcept;

// [ui thread] Clears the slot (kNoIdleSlot: none) after any idle call under
// way has finished, counts one open frame less, and at the last one ends
// the idle thread and waits for it. Call once per acquireIdleSlot.
void releaseIdleSlot(int slot) noexcept;

// What the idle machinery is doing, for diagnostics and tests.
struct IdleStatus {
    int openFrames = 0;
    int usedSlots = 0;
    DWORD threadId = 0;            // 0 while no idle thread runs
    unsigned long long ticks = 0;  // timer ticks served since the process started
};

// [any thread]
[[nodiscard]] IdleStatus idleStatus() noexcept;

}  // namespace qlumen::ui
