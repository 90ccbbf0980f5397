// The skinned button as its owners use it: created on a visible parent,
// driven by its private messages, clicked with real mouse input.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ButtonTestResources.h"
#include "UiTestSupport.h"
#include "ui/SkinnedButton.h"
#include "ui/WindowClasses.h"
#include "win32/UiMessages.h"
#include "win32/Window.h"

namespace qlumen::ui {
namespace {

using test::HostWindow;
using test::Pixels;

// The drawing test first asserts that neither picture contains this colour, so a single pixel of
// it in a capture proves that text was drawn.
constexpr std::uint32_t kTextColour = test::rgb(210, 210, 210);
// Sizes of the two test pictures. They differ, so the bounds of a shown button tell which of the
// pictures it was sized by.
constexpr SIZE kState0Size{48, 20};
constexpr SIZE kState1Size{64, 24};

class SkinnedButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerUiWindowClasses(instance_));
        ASSERT_NE(host_.handle(), nullptr);
        // A negative height asks GDI for the character height, here 9 pixels, rather than the cell
        // height.
        font_ = CreateFontA(-9, 4, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_STRING_PRECIS,
                            CLIP_STROKE_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
        ASSERT_NE(font_, nullptr);
        state0_ = LoadBitmapA(instance_, MAKEINTRESOURCEA(IDB_TEST_STATE0));
        state1_ = LoadBitmapA(instance_, MAKEINTRESOURCEA(IDB_TEST_STATE1));
        ASSERT_NE(state0_, nullptr);
        ASSERT_NE(state1_, nullptr);
    }
    void TearDown() override {
        // The list also holds buttons that a test has already destroyed, and would hold a null
        // from a failed creation; IsWindow skips both. The windows go before the font and pictures
        // that are deleted below.
        for (HWND button : buttons_) {
            if (IsWindow(button)) {
                DestroyWindow(button);
            }
        }
        DeleteObject(state0_);
        DeleteObject(state1_);
        DeleteObject(font_);
    }

    HWND makeButton(POINT position, UINT command = ID_BYPASS, int childId = IDC_PAGE_BYPASS) {
        const ButtonSpec spec{"Bypass", childId, position, IDB_TEST_STATE0, IDB_TEST_STATE1, command};
        HWND button = createSkinnedButton(host_.handle(), instance_, spec, font_);
        buttons_.push_back(button);
        (void)test::pumpUntilPainted(host_.handle());
        return button;
    }

    HINSTANCE instance_ = GetModuleHandleA(nullptr);
    // Created with the fixture, before SetUp registers the UI classes. That works because the host
    // uses a window class of its own. It outlives TearDown, so the buttons are destroyed while
    // their parent still exists.
    HostWindow host_{100, 100, 320, 200};
    HFONT font_ = nullptr;
    HBITMAP state0_ = nullptr;
    HBITMAP state1_ = nullptr;
    std::vector<HWND> buttons_;
};

// One message sent to the button. The text pointer travels in lParam and stays null for the state
// messages.
struct Step {
    UINT message;
    const char* text;  // BTN_SETTEXT only
};

// The messages to send to a new button, then the picture (0 or 1) and the presence of text
// expected afterwards.
struct DrawingCase {
    const char* name;
    std::vector<Step> steps;
    int expectedState;
    bool textShown;
};

