/*
 * Checks the idle service that calls a plug-in editor's idle entry from one shared thread. Each
 * test acquires slots for fake effects, watches the calls those effects count, and compares them
 * with idleStatus(), which reports open frames, used slots, ticks and the thread's id. That state
 * belongs to the whole process, so a test has to release what it acquired or the next one starts
 * with a thread already running.
 */
#include "ui/IdleThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "tests/support/WindowsUi.h"
#include "tests/ui/FakeEditorEffect.h"
#include "win32/Handles.h"

namespace qlumen::ui {
namespace {

using testing::FakeEditorEffect;

// Five seconds is only the limit for a failing run; a condition that comes true ends the wait
// early.
bool waitUntil(const std::function<bool()>& done) {
    return qlumen::test::waitFor(done, 5000);
}

TEST(IdleThread, StartsWithTheFirstFrameTicksOnItsOwnThreadAndEndsAfterTheLast) {
    ASSERT_EQ(idleStatus().openFrames, 0);
    ASSERT_EQ(idleStatus().threadId, 0u);
    FakeEditorEffect effect;

    const int slot = acquireIdleSlot(effect.record());
    EXPECT_EQ(slot, 0);
    const IdleStatus running = idleStatus();
    EXPECT_EQ(running.openFrames, 1);
    EXPECT_EQ(running.usedSlots, 1);
    ASSERT_NE(running.threadId, 0u);
    EXPECT_NE(running.threadId, GetCurrentThreadId());
    // Opened while the thread is known to run. After the release idleStatus() reports no id, and
    // the handle is then the way to see that the thread has really ended.
    const win32::UniqueHandle thread(OpenThread(SYNCHRONIZE, FALSE, running.threadId));
    ASSERT_TRUE(thread);

    ASSERT_TRUE(waitUntil([&] { return effect.idleCalls >= 3; }));
    EXPECT_EQ(effect.idleThreads(), std::set<DWORD>{running.threadId});
    // A 100 ms timer, never a busy loop: five more ticks take at least
    // 400 ms (a late tick only makes it longer).
    const unsigned long long ticksBefore = idleStatus().ticks;
    // The first of the five ticks may come at once, which leaves four whole intervals: 4 × 100 ms
    // is the 400 ms checked below.
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(waitUntil([&] { return idleStatus().ticks >= ticksBefore + 5; }));
    EXPECT_GE(GetTickCount64() - start, 400u);

    releaseIdleSlot(slot);
    const IdleStatus stopped = idleStatus();
    EXPECT_EQ(stopped.openFrames, 0);
    EXPECT_EQ(stopped.usedSlots, 0);
    EXPECT_EQ(stopped.threadId, 0u);
    // A timeout of 0 means the thread must already be over when releaseIdleSlot returns, not some
    // time later.
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0) << "the idle thread still runs";
}

TEST(IdleThread, FramesShareOneThreadAndClosingOneKeepsTheOtherIdled) {
    FakeEditorEffect first;
    FakeEditorEffect second;
    const int firstSlot = acquireIdleSlot(first.record());
    const int secondSlot = acquireIdleSlot(second.record());
    EXPECT_EQ(firstSlot, 0);
    EXPECT_EQ(secondSlot, 1);
    const DWORD thread = idleStatus().threadId;
    ASSERT_TRUE(waitUntil([&] { return first.idleCalls >= 2 && second.idleCalls >= 2; }));
    EXPECT_EQ(first.idleThreads(), std::set<DWORD>{thread});
    EXPECT_EQ(second.idleThreads(), std::set<DWORD>{thread});

    releaseIdleSlot(firstSlot);
    EXPECT_EQ(idleStatus().threadId, thread);
    // Read after the release, when the count must no longer move.
    const int firstCalls = first.idleCalls;
    const int secondCalls = second.idleCalls;
    // Three more calls to the second effect mean the thread has gone on walking the table, so an
    // unchanged first count is no accident of timing.
    ASSERT_TRUE(waitUntil([&] { return second.idleCalls >= secondCalls + 3; }));
    EXPECT_EQ(first.idleCalls, firstCalls);

    releaseIdleSlot(secondSlot);
    EXPECT_EQ(idleStatus().threadId, 0u);
}

TEST(IdleThread, AFullTableLeavesTheExtraFrameWithoutIdleAndFreedSlotsAreReused) {
    std::vector<std::unique_ptr<FakeEditorEffect>> effects;
    std::vector<int> slots;
    for (int index = 0; index < kIdleSlotCount; ++index) {
        effects.push_back(std::make_unique<FakeEditorEffect>());
        slots.push_back(acquireIdleSlot(effects.back()->record()));
        ASSERT_EQ(slots.back(), index);
    }
    FakeEditorEffect extra;
    const int extraSlot = acquireIdleSlot(extra.record());
    EXPECT_EQ(extraSlot, kNoIdleSlot);
    // A frame without a slot still counts as open: with a full table there is one more frame than
    // slots.
    EXPECT_EQ(idleStatus().openFrames, kIdleSlotCount + 1);
    EXPECT_EQ(idleStatus().usedSlots, kIdleSlotCount);
    // Calls to the last slot show that the walks reach the table's end, which gives the extra
    // effect's zero a meaning.
    ASSERT_TRUE(waitUntil([&] { return effects.back()->idleCalls >= 3; }));
    EXPECT_EQ(extra.idleCalls, 0);

    // The extra frame closes without a slot; the next one takes the first free.
    releaseIdleSlot(extraSlot);
    releaseIdleSlot(slots[5]);
    releaseIdleSlot(slots[7]);
    // One more than the slot count were open and three have closed, which leaves two fewer than
    // the count.
    EXPECT_EQ(idleStatus().openFrames, kIdleSlotCount - 2);
    slots[5] = acquireIdleSlot(extra.record());
    // Slots 5 and 7 are free, and the lower one is taken.
    EXPECT_EQ(slots[5], 5);
    ASSERT_TRUE(waitUntil([&] { return extra.idleCalls >= 2; }));

    for (int index = 0; index < kIdleSlotCount; ++index) {
        // Slot 7 was released above and never taken again.
        if (index != 7) {
            releaseIdleSlot(slots[index]);
        }
    }
    EXPECT_EQ(idleStatus().openFrames, 0);
    EXPECT_EQ(idleStatus().threadId, 0u);
}

// The editor closes right after its slot is released, as a frame does: no
// idle call may still be running or come later, whether the thread ends
// with it or goes on serving another frame.
TEST(IdleThread, NoIdleCallRunsOnceTheSlotIsReleased) {
    for (const bool anotherFrameOpen : {false, true}) {
        SCOPED_TRACE(anotherFrameOpen ? "another frame stays open" : "last frame");
        FakeEditorEffect keeper;
        const int keeperSlot = anotherFrameOpen ? acquireIdleSlot(keeper.record()) : kNoIdleSlot;
        for (int round = 0; round < 8; ++round) {
            FakeEditorEffect effect;
            // The long call, and the wait for it to begin, make the release fall in the middle of
            // an idle call, the case where a release that does not wait would show.
            effect.idleSleepMs = 40;
            const int slot = acquireIdleSlot(effect.record());
            ASSERT_TRUE(waitUntil([&] { return effect.idleRunning.load(); }));
            const win32::UniqueHandle thread(OpenThread(SYNCHRONIZE, FALSE, idleStatus().threadId));
            releaseIdleSlot(slot);
            // Closes the editor with no pause after the release; from here the fake counts a
            // further idle call in idleAfterClose.
            effect.record()->dispatcher(effect.record(), effEditClose, 0, 0, nullptr, 0.0f);
            if (anotherFrameOpen) {
                // Two more walks over the table: a stray call would have come.
                const int keeperCalls = keeper.idleCalls;
                ASSERT_TRUE(waitUntil([&] { return keeper.idleCalls >= keeperCalls + 2; }));
            } else {
                // The last slot: the thread ends, and no call can come.
                ASSERT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
            }
            EXPECT_EQ(effect.idleAfterClose, 0) << "round " << round;
        }
        if (anotherFrameOpen) {
            releaseIdleSlot(keeperSlot);
        }
        EXPECT_EQ(idleStatus().threadId, 0u);
    }
}

}  // namespace
}  // namespace qlumen::ui
