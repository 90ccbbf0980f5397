// The whole settings UI over the DLL's own plug-in object, as the user meets
// it: the page opens the editor frame, the effect's editor shows inside it,
// and the mouse moves its controls and chooses presets.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>
#include <string>

#include "FrameTestSupport.h"
#include "PageTestSupport.h"
#include "UiTestSupport.h"
#include "ui/WindowClasses.h"
#include "win32/UiMessages.h"

namespace qlumen::ui {
namespace {

namespace support = testing;
using test::ComPtr;

// The editor's panel: the sliders' handles travel from x = 13 to 207 and
// are 22 pixels wide; slider i's row is 24 pixels high from y = 21 + 35 i.
constexpr int kHandleMinimumX = 13;
constexpr int kHandleTravel = 207 - 13;
constexpr int kHandleWidth = 22;
int sliderCentreY(int slider) {
    return 21 + 35 * slider + 12;
}

class SettingsUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::removeSettingsKey();
        plugin_ = test::makePlugin();
        ASSERT_TRUE(plugin_.control);
        ASSERT_NE(plugin_.effect, nullptr);
        ASSERT_EQ(test::createModulePage(IID_IPropertyPage, page_.putVoid()), S_OK);
        IUnknown* object = plugin_.object.get();
        ASSERT_EQ(page_->SetPageSite(&site_), S_OK);
        ASSERT_EQ(page_->SetObjects(1, &object), S_OK);
        const RECT area{0, 0, 320, 200};
        ASSERT_EQ(page_->Activate(host_.handle(), &area, FALSE), S_OK);
        ASSERT_EQ(page_->Show(SW_SHOW), S_OK);
        dialog_ = GetWindow(host_.handle(), GW_CHILD);
        ASSERT_NE(dialog_, nullptr);
        // Nothing stored: the frame opens with the page.
        ASSERT_TRUE(waitForEditor()) << "the page did not open the frame with the effect's editor";
    }
    void TearDown() override {
        if (page_) {
            EXPECT_EQ(page_->Deactivate(), S_OK);
            (void)page_->SetPageSite(nullptr);
            page_.reset();
        }
        test::removeSettingsKey();
    }

    // [test thread] Until the frame shows the editor's panel, painted.
    bool waitForEditor() {
        return test::pumpUntil(
            [&] {
                RECT bounds{};
                return panel() != nullptr && IsWindowVisible(panel()) && GetClientRect(panel(), &bounds) &&
                       bounds.right > 0 && bounds.bottom > 0 && test::painted(frame());
            },
            5000);
    }
    // [test thread] The panel once it has stopped changing: two pictures a
    // little more than one idle period (100 ms) apart are the same.
    test::Pixels settledPanel() {
        test::Pixels last = panelPixels();
        test::pumpUntil(
            [&] {
                test::pumpFor(120);
                const test::Pixels now = panelPixels();
                // Only a picture counts: no panel (yet) reads back as nothing.
                const bool same =
                    now.width > 0 && now.height > 0 && test::differingPixels(now, last, now.width, now.height) == 0;
                last = now;
                return same;
            },
            5000);
        return last;
    }
    HWND frame() const { return FindWindowA(kFrameClassName, nullptr); }
    HWND panel() const {
        const HWND frameWindow = frame();
        const HWND client =
            frameWindow != nullptr ? FindWindowExA(frameWindow, nullptr, kClientClassName, nullptr) : nullptr;
        return client != nullptr ? GetWindow(client, GW_CHILD) : nullptr;
    }
    POINT onPanel(int x, int y) const {
        RECT bounds{};
        GetWindowRect(panel(), &bounds);
        return {bounds.left + x, bounds.top + y};
    }
    POINT handleCentre(int slider, float value) const {
        return onPanel(kHandleMinimumX + static_cast<int>(value * kHandleTravel) + kHandleWidth / 2,
                       sliderCentreY(slider));
    }
    float parameter(int index) const { return plugin_.effect->getParameter(plugin_.effect, index); }
    std::string presetName() const {
        char* name = nullptr;
        EXPECT_EQ(plugin_.control->GetPresetName(&name), S_OK);
        return name != nullptr ? name : "";
    }
    const PresetEntry& entry(int index) const { return plugin_.presets[index]; }
    const PresetEntry& customEntry() const { return entry(plugin_.effect->numPrograms); }
    test::Pixels presetButtonPixels() const { return test::capture(GetDlgItem(frame(), IDC_FRAME_PRESET)); }
    test::Pixels panelPixels() const { return test::capture(panel()); }