TEST_F(SkinnedButtonTest, DrawsThePictureOfItsStateAndItsText) {
    const std::vector<DrawingCase> cases = {
        {"fresh", {}, 0, false},
        {"state 1", {{BTN_SETSTATE1, nullptr}}, 1, false},
        {"state 1 then 0", {{BTN_SETSTATE1, nullptr}, {BTN_SETSTATE0, nullptr}}, 0, false},
        {"text", {{BTN_SETTEXT, "Preset"}}, 0, true},
        {"text in state 1", {{BTN_SETSTATE1, nullptr}, {BTN_SETTEXT, "Preset"}}, 1, true},
        {"text then empty text", {{BTN_SETTEXT, "Preset"}, {BTN_SETTEXT, ""}}, 0, false},
        {"text then null text", {{BTN_SETTEXT, "Preset"}, {BTN_SETTEXT, nullptr}}, 0, false},
    };
    const Pixels bare0 = test::pixelsOf(state0_);
    const Pixels bare1 = test::pixelsOf(state1_);
    ASSERT_FALSE(bare0.contains(kTextColour));
    ASSERT_FALSE(bare1.contains(kTextColour));
    for (const DrawingCase& drawing : cases) {
        SCOPED_TRACE(drawing.name);
        HWND button = makeButton({20, 20});
        ASSERT_NE(button, nullptr);
        for (const Step& step : drawing.steps) {
            EXPECT_EQ(SendMessageA(button, step.message, 0, reinterpret_cast<LPARAM>(step.text)), 0);
        }
        // The state and text messages draw at once, without waiting for a
        // WM_PAINT; dispatching afterwards must not change the picture.
        const Pixels immediate = test::capture(button);
        EXPECT_TRUE(test::pumpUntilPainted(button));
        const Pixels shown = test::capture(button);
        EXPECT_EQ(test::differingPixels(immediate, shown, shown.width, shown.height), 0);

        const Pixels& bare = drawing.expectedState == 1 ? bare1 : bare0;
        const SIZE size = drawing.expectedState == 1 ? kState1Size : kState0Size;
        const int differing = test::differingPixels(shown, bare, size.cx, size.cy);
        EXPECT_EQ(shown.contains(kTextColour), drawing.textShown);
        if (drawing.textShown) {
            // Text over the picture, not in place of it.
            EXPECT_GT(differing, 0);
            EXPECT_LT(differing, size.cx * size.cy / 2);
        } else {
            EXPECT_EQ(differing, 0);
        }
        DestroyWindow(button);
    }
}

// A message sent across threads is handled only when the thread that owns the window looks for
// messages, and the sender blocks until then.
TEST_F(SkinnedButtonTest, TextSentFromAnotherThreadIsDrawn) {
    HWND button = makeButton({20, 20});
    ASSERT_NE(button, nullptr);
    // Longer than the 63 bytes a button keeps, so the cut is exercised too. The string outlives
    // the join, which keeps the pointer valid while the message is handled.
    const std::string longText(100, 'W');
    bool sent = false;
    std::thread sender([&] {
        SendMessageA(button, BTN_SETTEXT, 0, reinterpret_cast<LPARAM>(longText.c_str()));
        sent = true;
    });
    // Pumping must come before the join. Joining first would block this thread while the sender
    // waits for it to handle the message, and neither would go on.
    test::pumpUntil([&] { return sent; });
    sender.join();
    EXPECT_TRUE(test::capture(button).contains(kTextColour));
}

// Whatever size the hidden button was given, larger, smaller or empty, showing it must set 64 x 24
// and leave its top left corner at (30, 40).
TEST_F(SkinnedButtonTest, ShownButtonTakesTheSizeOfItsSecondPictureAndKeepsItsPlace) {
    const SIZE createdSizes[] = {{0, 0}, {200, 100}, {10, 5}};
    for (const SIZE created : createdSizes) {
        SCOPED_TRACE(testing::Message() << created.cx << " x " << created.cy);
        HWND button = makeButton({30, 40});
        ASSERT_NE(button, nullptr);
        // SWP_NOMOVE makes the two zeros for the position irrelevant. The button is hidden here so
        // that the ShowWindow below is a real change of visibility.
        SetWindowPos(button, nullptr, 0, 0, created.cx, created.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_HIDEWINDOW);
        ShowWindow(button, SW_SHOWNORMAL);
        RECT bounds{};
        GetWindowRect(button, &bounds);
        // Treats the rectangle as two points and converts them from screen to host client
        // coordinates, the ones makeButton was given.
        MapWindowPoints(nullptr, host_.handle(), reinterpret_cast<POINT*>(&bounds), 2);
        EXPECT_EQ(bounds.left, 30);
        EXPECT_EQ(bounds.top, 40);
        EXPECT_EQ(bounds.right - bounds.left, kState1Size.cx);
        EXPECT_EQ(bounds.bottom - bounds.top, kState1Size.cy);
        DestroyWindow(button);
    }
}

