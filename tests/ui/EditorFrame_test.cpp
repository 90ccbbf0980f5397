/*
 * Opens real frame windows with fake effects and owners behind them, drives them with messages and
 * simulated mouse and keyboard input, and checks windows, pixels, stored settings and what the
 * fakes recorded. The frame tests build a page, open its frame and act on it from the test thread.
 * The editor lives in a client window on a thread of its own, and idle calls come from one further
 * thread that the open frames share. Effects of input and of those threads are therefore awaited
 * by pumping messages, while sent messages are checked at once. A frame has to be closed before
 * its test ends, because the fixture then expects no frame to be counted as open.
 */
#include "ui/EditorFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugin/SettingsStore.h"
#include "resources/ResourceIds.h"
#include "tests/ui/FrameTestSupport.h"
#include "ui/IdleThread.h"
#include "ui/SkinnedButton.h"
#include "ui/TitleStrip.h"
#include "ui/WindowClasses.h"
#include "win32/Handles.h"
#include "win32/UiMessages.h"

namespace qlumen::ui {
namespace {

using testing::FakeEditorEffect;
using testing::FakeOwner;
namespace support = qlumen::ui::testing;
namespace pixels = qlumen::ui::test;

// The client window starts at this y inside the frame, so the frame is 25 pixels taller than the
// editor and exactly as wide.
constexpr int kStripHeight = 25;
constexpr int kFrameWidth = FakeEditorEffect::kEditorWidth;
constexpr int kFrameHeight = FakeEditorEffect::kEditorHeight + kStripHeight;

// One page's worth: the effect, the owner (page) and its frame.
struct Page {
    // The constructor takes the frame's owner by reference, so the link back from owner to frame
    // can only be set here, once both exist.
    explicit Page(int programs = 3) : owner(effect, programs), frame(owner, support::testInstance()) {
        owner.frame = &frame;
    }
    // The declaration order matters: each member is built from the one before it, and destruction
    // runs the other way. The frame thus goes first, while the owner and effect it closes against
    // are still alive. The "page destroyed" case below depends on this.
    FakeEditorEffect effect;
    FakeOwner owner;
    EditorFrame frame;
};

// Gives the frame tests registered window classes and empty settings, and catches a frame that
// outlives its test.
class EditorFrameTest : public ::testing::Test {
protected:
    // Nothing unregisters the classes between tests, so registration has to succeed when they are
    // already there. Clearing the settings keeps the position one test stored on closing out of
    // the next.
    void SetUp() override {
        ASSERT_TRUE(registerUiWindowClasses(support::testInstance()));
        support::clearSettings();
    }
    // The open-frame count follows the idle slots in use, as the test that fills all slots shows,
    // so a slot that was never released fails here too.
    void TearDown() override { EXPECT_EQ(idleStatus().openFrames, 0) << "a frame was left open"; }
};

// In screen coordinates, with right and bottom one past the last pixel, so that their differences
// are the width and height.
RECT windowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// Looks only among the frame's direct children and gives null if none has the client class.
HWND clientWindowOf(HWND frame) {
    return FindWindowExA(frame, nullptr, kClientClassName, nullptr);
}

// The bitmap is freed on return; the result must hold pixels of its own.
pixels::Pixels bitmapPixels(WORD id) {
    const win32::UniqueBitmap bitmap(LoadBitmapA(support::testInstance(), MAKEINTRESOURCEA(id)));
    return pixels::pixelsOf(bitmap.get());
}

// Turns a point of a window's client area into the screen coordinates that simulated mouse input
// needs.
POINT screenPoint(HWND window, int x, int y) {
    POINT point{x, y};
    ClientToScreen(window, &point);
    return point;
}

// ---- title strip -------------------------------------------------------------

TEST(TitleStrip, RepeatsTheMiddleColumnBetweenTheEndPieces) {
    // Makes a bitmap of one colour. It is created compatible with the screen and not with the
    // memory context, because a new memory context holds a monochrome bitmap and the colours would
    // be lost. The context is released before the caller uses the bitmap, since a bitmap can be
    // selected into only one context at a time.
    const auto solid = [](int width, int height, COLORREF colour) {
        const win32::WindowDc screen(nullptr);
        win32::UniqueBitmap bitmap(CreateCompatibleBitmap(screen.get(), width, height));
        const win32::UniqueMemoryDc context(CreateCompatibleDC(screen.get()));
        const win32::SelectedObject in(context.get(), bitmap.get());
        const win32::UniqueBrush brush(CreateSolidBrush(colour));
        const RECT all{0, 0, width, height};
        FillRect(context.get(), &all, brush.get());
        return bitmap;
    };
    const win32::UniqueBitmap left = solid(54, 25, RGB(255, 0, 0));
    const win32::UniqueBitmap middle = solid(1, 25, RGB(0, 255, 0));
    const win32::UniqueBitmap right = solid(28, 25, RGB(0, 0, 255));
    // The end pieces take 54 + 28 = 82 pixels, so 83 is the narrowest strip that still shows the
    // middle, with a single column. Width 120 repeats that column 38 times and width 300 repeats
    // it 218 times.
    for (const int width : {300, 120, 83}) {
        SCOPED_TRACE(width);
        const TitleStrip strip = composeTitleStrip(left.get(), middle.get(), right.get(), width);
        ASSERT_TRUE(strip.bitmap);
        EXPECT_EQ(strip.width, width);
        EXPECT_EQ(strip.height, 25);
        const pixels::Pixels composed = pixels::pixelsOf(strip.bitmap.get());
        ASSERT_EQ(composed.width, width);
        for (int x = 0; x < width; ++x) {
            // At width 83 this gives red for x 0 to 53, green for 54 alone, and blue for 55 to 82.
            const std::uint32_t expected = x < 54           ? pixels::rgb(255, 0, 0)
                                           : x < width - 28 ? pixels::rgb(0, 255, 0)
                                                            : pixels::rgb(0, 0, 255);
            // The first, a middle and the last row: a piece drawn too short or shifted vertically
            // shows up in one of them.
            for (const int y : {0, 12, 24}) {
                ASSERT_EQ(composed.at(x, y), expected) << "x " << x << " y " << y;
            }
        }
    }
}

// ---- opening and placement -------------------------------------------------

// The work area of the display the tests run on: the one monitor.
RECT primaryWorkArea() {
    // The size has to be set before the call, or GetMonitorInfoA fails and the work area stays all
    // zero. The point 0, 0 lies on the primary monitor, whose top left corner is the origin.
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoA(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

// A page's first opening centres the frame horizontally at y 80 when there is no position, and a
// stored 0, 0 counts as none. Past the right or bottom edge the whole frame is pulled back to 4
// pixels inside the screen; past the left or top it goes to the edge of the work area. Both axes
// are corrected independently.
TEST_F(EditorFrameTest, FirstOpeningPlacesTheFrameWithItsWholeStripOnTheWorkArea) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const RECT work = primaryWorkArea();
    struct Case {
        const char* name;
        bool stored;
        LONG x, y;
        LONG expectedX, expectedY;
    };
    // On a screen 1920 wide, a stored x of 1820 ends at 1916 minus the frame width. The largest
    // values catch an edge check that adds the size to the position first: 0x7FFFFFFF plus any
    // width overflows a LONG and would look like a position far to the left.
    const Case cases[] = {
        {"nothing stored", false, 0, 0, (screenWidth - kFrameWidth) / 2, 80},
        {"stored 0, 0", true, 0, 0, (screenWidth - kFrameWidth) / 2, 80},
        {"inside", true, 100, 200, 100, 200},
        {"past the right edge", true, screenWidth - 100, 300, screenWidth - kFrameWidth - 4, 300},
        {"past the bottom edge", true, 50, screenHeight - 20, 50, screenHeight - kFrameHeight - 4},
        {"past both", true, screenWidth + 40, screenHeight + 40, screenWidth - kFrameWidth - 4,
         screenHeight - kFrameHeight - 4},
        // Left of or above the work area the strip could not be reached.
        {"past left and top", true, -120, -60, work.left, work.top},
        {"on a monitor since removed", true, -3000, 100, work.left, 100},
        {"above the screen", true, 100, -500, 100, work.top},
        {"largest x", true, 0x7FFFFFFF, 100, screenWidth - kFrameWidth - 4, 100},
        {"largest y", true, 100, 0x7FFFFFFF, 100, screenHeight - kFrameHeight - 4},
        {"smallest x and y", true, LONG(0x80000000), LONG(0x80000000), work.left, work.top},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Closing the previous case's frame stored its position, so each case clears the keys to
        // start from only what it stores itself.
        support::clearSettings();
        if (test.stored) {
            // A negative position survives as its 32-bit pattern: -120 is stored as 0xFFFFFF88 and
            // has to be read back as signed.
            support::storeDword("XStart", static_cast<DWORD>(test.x));
            support::storeDword("YStart", static_cast<DWORD>(test.y));
        }
        Page page;
        ASSERT_EQ(page.frame.open(false), S_OK);
        const HWND frame = page.frame.window();
        ASSERT_NE(frame, nullptr);
        const RECT rect = windowRect(frame);
        EXPECT_EQ(rect.left, test.expectedX);
        EXPECT_EQ(rect.top, test.expectedY);
        EXPECT_EQ(rect.right - rect.left, kFrameWidth);
        EXPECT_EQ(rect.bottom - rect.top, kFrameHeight);
        // The position the frame reports must be the corrected one the window really has, not the
        // one that was stored.
        EXPECT_EQ(page.frame.position().x, test.expectedX);
        EXPECT_EQ(page.frame.position().y, test.expectedY);
        page.frame.close();
    }
}

// Later openings keep a stored position past the right and bottom edges as
// long as the whole strip stays on the work area; beyond that, or left of
// and above it, the strip is brought back to its edge. The size never changes.
TEST_F(EditorFrameTest, LaterOpeningsKeepTheStoredPositionWhereTheStripCanBeReached) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const RECT work = primaryWorkArea();
    struct Case {
        const char* name;
        LONG x, y;
        LONG expectedX, expectedY;
    };
    // Unlike at a first opening, the limits are the work area's edges without the 4-pixel margin,
    // and vertically only the strip's 25 rows count. With a work area ending at 1040, y 1015 is
    // kept, because the strip fills rows 1015 to 1039 although the editor is off the screen.
    const Case cases[] = {
        {"inside", 100, 200, 100, 200},
        {"frame past the bottom, strip on it", 100, work.bottom - kStripHeight, 100, work.bottom - kStripHeight},
        {"strip past the right and bottom", screenWidth - 10, screenHeight - 10, work.right - kFrameWidth,
         work.bottom - kStripHeight},
        {"left and above", -3000, -500, work.left, work.top},
        {"largest", 0x7FFFFFFF, 0x7FFFFFFF, work.right - kFrameWidth, work.bottom - kStripHeight},
        {"smallest", LONG(0x80000000), LONG(0x80000000), work.left, work.top},
    };
    // This first round uses up the page's first opening, so that every opening in the loop below
    // is a later one on the same frame.
    Page page;
    ASSERT_EQ(page.frame.open(false), S_OK);
    page.frame.close();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Written after the previous close, which stores the frame's own position in the same two
        // values and would overwrite the case's input.
        support::storeDword("XStart", static_cast<DWORD>(test.x));
        support::storeDword("YStart", static_cast<DWORD>(test.y));
        ASSERT_EQ(page.frame.open(true), S_OK);
        const RECT rect = windowRect(page.frame.window());
        EXPECT_EQ(rect.left, test.expectedX);
        EXPECT_EQ(rect.top, test.expectedY);
        EXPECT_EQ(rect.right - rect.left, kFrameWidth);
        EXPECT_EQ(rect.bottom - rect.top, kFrameHeight);
        page.frame.close();
    }
}

// Where the key holds no position (lost, or never writable), a later opening
// keeps the one the page holds instead of jumping to the screen's corner.
TEST_F(EditorFrameTest, ALaterOpeningKeepsItsPositionWhereNoneIsStored) {
    support::clearSettings();
    support::storeDword("XStart", 100);
    support::storeDword("YStart", 200);
    Page page;
    ASSERT_EQ(page.frame.open(false), S_OK);
    page.frame.close();
    // Removes what the close just stored. The 100, 200 expected below can then come only from the
    // frame's memory of its last position.
    support::clearSettings();
    ASSERT_EQ(page.frame.open(true), S_OK);
    EXPECT_EQ(windowRect(page.frame.window()).left, 100);
    EXPECT_EQ(windowRect(page.frame.window()).top, 200);
    page.frame.close();
}

// A missing value counts as on. An explicit 0 keeps the frame closed unless the opening is forced.
TEST_F(EditorFrameTest, OpensWhenStoredOpenEditorOrForceSaysSo) {
    struct Case {
        const char* name;
        int storedOpenEditor;  // -1: none
        bool force;
        bool opens;
    };
    const Case cases[] = {
        {"nothing stored", -1, false, true},
        {"stored on", 1, false, true},
        {"stored off", 0, false, false},
        {"stored off, forced", 0, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        support::clearSettings();
        if (test.storedOpenEditor >= 0) {
            support::storeDword("OpenEditor", static_cast<DWORD>(test.storedOpenEditor));
        }
        Page page;
        // Staying closed because of the setting is a success, not an error: the result is S_OK in
        // each case, and only the missing window tells the two apart.
        EXPECT_EQ(page.frame.open(test.force), S_OK);
        EXPECT_EQ(page.frame.window() != nullptr, test.opens);
        EXPECT_EQ(page.effect.editOpens, test.opens ? 1 : 0);
        // Also runs where no window was opened, so closing a frame that never opened has to be
        // harmless.
        page.frame.close();
    }
}

// A frame that cannot be built leaves nothing behind: no window, no thread,
// no idle slot, nothing told to the plug-in object; a later try works.
TEST_F(EditorFrameTest, OpeningThatFailsLeavesNothingBehind) {
    enum class Fault { noEditor, noWindowClasses };
    const std::pair<const char*, Fault> cases[] = {{"effect without editor", Fault::noEditor},
                                                   {"window classes missing", Fault::noWindowClasses}};
    // The two faults strike at different stages: one effect has no editor to show, and in the
    // other case no window of the frame's own classes can be created.
    for (const auto& [name, fault] : cases) {
        SCOPED_TRACE(name);
        Page page;
        if (fault == Fault::noEditor) {
            page.effect.hasEditor = false;
        } else {
            unregisterUiWindowClasses(support::testInstance());
        }
        // Counted just before the attempt, so that a client thread started and then abandoned by
        // the failed opening shows as a difference.
        const int threads = support::countProcessThreads();
        // Forced, so that the stored setting cannot turn the attempt into a quiet S_OK without a
        // window.
        EXPECT_EQ(page.frame.open(true), E_FAIL);
        EXPECT_EQ(page.frame.window(), nullptr);
        EXPECT_EQ(page.effect.editOpens, 0);
        // An empty list means that not even a null window was reported. The close below must add
        // nothing either, since there was no editor to take back.
        EXPECT_TRUE(page.owner.controlObject.editorWindows.empty());
        EXPECT_EQ(idleStatus().openFrames, 0);
        EXPECT_EQ(support::countProcessThreads(), threads);
        page.frame.close();  // nothing to close
        EXPECT_TRUE(page.owner.controlObject.editorWindows.empty());

        // Both faults are undone whichever one was set, and the retry uses the same frame object,
        // so state left from the failure would spoil it.
        page.effect.hasEditor = true;
        ASSERT_TRUE(registerUiWindowClasses(support::testInstance()));
        ASSERT_EQ(page.frame.open(true), S_OK);
        EXPECT_EQ(page.effect.editOpens, 1);
        page.frame.close();
    }
}

TEST_F(EditorFrameTest, BuildsTheFrameItsStripButtonsAndTheEditorOnTheClientThread) {
    Page page;
    std::snprintf(page.owner.controlObject.presetName, kPresetNameCapacity, "Program 2");
    ASSERT_EQ(page.frame.open(false), S_OK);
    const HWND frame = page.frame.window();
    ASSERT_NE(frame, nullptr);
    char className[64] = {};
    GetClassNameA(frame, className, sizeof className);
    EXPECT_STREQ(className, kFrameClassName);
    // The mask names four styles and the comparison demands just two, so a caption or border fails
    // the test. Either one would shift the client area and with it the coordinates checked below.
    EXPECT_EQ(GetWindowLongA(frame, GWL_STYLE) & (WS_POPUP | WS_CLIPCHILDREN | WS_CAPTION | WS_BORDER),
              WS_POPUP | WS_CLIPCHILDREN);
    // Owned by the page's window, not a child of it. The system destroys owned windows together
    // with their owner, which the closing test uses.
    EXPECT_EQ(GetWindow(frame, GW_OWNER), page.owner.host.handle());
    EXPECT_EQ(GetFocus(), frame);
    ASSERT_FALSE(page.owner.controlObject.editorWindows.empty());
    EXPECT_EQ(page.owner.controlObject.editorWindows.back(), frame);

    // The client window under the strip, owned by another thread, holding the editor.
    const HWND client = clientWindowOf(frame);
    ASSERT_NE(client, nullptr);
    RECT clientRect = windowRect(client);
    // Treats the rectangle as its two corner points and maps both from the screen into the frame,
    // so the expected values can be given relative to the frame.
    MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&clientRect), 2);
    EXPECT_EQ(clientRect.left, 0);
    EXPECT_EQ(clientRect.top, kStripHeight);
    EXPECT_EQ(clientRect.right, kFrameWidth);
    EXPECT_EQ(clientRect.bottom, kFrameHeight);
    // The editor must be opened by the thread that owns its parent window, so that its messages
    // are handled there and not on the thread that opened the frame.
    const DWORD clientThread = GetWindowThreadProcessId(client, nullptr);
    EXPECT_NE(clientThread, GetCurrentThreadId());
    EXPECT_EQ(page.effect.openThread, clientThread);
    EXPECT_EQ(GetParent(page.effect.editorView), client);
    EXPECT_EQ(page.effect.knobMode, 2);