    // Drags slider's handle from where its parameter puts it to value, each
    // step waiting for the editor to have taken the last: the press captures
    // the mouse on the editor's thread, the move sets the parameter, the
    // release lets go of the capture.
    void dragSlider(int slider, float value) {
        const POINT from = handleCentre(slider, parameter(slider));
        const POINT to = handleCentre(slider, value);
        const DWORD editorThread = GetWindowThreadProcessId(panel(), nullptr);
        const auto captured = [editorThread] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            return GetGUIThreadInfo(editorThread, &info) && info.hwndCapture != nullptr;
        };
        const auto reached = [&] {
            return std::fabs(parameter(slider) - value) <= 1.5f / kHandleTravel;
        };
        bool steps = false;
        ASSERT_TRUE(qlumen::test::runWhileDispatching([&] {
            // The press goes where the cursor is: only once it stands there.
            if (!test::moveCursorTo(from)) {
                return;
            }
            qlumen::test::pressLeft();
            // The button goes up again whatever happened, or it would stay held.
            const bool pressed = qlumen::test::waitFor(captured, 5000);
            if (pressed) {
                qlumen::test::moveToScreen(to);
            }
            const bool moved = pressed && qlumen::test::waitFor(reached, 5000);
            qlumen::test::releaseLeft();
            steps = moved && qlumen::test::waitFor([&] { return !captured(); }, 5000);
        }));
        EXPECT_TRUE(steps) << "the editor did not follow the drag";
    }
    // Chooses item `position` of the presets popup with the mouse, and
    // waits for the page to show the preset's name.
    void choosePreset(int position, const char* name) {
        ASSERT_TRUE(qlumen::test::runWhileDispatching([&] {
            support::clickAtNow(test::centreOf(GetDlgItem(frame(), IDC_FRAME_PRESET)));
            const HWND menuWindow = support::waitForPopupMenuWindow();
            if (menuWindow == nullptr) {
                return;
            }
            const HMENU shown = reinterpret_cast<HMENU>(SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
            RECT item{};
            GetMenuItemRect(nullptr, shown, static_cast<UINT>(position), &item);
            support::clickAtNow({(item.left + item.right) / 2, (item.top + item.bottom) / 2});
        }));
        EXPECT_TRUE(test::pumpUntil([&] { return presetName() == name; }, 5000)) << "choosing " << name;
    }

    // Close with the strip's Close button, reopen with the page's "Open GUI".
    void reopenFrame() {
        test::clickWhileDispatching(test::centreOf(GetDlgItem(frame(), IDC_FRAME_CLOSE)));
        ASSERT_TRUE(test::pumpUntil([&] { return frame() == nullptr; }, 3000)) << "Close left the frame open";
        test::clickWhileDispatching(test::centreOf(GetDlgItem(dialog_, IDC_PAGE_OPENGUI)));
        ASSERT_TRUE(waitForEditor()) << "Open GUI did not open the frame again";
    }

    test::HostWindow host_{40, 600, 400, 300};
    test::FakeSite site_;
    test::Plugin plugin_;
    ComPtr<IPropertyPage> page_;
    HWND dialog_ = nullptr;
};

TEST_F(SettingsUiTest, DraggingASliderChangesItsParameterAndMakesThePresetCustom) {
    ASSERT_EQ(presetName(), "Default");
    const test::Pixels namedButton = presetButtonPixels();
    struct Drag {
        int slider;
        float to;
    };
    const Drag drags[] = {{1, 0.25f}, {0, 0.9f}, {2, 0.6f}};
    for (const Drag& drag : drags) {
        SCOPED_TRACE(drag.slider);
        dragSlider(drag.slider, drag.to);
        // Within one pixel's step of where the handle was let go.
        EXPECT_NEAR(parameter(drag.slider), drag.to, 1.5f / kHandleTravel);
        EXPECT_EQ(presetName(), "Custom");
        for (int index = 0; index < 4; ++index) {
            EXPECT_EQ(customEntry().values[index], parameter(index)) << "Custom value " << index;
        }
    }
    // The Preset button says "Custom": what it shows differs from the named
    // preset's text and equals what a fresh frame shows for the name.
    const test::Pixels customButton = presetButtonPixels();
    EXPECT_GT(test::differingPixels(customButton, namedButton, customButton.width, customButton.height), 0);
    reopenFrame();
    const test::Pixels reopened = presetButtonPixels();
    EXPECT_EQ(test::differingPixels(reopened, customButton, customButton.width, customButton.height), 0);
}