// GW_CHILD returns the topmost child, whether visible or not. Hiding the first button must
// therefore raise it above the second, and in the last part the button shown last must end on top.
TEST_F(SkinnedButtonTest, ShowingOrHidingPutsTheButtonOnTopOfItsSiblings) {
    HWND first = makeButton({20, 20});
    HWND second = makeButton({30, 25});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetWindow(host_.handle(), GW_CHILD), second);
    ShowWindow(first, SW_HIDE);
    EXPECT_EQ(GetWindow(host_.handle(), GW_CHILD), first);
    ShowWindow(second, SW_HIDE);
    ShowWindow(first, SW_SHOWNORMAL);
    ShowWindow(second, SW_SHOWNORMAL);
    EXPECT_EQ(GetWindow(host_.handle(), GW_CHILD), second);
}

// A button's command and enabled state, with the wParam of each WM_COMMAND the host should record;
// an empty list means the click is swallowed.
struct ClickCase {
    const char* name;
    UINT command;
    bool enabled;
    std::vector<WPARAM> expected;
};

TEST_F(SkinnedButtonTest, ClickSendsItsCommandToTheParentWhenEnabled) {
    const std::vector<ClickCase> cases = {
        {"bypass", ID_BYPASS, true, {ID_BYPASS}},
        {"whole 32 bits", 0x12345678u, true, {0x12345678u}},
        {"never set", 0, true, {0}},
        {"disabled", ID_MAKER, false, {}},
    };
    for (const ClickCase& click : cases) {
        SCOPED_TRACE(click.name);
        HWND button = makeButton({20, 20}, click.command);
        ASSERT_NE(button, nullptr);
        if (click.command == 0) {
            SendMessageA(button, BTN_SETCOMMAND, 0, 0);
        }
        EnableWindow(button, click.enabled ? TRUE : FALSE);
        host_.commands.clear();
        test::clickWhileDispatching(test::centreOf(button));
        ASSERT_EQ(host_.commands.size(), click.expected.size());
        for (size_t i = 0; i < click.expected.size(); ++i) {
            // A standard Windows button packs its identifier and a notification code into wParam
            // and passes its handle in lParam. This one sends the full 32-bit command and a zero
            // lParam, so 0x12345678 must arrive unsplit.
            EXPECT_EQ(host_.commands[i].wParam, click.expected[i]);
            EXPECT_EQ(host_.commands[i].lParam, 0);
        }
        // The button's own check, whatever the system does with a click on a
        // disabled window.
        host_.commands.clear();
        // Sent straight to the window procedure, past the system's mouse routing. The command is
        // expected on the press itself, with no release following.
        SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        EXPECT_EQ(host_.commands.size(), click.expected.size());
        DestroyWindow(button);
    }
}

// The button class is registered without CS_DBLCLKS, so a quick second press arrives as another
// WM_LBUTTONDOWN and not as a double click. Both must count, and picture 0 must still be showing.
TEST_F(SkinnedButtonTest, EachPressIsACommandWithoutChangingTheState) {
    HWND button = makeButton({20, 20});
    ASSERT_NE(button, nullptr);
    host_.commands.clear();
    test::clickWhileDispatching(test::centreOf(button), 50);
    test::clickWhileDispatching(test::centreOf(button), 50);
    EXPECT_EQ(host_.commands.size(), 2u);
    const Pixels shown = test::capture(button);
    EXPECT_EQ(test::differingPixels(shown, test::pixelsOf(state0_), kState0Size.cx, kState0Size.cy), 0);
}

// An input text, the code page that decides which bytes pair up, and the bytes that should be
// kept.
struct ClipCase {
    const char* name;
    std::string text;
    UINT codePage;
    std::string expected;
};