    // The strip buttons, where the strip wants them, sized by their bitmaps.
    struct Button {
        int id;
        POINT position;
        SIZE size;
    };
    // Close is placed from the right edge: 19 pixels wide at width - 25, it leaves 6 pixels free.
    // Preset begins at 54, directly after the strip's left piece.
    const Button buttons[] = {
        {IDC_FRAME_BYPASS, {11, 3}, {19, 18}},
        {IDC_FRAME_CLOSE, {kFrameWidth - 25, 3}, {19, 18}},
        {IDC_FRAME_PRESET, {54, 4}, {150, 17}},
    };
    for (const Button& expected : buttons) {
        SCOPED_TRACE(expected.id);
        const HWND button = GetDlgItem(frame, expected.id);
        ASSERT_NE(button, nullptr);
        RECT rect = windowRect(button);
        MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(rect.left, expected.position.x);
        EXPECT_EQ(rect.top, expected.position.y);
        EXPECT_EQ(rect.right - rect.left, expected.size.cx);
        EXPECT_EQ(rect.bottom - rect.top, expected.size.cy);
        EXPECT_TRUE(IsWindowVisible(button));
    }

    // The strip itself: left piece, middle column, right piece at W - 28.
    ASSERT_TRUE(pixels::pumpUntilPainted(frame));
    const pixels::Pixels shown = pixels::capture(frame);
    const pixels::Pixels left = bitmapPixels(IDB_STRIP_LEFT);
    const pixels::Pixels middle = bitmapPixels(IDB_STRIP_MIDDLE);
    const pixels::Pixels right = bitmapPixels(IDB_STRIP_RIGHT);
    // The buttons cover rows 3 to 20, so these four rows show bare strip over the full width.
    for (const int y : {0, 1, 23, 24}) {  // rows above and below the buttons
        for (int x = 0; x < kFrameWidth; ++x) {
            // The middle bitmap is read at column 0 for every x between the pieces. The right
            // piece is indexed from its own left edge: x = width - 28 reads its column 0 and the
            // last x reads column 27.
            const std::uint32_t expected = x < 54                 ? left.at(x, y)
                                           : x < kFrameWidth - 28 ? middle.at(0, y)
                                                                  : right.at(x - (kFrameWidth - 28), y);
            ASSERT_EQ(shown.at(x, y), expected) << "x " << x << " y " << y;
        }
    }
    page.frame.close();
    // The close has to run on the thread that opened the editor, because a window can be destroyed
    // only by the thread that created it.
    EXPECT_EQ(page.effect.closeThread, clientThread);
}