TEST_F(SettingsUiTest, APresetChosenInTheFrameMovesTheEditorsControls) {
    constexpr int kRock = 7;
    ASSERT_GT(plugin_.effect->numPrograms, kRock);
    ASSERT_STREQ(entry(kRock).name, "Rock");
    const VstIntPtr program = plugin_.effect->dispatcher(plugin_.effect, effGetProgram, 0, 0, nullptr, 0.0f);
    const test::Pixels before = settledPanel();

    choosePreset(kRock, "Rock");

    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(parameter(index), entry(kRock).values[index]) << "parameter " << index;
    }
    EXPECT_EQ(presetName(), "Rock");
    EXPECT_EQ(plugin_.effect->dispatcher(plugin_.effect, effGetProgram, 0, 0, nullptr, 0.0f), program)
        << "choosing a preset sets parameters, not the program";

    // The controls moved, and exactly to where a fresh editor puts them for
    // these values.
    EXPECT_TRUE(test::pumpUntil(
        [&] {
            const test::Pixels now = panelPixels();
            return test::differingPixels(now, before, now.width, now.height) > 0;
        },
        5000));
    const test::Pixels moved = settledPanel();
    EXPECT_GT(test::differingPixels(moved, before, moved.width, moved.height), 0);
    reopenFrame();
    const test::Pixels fresh = settledPanel();
    EXPECT_EQ(test::differingPixels(fresh, moved, moved.width, moved.height), 0);
}

// The user's own values stay in "Custom" when the player creates another
// plug-in object, although the store still holds older ones.
TEST_F(SettingsUiTest, CustomKeepsTheUsersValuesWhenAnotherObjectIsCreated) {
    constexpr int kBoost = 2;
    constexpr int kRock = 7;
    // An earlier session stored other values.
    support::storeDword("Parameter2", 0x20000000);      // 0.25
    support::storeDword("ParameterCust2", 0x20000000);  // 0.25
    dragSlider(kBoost, 0.8f);
    ASSERT_EQ(presetName(), "Custom");
    const float dragged = parameter(kBoost);
    ASSERT_NEAR(dragged, 0.8f, 1.5f / kHandleTravel);
    ASSERT_EQ(customEntry().values[kBoost], dragged);

    choosePreset(kRock, "Rock");
    ASSERT_EQ(presetName(), "Rock");
    const test::Plugin second = test::makePlugin();
    ASSERT_TRUE(second.control);
    EXPECT_EQ(customEntry().values[kBoost], dragged) << "the new object's bring-up replaced the user's Custom value";

    // The Custom item follows the programs and a separator.
    choosePreset(plugin_.effect->numPrograms + 1, "Custom");
    EXPECT_EQ(presetName(), "Custom");
    EXPECT_EQ(parameter(kBoost), dragged);
}

// The host hands the page another plug-in object while the frame is open,
// then lets go of the first: the frame goes on with the new object's editor,
// and the user's change reaches the new object only.
TEST_F(SettingsUiTest, AnObjectGivenWhileTheFrameIsOpenGetsTheFrame) {
    test::Plugin second = test::makePlugin();
    ASSERT_TRUE(second.control);
    IUnknown* object = second.object.get();
    ASSERT_EQ(page_->SetObjects(1, &object), S_OK);
    plugin_ = std::move(second);  // the first object goes with its last reference
    ASSERT_TRUE(waitForEditor()) << "no frame with an editor after the objects changed";
    dragSlider(0, 0.9f);
    EXPECT_NEAR(parameter(0), 0.9f, 1.5f / kHandleTravel);
    EXPECT_EQ(presetName(), "Custom");
}

}  // namespace
}  // namespace qlumen::ui