// The limit is in bytes. With 61 letters a two-byte character ends exactly at 63 and stays; with
// 62 it would need byte 64, so code page 932 drops it whole and keeps 62, while 1252 keeps its
// first byte as a character of its own.
TEST(ButtonText, KeepsAtMostSixtyThreeBytesAndNeverHalfACharacter) {
    const std::string a61(61, 'a');
    const std::string a62(62, 'a');
    const std::string a63(63, 'a');
    // 0x82 0xA0 is one character in the Japanese code page, two in 1252.
    const std::string wide = "\x82\xa0";
    const std::vector<ClipCase> cases = {
        {"empty", "", 1252, ""},
        {"short", "Preset 1", 1252, "Preset 1"},
        {"exactly 63", a63, 1252, a63},
        {"100 characters", std::string(100, 'b'), 1252, std::string(63, 'b')},
        {"double-byte character ending at 63", a61 + wide + "c", 932, a61 + wide},
        {"double-byte character across the cut", a62 + wide, 932, a62},
        {"same bytes in a single-byte code page", a62 + wide, 1252, a62 + "\x82"},
        {"lead byte without its trail", "x\x82", 932, "x"},
    };
    for (const ClipCase& clip : cases) {
        SCOPED_TRACE(clip.name);
        // One byte more than the capacity, for the terminator. The '#' filling keeps leftover
        // zeros from passing for a terminator the function should have written.
        char out[kButtonTextCapacity + 1];
        std::fill(std::begin(out), std::end(out), '#');
        const int length = clipButtonText(clip.text.c_str(), out, clip.codePage);
        EXPECT_EQ(length, static_cast<int>(clip.expected.size()));
        EXPECT_EQ(std::string(out), clip.expected);
    }
    // Null text counts as empty: the old content must be replaced by an empty string, not left
    // standing.
    char out[kButtonTextCapacity + 1] = "old";
    EXPECT_EQ(clipButtonText(nullptr, out), 0);
    EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace qlumen::ui

namespace qlumen::ui {
namespace {

// A window class name with the style and background brush its registration must end up with.
struct ClassCase {
    const char* name;
    UINT style;
    HBRUSH background;
};

// Puts a foreign registration under each name first, then checks that registering replaces it and
// that registering again still succeeds.
TEST(WindowClasses, RegistersTheThreeClassesWithTheWindowBase) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    auto* darkGrey = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    const ClassCase cases[] = {
        {kFrameClassName, CS_OWNDC | CS_BYTEALIGNCLIENT, darkGrey},
        {kClientClassName, CS_OWNDC | CS_BYTEALIGNCLIENT, darkGrey},
        {kButtonClassName, 0, nullptr},
    };
    for (const ClassCase& windowClass : cases) {
        SCOPED_TRACE(windowClass.name);
        // Left behind with a procedure that is not ours, as after the module
        // was loaded at another address: registered anew.
        UnregisterClassA(windowClass.name, instance);
        // A minimal class with the system's default procedure takes the name. If registration
        // merely accepted an existing name, the checks on procedure, style and extra bytes below
        // would find these values.
        WNDCLASSEXA stale{};
        stale.cbSize = sizeof stale;
        stale.lpfnWndProc = &DefWindowProcA;
        stale.hInstance = instance;
        stale.lpszClassName = windowClass.name;
        ASSERT_NE(RegisterClassExA(&stale), 0);

        ASSERT_TRUE(registerUiWindowClasses(instance));
        ASSERT_TRUE(registerUiWindowClasses(instance)) << "a second registration";
        WNDCLASSEXA found{};
        found.cbSize = sizeof found;
        ASSERT_TRUE(GetClassInfoExA(instance, windowClass.name, &found));
        EXPECT_EQ(found.lpfnWndProc, &win32::Window::procedure);
        EXPECT_EQ(found.style, windowClass.style);
        // Room for one pointer in each window, so 4 bytes in a 32-bit build and 8 in a 64-bit one.
        EXPECT_EQ(found.cbWndExtra, static_cast<int>(sizeof(void*)));
        EXPECT_EQ(found.hbrBackground, windowClass.background);
        EXPECT_EQ(found.hCursor, LoadCursorA(nullptr, IDC_ARROW));
    }
}

}  // namespace
}  // namespace qlumen::ui