// ---- presets -----------------------------------------------------------------

struct MenuItem {
    std::string text;
    UINT id;
    bool separator;
};

// Reads by position, since a separator has no identifier to look it up by. For an invalid menu the
// count is -1 and the list stays empty.
std::vector<MenuItem> readMenu(HMENU menu) {
    std::vector<MenuItem> items;
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        char text[64] = {};
        GetMenuStringA(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
        const UINT state = GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
        items.push_back({text, GetMenuItemID(menu, position), (state & MF_SEPARATOR) != 0});
    }
    return items;
}

// A reference Preset button, drawn with the given text, to compare pixels with.
pixels::Pixels referencePresetButton(const FakeOwner& owner, HWND parent, const char* text) {
    // Uses the Preset bitmap and the owner's button font under an unrelated id. A pixel that
    // differs from the frame's button then comes from the text, not from the way it is drawn.
    const ButtonSpec spec{"Preset", 999, {0, 0}, IDB_FRAME_PRESET, IDB_FRAME_PRESET, ID_PRESETS};
    const win32::UniqueWindow button(createSkinnedButton(parent, support::testInstance(), spec, owner.buttonFont()));
    SendMessageA(button.get(), BTN_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_TRUE(pixels::pumpUntilPainted(button.get()));
    return pixels::capture(button.get());
}

// Runs the whole path of a preset choice: press the button, read the popup while it is shown,
// choose by mouse or keyboard, then follow the choice to the effect, the plug-in object and the
// button's face.
TEST_F(EditorFrameTest, PresetsPopupListsTheProgramsThenCustomAndAppliesTheChoice) {
    struct Case {
        const char* name;
        int programs;
        bool byKeyboard;
        int chosen;  // position in the popup
    };
    // With three programs the popup holds the programs at positions 0 to 2, a separator at 3 and
    // Custom at 4. Custom's identifier is 3, because separators take a position but no identifier.
    const Case cases[] = {
        {"three programs, second by click", 3, false, 1},
        {"three programs, Custom by keyboard", 3, true, 4},
        {"120 programs, at most 100 listed", 120, true, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Page page(test.programs);
        ASSERT_EQ(page.frame.open(false), S_OK);
        const HWND frame = page.frame.window();
        const HWND presetButton = GetDlgItem(frame, IDC_FRAME_PRESET);
        ASSERT_TRUE(pixels::pumpUntilPainted(frame));

        std::vector<MenuItem> items;
        HMENU shownMenu = nullptr;
        // This thread owns the frame and must keep dispatching while the popup is up. The clicks
        // and the wait for the popup therefore run in the lambda; done inline, the wait would
        // block the thread that has to show the menu.
        const bool finished = support::runWhileDispatching([&] {
            support::clickAtNow(screenPoint(presetButton, 100, 8));
            const HWND menuWindow = support::waitForPopupMenuWindow();
            if (menuWindow == nullptr) {
                return;
            }
            // The popup window hands over its menu on request. The menu is read and measured while
            // it is still shown, because it need not exist once the choice is made.
            shownMenu = reinterpret_cast<HMENU>(SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
            items = readMenu(shownMenu);
            if (test.byKeyboard) {
                // Down selects the first item, then each next one; separators are skipped.
                for (int position = 0; position <= test.chosen && position < static_cast<int>(items.size());
                     ++position) {
                    // For position 4 of the three-program menu, Down is sent for positions 0, 1, 2
                    // and 4, four times in all. Pressing it for the separator too would overshoot
                    // Custom.
                    if (!items[position].separator) {
                        support::pressKey(VK_DOWN);
                    }
                }
                support::pressKey(VK_RETURN);
            } else {
                RECT item{};
                // For a popup the rectangle comes in screen coordinates, so its centre can be
                // clicked directly.
                GetMenuItemRect(nullptr, shownMenu, static_cast<UINT>(test.chosen), &item);
                support::clickAtNow({(item.left + item.right) / 2, (item.top + item.bottom) / 2});
            }
        });
        ASSERT_TRUE(finished);
        // The choice comes back as a command of its own.
        EXPECT_TRUE(pixels::pumpUntil([&] { return page.effect.parameterCalls().size() >= 4; }, 5000));
        EXPECT_TRUE(pixels::pumpUntilPainted(frame));

        // At most 100 programs are listed; the separator and Custom come on top, so 120 programs
        // give 102 items.
        const int listed = std::min(test.programs, 100);
        ASSERT_EQ(items.size(), static_cast<size_t>(listed + 2));
        for (int k = 0; k < listed; ++k) {
            EXPECT_EQ(items[k].text, "Program " + std::to_string(k + 1));
            EXPECT_EQ(items[k].id, static_cast<UINT>(k));
        }
        EXPECT_TRUE(items[listed].separator);
        EXPECT_EQ(items[listed + 1].text, "Custom");
        EXPECT_EQ(items[listed + 1].id, static_cast<UINT>(listed));

        // The choice: four plain parameter calls, the name on the button
        // and to the plug-in object, and no program change.
        const PresetEntry& entry = page.owner.table[static_cast<size_t>(items[test.chosen].id)];
        // The wait above ends at four calls, so the exact count here, taken after painting, also
        // catches a fifth.
        const auto calls = page.effect.parameterCalls();
        ASSERT_EQ(calls.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(calls[i].first, i);
            EXPECT_EQ(calls[i].second, entry.values[i]);
        }
        EXPECT_EQ(page.effect.programChanges, 0);
        ASSERT_EQ(page.owner.controlObject.presetNamesSet.size(), 1u);
        EXPECT_EQ(page.owner.controlObject.presetNamesSet[0], entry.name);
        const pixels::Pixels shown = pixels::capture(presetButton);
        EXPECT_EQ(pixels::differingPixels(
                      shown, referencePresetButton(page.owner, page.owner.host.handle(), entry.name), 150, 17),
                  0);
        // Shows that the comparison can see the text at all: a button reading "Other" must differ,
        // or the match above would prove nothing.
        EXPECT_GT(pixels::differingPixels(shown, referencePresetButton(page.owner, page.owner.host.handle(), "Other"),
                                          150, 17),
                  0);
        page.frame.close();
    }
}

// Sends the commands directly, without the popup, since a command can carry an identifier that the
// menu never offered.
TEST_F(EditorFrameTest, PresetCommandsApplyOnlyEntriesOfTheTable) {
    struct Case {
        const char* name;
        int programs;
        WORD command;
        bool applies;
    };
    // With three programs the table has four entries, 0 to 2 and the custom one at 3, so 4 is the
    // first identifier that must be ignored and not used as an index.
    const Case cases[] = {
        {"first program", 3, 0, true},          {"custom entry", 3, 3, true},
        {"past the custom entry", 3, 4, false}, {"far past the table", 3, 99, false},
        {"program 100 of 120", 120, 99, true},  {"identifier 100", 120, 100, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Page page(test.programs);
        ASSERT_EQ(page.frame.open(false), S_OK);
        // Sent from the thread that owns the frame, so the command has been handled when the call
        // returns and the results can be checked without waiting.
        SendMessageA(page.frame.window(), WM_COMMAND, test.command, 0);
        const auto calls = page.effect.parameterCalls();
        ASSERT_EQ(calls.size(), test.applies ? 4u : 0u);
        if (test.applies) {
            EXPECT_EQ(calls[3].second, page.owner.table[test.command].values[3]);
            ASSERT_EQ(page.owner.controlObject.presetNamesSet.size(), 1u);
            EXPECT_EQ(page.owner.controlObject.presetNamesSet[0], page.owner.table[test.command].name);
        } else {
            EXPECT_TRUE(page.owner.controlObject.presetNamesSet.empty());
        }
        page.frame.close();
    }
}

// The Preset command pops the presets up only for a cursor over the frame
// (the button's own press); from anywhere else it does nothing.
TEST_F(EditorFrameTest, PresetsCommandShowsThePopupOnlyWithTheCursorOverTheFrame) {
    Page page;
    ASSERT_EQ(page.frame.open(false), S_OK);
    const HWND frame = page.frame.window();
    ASSERT_TRUE(pixels::pumpUntilPainted(frame));
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "inside" : "outside");
        const RECT rect = windowRect(frame);
        // The inside point is 60 pixels down, below the strip and over the editor: anywhere over
        // the frame is enough, not just over the button.
        const POINT cursor = inside ? POINT{rect.left + 240, rect.top + 60} : POINT{rect.right + 40, rect.bottom + 40};
        bool popupShown = false;
        ASSERT_TRUE(support::runWhileDispatching([&] {
            support::mouseMove(cursor);
            // Posted, not sent, so that the lambda goes on to look for the popup instead of
            // waiting for the command that shows it.
            PostMessageA(frame, WM_COMMAND, ID_PRESETS, 0);
            // With the cursor outside, this wait has to run out in full; only then is the missing
            // popup a result and not just a slow one.
            if (support::waitForPopupMenuWindow(1500) != nullptr) {
                popupShown = true;
                // Without Escape the popup would stay open and keep this thread in its menu loop.
                support::pressKey(VK_ESCAPE);
            }
        }));
        // #32768 is the system's window class for menus. Such a window may remain hidden after
        // use, so an invisible one counts as gone.
        EXPECT_TRUE(pixels::pumpUntil([] {
            return FindWindowA("#32768", nullptr) == nullptr || !IsWindowVisible(FindWindowA("#32768", nullptr));
        }));
        EXPECT_EQ(popupShown, inside);
        EXPECT_TRUE(page.effect.parameterCalls().empty());
    }
    page.frame.close();
}

// ---- dragging, closing, bypass ------------------------------------------------

TEST_F(EditorFrameTest, DraggingTheStripMovesTheFrameAndClosingStoresThePosition) {
    // Well inside the screen and not 0, 0, so the first opening takes it unchanged and the
    // distances below can be exact.
    const POINT before{200, 150};
    support::storeDword("XStart", static_cast<DWORD>(before.x));
    support::storeDword("YStart", static_cast<DWORD>(before.y));
    {
        Page page;
        ASSERT_EQ(page.frame.open(false), S_OK);
        const HWND frame = page.frame.window();
        ASSERT_TRUE(pixels::pumpUntilPainted(frame));
        const POINT grip = screenPoint(frame, 240, 12);  // on the strip, between the buttons
        ASSERT_TRUE(support::runWhileDispatching([&] {
            support::mouseMove(grip);
            support::mouseButton(true);
            for (int step = 1; step <= 10; ++step) {
                // The last step ends 12 × 10 = 120 pixels right and 7 × 10 = 70 down, the distance
                // the frame is expected to have moved.
                support::mouseMove({grip.x + 12 * step, grip.y + 7 * step});
            }
            support::mouseButton(false);
        }));
        // The move loop has ended once the frame has the focus back.
        EXPECT_TRUE(pixels::pumpUntil([&] { return GetFocus() == frame; }, 5000));
        const RECT moved = windowRect(frame);
        EXPECT_EQ(moved.left, before.x + 120);
        EXPECT_EQ(moved.top, before.y + 70);
        // The reported position must follow the drag while the frame is still open, not only when
        // it is closed.
        EXPECT_EQ(page.frame.position().x, before.x + 120);
        EXPECT_EQ(page.frame.position().y, before.y + 70);
        EXPECT_EQ(GetFocus(), frame);
        page.frame.close();
    }
    const settings::FrameSettings stored = settings::readFrameSettings();
    EXPECT_EQ(stored.xStart, before.x + 120);
    EXPECT_EQ(stored.yStart, before.y + 70);

    Page fresh;  // a new page opens where the frame was left
    ASSERT_EQ(fresh.frame.open(false), S_OK);
    EXPECT_EQ(windowRect(fresh.frame.window()).left, before.x + 120);
    EXPECT_EQ(windowRect(fresh.frame.window()).top, before.y + 70);
    fresh.frame.close();
}

// Whichever way the frame goes, the same must hold afterwards: both windows are gone, the client
// thread has ended, the editor was closed exactly once and the plug-in object was told that there
// is no window any more.
TEST_F(EditorFrameTest, CloseButtonWindowCloseAndOwnerDestructionAllCloseTheEditorAndTheFrame) {
    enum class How { closeButton, closeMessage, closeCommand, ownerDestroyed, destructor };
    const std::pair<const char*, How> cases[] = {
        {"Close button", How::closeButton},  {"WM_CLOSE", How::closeMessage},
        {"ID_CLOSE", How::closeCommand},     {"owner window destroyed", How::ownerDestroyed},
        {"page destroyed", How::destructor},
    };
    for (const auto& [name, how] : cases) {
        SCOPED_TRACE(name);
        auto page = std::make_unique<Page>();
        ASSERT_EQ(page->frame.open(false), S_OK);
        const HWND frame = page->frame.window();
        const HWND client = clientWindowOf(frame);
        // Opened while the thread still runs. The handle keeps the thread object alive after its
        // end, so that it can be waited on, whereas its number alone could be reused.
        const win32::UniqueHandle clientThread(
            OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(client, nullptr)));
        ASSERT_TRUE(clientThread);
        ASSERT_TRUE(pixels::pumpUntilPainted(frame));
        FakeEditorEffect& effect = page->effect;
        switch (how) {
            case How::closeButton:
                ASSERT_TRUE(support::runWhileDispatching(
                    [&] { support::clickAtNow(screenPoint(GetDlgItem(frame, IDC_FRAME_CLOSE), 9, 9)); }));
                break;
            case How::closeMessage:
                SendMessageA(frame, WM_CLOSE, 0, 0);
                break;
            // A posted command is handled only when this thread takes it from its queue, so the
            // case pumps until the frame is gone; the sent WM_CLOSE above needs no pumping.
            case How::closeCommand:
                PostMessageA(frame, WM_COMMAND, ID_CLOSE, 0);
                pixels::pumpUntil([&] { return !IsWindow(frame); });
                break;
            // The frame receives no close request here. The system destroys it along with its
            // owner, and the editor and its thread still have to be shut down.
            case How::ownerDestroyed:
                DestroyWindow(page->owner.host.handle());
                break;
            case How::destructor:
                break;
        }
        const std::vector<HWND> editorWindows = page->owner.controlObject.editorWindows;
        if (how == How::destructor) {
            page.reset();
        } else {
            EXPECT_EQ(page->frame.window(), nullptr);
        }
        EXPECT_FALSE(IsWindow(frame));
        EXPECT_FALSE(IsWindow(client));
        // A wait of zero only asks whether the thread has ended: closing must not return, nor the
        // page be destroyed, before the client thread is finished.
        EXPECT_EQ(WaitForSingleObject(clientThread.get(), 0), WAIT_OBJECT_0) << "the client thread still runs";
        // In the destructor case the effect and the owner went with the page, so their records may
        // be read only while it exists.
        if (page) {
            EXPECT_EQ(effect.editCloses, 1);
            ASSERT_FALSE(page->owner.controlObject.editorWindows.empty());
            EXPECT_EQ(page->owner.controlObject.editorWindows.back(), nullptr);
        }
    }
}

TEST_F(EditorFrameTest, BypassButtonShowsTheStateAndTogglesThroughThePage) {
    const pixels::Pixels off = bitmapPixels(IDB_FRAME_BYPASS_OFF);
    const pixels::Pixels on = bitmapPixels(IDB_FRAME_BYPASS_ON);
    // Guards the rest of the test: were the two bitmaps alike, every comparison with them would
    // pass whatever the button shows.
    ASSERT_GT(pixels::differingPixels(off, on, 19, 18), 0);
    for (const LONG initial : {0, 1}) {
        SCOPED_TRACE(initial);
        Page page;
        // Set before the opening, since the button has to show the right state from the start
        // without being told.
        page.owner.controlObject.bypass = initial;
        ASSERT_EQ(page.frame.open(false), S_OK);
        const HWND button = GetDlgItem(page.frame.window(), IDC_FRAME_BYPASS);
        ASSERT_TRUE(pixels::pumpUntilPainted(page.frame.window()));
        EXPECT_EQ(pixels::differingPixels(pixels::capture(button), initial ? on : off, 19, 18), 0);

        // Changes only the picture, not the plug-in object's bypass. It is put back before the
        // click, so that picture and state agree again when the toggle begins.
        page.frame.showBypass(initial == 0);
        EXPECT_TRUE(pixels::pumpUntilPainted(button));
        EXPECT_EQ(pixels::differingPixels(pixels::capture(button), initial ? off : on, 19, 18), 0);
        page.frame.showBypass(initial != 0);

        ASSERT_TRUE(support::runWhileDispatching([&] { support::clickAtNow(screenPoint(button, 9, 9)); }));
        EXPECT_TRUE(pixels::pumpUntil([&] { return page.owner.toggles >= 1; }));
        EXPECT_TRUE(pixels::pumpUntilPainted(button));
        // The wait ends at the first toggle; the exact count after painting shows that one click
        // does not toggle twice and so cancel itself.
        EXPECT_EQ(page.owner.toggles, 1);
        EXPECT_EQ(page.owner.controlObject.bypass, initial ? 0 : 1);
        EXPECT_EQ(pixels::differingPixels(pixels::capture(button), initial ? off : on, 19, 18), 0);
        page.frame.close();
        page.frame.showBypass(true);  // closed: nothing to show it on
    }
}

// ---- threads ------------------------------------------------------------------

TEST_F(EditorFrameTest, FramesOfTwoPagesShareTheIdleThreadWhichEndsWithTheLastFrame) {
    // Two pages mean two client threads but one idle thread. That thread has to survive the first
    // close and end with the second.
    Page first;
    Page second;
    ASSERT_EQ(first.frame.open(false), S_OK);
    ASSERT_EQ(second.frame.open(false), S_OK);
    const DWORD idleThread = idleStatus().threadId;
    ASSERT_NE(idleThread, 0u);
    const win32::UniqueHandle idleHandle(OpenThread(SYNCHRONIZE, FALSE, idleThread));
    ASSERT_TRUE(pixels::pumpUntil([&] { return first.effect.idleCalls >= 2 && second.effect.idleCalls >= 2; }));
    // Sets with this single member show that every idle call so far, to either effect, came from
    // the shared thread.
    EXPECT_EQ(first.effect.idleThreads(), std::set<DWORD>{idleThread});
    EXPECT_EQ(second.effect.idleThreads(), std::set<DWORD>{idleThread});
    for (const Page* page : {&first, &second}) {
        EXPECT_NE(page->effect.openThread, idleThread);
        EXPECT_NE(page->effect.openThread, GetCurrentThreadId());
    }
    EXPECT_NE(first.effect.openThread, second.effect.openThread);

    first.frame.close();
    // Taken once the close has returned. Three more calls to the second editor then give the idle
    // thread time to reach the first again if it were still listed.
    const int firstCalls = first.effect.idleCalls;
    const int secondCalls = second.effect.idleCalls;
    EXPECT_TRUE(pixels::pumpUntil([&] { return second.effect.idleCalls >= secondCalls + 3; }));
    EXPECT_EQ(first.effect.idleCalls, firstCalls);
    EXPECT_EQ(idleStatus().threadId, idleThread);

    second.frame.close();
    EXPECT_EQ(idleStatus().threadId, 0u);
    EXPECT_EQ(WaitForSingleObject(idleHandle.get(), 0), WAIT_OBJECT_0) << "the idle thread still runs";
}

// An idle call that arrives after the close began would run in an editor that is being torn down.
// Since this depends on timing, the race is run six times.
TEST_F(EditorFrameTest, NoIdleCallReachesTheEditorOnceItsCloseBegan) {
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        Page page;
        // Each idle call lasts 40 ms, and the close starts as soon as one is seen running, so the
        // two are very likely to overlap.
        page.effect.idleSleepMs = 40;
        ASSERT_EQ(page.frame.open(false), S_OK);
        ASSERT_TRUE(pixels::pumpUntil([&] { return page.effect.idleRunning.load(); }));
        const win32::UniqueHandle idleThread(OpenThread(SYNCHRONIZE, FALSE, idleStatus().threadId));
        ASSERT_TRUE(idleThread);
        page.frame.close();
        // The only frame: the idle thread ends with it, and no call can follow.
        ASSERT_EQ(WaitForSingleObject(idleThread.get(), 5000), WAIT_OBJECT_0);
        EXPECT_EQ(page.effect.editCloses, 1);
        EXPECT_EQ(page.effect.idleAfterClose, 0);
    }
}

// The close waits for the client thread, while that thread is blocked sending a message to this
// one. Each would wait for the other for good unless the close answers sent messages as it waits.
// The event alone comes too early, just before the send, so the queue status is polled as well:
// its high word shows whether a sent message is waiting now.
TEST_F(EditorFrameTest, ClosingWhileTheEditorSendsThePresetButtonItsTextDoesNotDeadlock) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Page page;
        ASSERT_EQ(page.frame.open(false), S_OK);
        const win32::UniqueHandle sending(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        // The event and the target are set before the cue is posted, because the client thread
        // uses them as soon as it handles it.
        page.effect.sendingEvent = sending.get();
        page.effect.presetTextTarget = page.frame.window();
        ASSERT_TRUE(PostMessageA(page.effect.editorView, support::kSendPresetTextCue, 0, 0));
        // The client thread is about to block in its send to this thread.
        ASSERT_EQ(WaitForSingleObject(sending.get(), 5000), WAIT_OBJECT_0);
        // Blocked in it: the message waits in this thread's queue.
        ASSERT_TRUE(
            qlumen::test::waitFor([] { return (GetQueueStatus(QS_SENDMESSAGE) >> 16) & QS_SENDMESSAGE; }, 5000));
        page.frame.close();  // hangs here if the wait does not answer the send
        EXPECT_EQ(page.frame.window(), nullptr);
        EXPECT_EQ(page.effect.editCloses, 1);
    }
}

// Running out of idle slots costs a frame only its idle calls; opening, presets and closing must
// still work.
TEST_F(EditorFrameTest, WithAllIdleSlotsTakenTheFrameOpensWithoutIdleCalls) {
    FakeEditorEffect filler;
    std::vector<int> slots;
    for (int index = 0; index < kIdleSlotCount; ++index) {
        // One effect takes every slot, so the page below finds none free. The slots are kept
        // because they have to be released one by one at the end.
        slots.push_back(acquireIdleSlot(filler.record()));
    }
    ASSERT_EQ(idleStatus().usedSlots, kIdleSlotCount);
    {
        Page page;
        ASSERT_EQ(page.frame.open(false), S_OK);
        EXPECT_EQ(page.effect.editOpens, 1);
        const int fillerCalls = filler.idleCalls;
        // Waits for three calls per taken slot, long enough for the page's editor to have had a
        // turn if it had been given one.
        pixels::pumpUntil([&] { return filler.idleCalls >= fillerCalls + 3 * kIdleSlotCount; });
        EXPECT_EQ(page.effect.idleCalls, 0);
        // Everything else works: a preset still applies.
        SendMessageA(page.frame.window(), WM_COMMAND, 1, 0);
        EXPECT_EQ(page.effect.parameterCalls().size(), 4u);
        page.frame.close();
        EXPECT_EQ(page.effect.editCloses, 1);
    }
    // Still full after the page has closed: a frame without a slot must not release somebody
    // else's.
    EXPECT_EQ(idleStatus().openFrames, kIdleSlotCount);
    for (const int slot : slots) {
        releaseIdleSlot(slot);
    }
}

// Counts windows and threads of the whole process, so that a small leak per opening adds up over
// 50 cycles to a difference that cannot be missed.
TEST_F(EditorFrameTest, FiftyOpenCloseCyclesLeaveNoWindowOrThread) {
    Page page;
    ASSERT_EQ(page.frame.open(false), S_OK);  // warm-up: first-use allocations of the system
    page.frame.close();
    const int windowsBefore = support::countProcessWindows();
    const int threadsBefore = support::countProcessThreads();
    ASSERT_GT(threadsBefore, 0);
    for (int cycle = 0; cycle < 50; ++cycle) {
        ASSERT_EQ(page.frame.open(true), S_OK);
        // Cycles 0, 10, 20, 30 and 40 stay open until an idle call arrives. The others close as
        // soon as the frame is painted, perhaps before the first call, so both orders are covered.
        if (cycle % 10 == 0) {  // now and then long enough to idle
            const int calls = page.effect.idleCalls;
            ASSERT_TRUE(pixels::pumpUntil([&] { return page.effect.idleCalls > calls; }));
        } else {
            pixels::pumpUntilPainted(page.frame.window());
        }
        page.frame.close();
    }
    // Gives windows and threads that are still going away time to disappear. The result is not
    // checked here, because the exact comparisons below report the numbers.
    pixels::pumpUntil([&] {
        return support::countProcessWindows() <= windowsBefore && support::countProcessThreads() <= threadsBefore;
    });
    // The warm-up and the 50 cycles make 51, each opening matched by one close.
    EXPECT_EQ(page.effect.editOpens, 51);
    EXPECT_EQ(page.effect.editCloses, 51);
    EXPECT_EQ(support::countProcessWindows(), windowsBefore);
    EXPECT_EQ(support::countProcessThreads(), threadsBefore);
    EXPECT_EQ(idleStatus().threadId, 0u);
}

}  // namespace
}  // namespace qlumen::ui
