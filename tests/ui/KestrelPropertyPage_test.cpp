// The property page driven as the player drives it: a site, the plug-in
// object, page information, activation in a host window, clicks on its
// buttons, deactivation; and inside the system's own property frame.
#include <gtest/gtest.h>

#include <windows.h>
#include <olectl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "FrameTestSupport.h"
#include "PageTestSupport.h"
#include "UiTestSupport.h"
#include "plugin/Identifiers.h"
#include "plugin/SettingsStore.h"
#include "resources/ResourceIds.h"
#include "ui/KestrelPropertyPage.h"
#include "ui/SkinnedButton.h"
#include "ui/WindowClasses.h"
#include "win32/UiMessages.h"

namespace qlumen::ui {
namespace {

using test::ComPtr;
using test::Plugin;

// The test program's own module, from which the reference pictures are loaded for comparison with
// what the windows show.
HINSTANCE resources() {
    return GetModuleHandleA(nullptr);
}

// A page window of the test's host, with its buttons found.
class PageTest : public ::testing::Test {
protected:
    // Starts with no stored settings, since a value left by an earlier run would decide whether
    // the editor frame opens. Tests that need a fresh page for each case call TearDown and SetUp
    // themselves.
    void SetUp() override {
        test::removeSettingsKey();
        ASSERT_NE(host_.handle(), nullptr);
        ASSERT_EQ(createKestrelPropertyPage(nullptr, IID_IPropertyPage, page_.putVoid()), S_OK);
        plugin_ = test::makePlugin();
        ASSERT_TRUE(plugin_.control);
    }
    // Runs after tests that have already deactivated the page and before some that have yet to
    // activate it, so Deactivate must answer S_OK without a window as well. The window goes first,
    // then the site, then the page, and only then are the site's count and the frame checked. A
    // test that has reset page_ itself skips the first part.
    void TearDown() override {
        if (page_) {
            EXPECT_EQ(page_->Deactivate(), S_OK);
            (void)page_->SetPageSite(nullptr);
            page_.reset();
        }
        EXPECT_EQ(site_.references, 0) << "the page kept its site";
        EXPECT_EQ(frame(), nullptr) << "the editor frame outlived the page";
        test::removeSettingsKey();
    }

    // Takes the list by value because SetObjects wants a pointer to non-const elements. An empty
    // list is a call with count 0, which some tests make on purpose.
    void giveObjects(std::vector<IUnknown*> objects) {
        ASSERT_EQ(page_->SetObjects(static_cast<ULONG>(objects.size()), objects.data()), S_OK);
    }
    // Follows a host's order: site, window, show. The page must hold no site yet, since a second
    // one is refused. The host window has no other child, so its first child is the page's dialog.
    // The wait for painting matters because later checks compare captured pixels. A failed ASSERT
    // ends this helper but not the test that called it.
    void activate() {
        ASSERT_EQ(page_->SetPageSite(&site_), S_OK);
        const RECT area{0, 0, 320, 200};
        ASSERT_EQ(page_->Activate(host_.handle(), &area, FALSE), S_OK);
        ASSERT_EQ(page_->Show(SW_SHOW), S_OK);
        dialog_ = GetWindow(host_.handle(), GW_CHILD);
        ASSERT_NE(dialog_, nullptr);
        ASSERT_TRUE(test::pumpUntilPainted(dialog_));
    }
    HWND button(int id) const { return GetDlgItem(dialog_, id); }
    // The page's editor frame: a top-level window of this thread.
    static HWND frame(DWORD thread = GetCurrentThreadId()) {
        HWND found = nullptr;
        // The callback stops the walk at the first window of the frame class; with no match the
        // result stays null, which the tests read as "frame closed".
        EnumThreadWindows(thread, &findEditorFrame, reinterpret_cast<LPARAM>(&found));
        return found;
    }
    static BOOL CALLBACK findEditorFrame(HWND window, LPARAM context) {
        char className[64] = "";
        GetClassNameA(window, className, sizeof className);
        if (std::strcmp(className, kFrameClassName) == 0) {
            *reinterpret_cast<HWND*>(context) = window;
            return FALSE;
        }
        return TRUE;
    }
    // Writes a setting as an earlier session would have left it. Call it before activate() for
    // values the page or its frame reads while opening.
    static void storeSetting(const char* name, DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, settings::kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
    LONG bypass() const {
        // Neither 0 nor 1, so a failed read cannot pass for a real state.
        LONG value = -1;
        EXPECT_EQ(plugin_.control->GetBypass(&value), S_OK);
        return value;
    }
    // The picture a button shows matches bitmap `id` exactly.
    bool shows(HWND window, WORD id) const {
        HBITMAP bitmap = LoadBitmapA(resources(), MAKEINTRESOURCEA(id));
        const test::Pixels expected = test::pixelsOf(bitmap);
        DeleteObject(bitmap);
        const test::Pixels shown = test::capture(window);
        // An empty reference picture would differ in 0 pixels from anything, so a bitmap that
        // failed to load must count as a mismatch. The comparison covers the bitmap's own width
        // and height.
        return expected.width > 0 && test::differingPixels(shown, expected, expected.width, expected.height) == 0;
    }

    // Members are destroyed in reverse order, so the page is let go while the site and the host
    // window it may refer to still exist. Keep both declared before it.
    test::HostWindow host_{100, 100, 400, 300};
    test::FakeSite site_;
    ComPtr<IPropertyPage> page_;
    Plugin plugin_;
    HWND dialog_ = nullptr;
};

// The bounds hold edges, not a size: {212, 0, 314, 57} is a button 102 pixels wide and 57 high.
struct ButtonPlace {
    int id;
    RECT bounds;   // in the page's client pixels
    WORD picture;  // shown in state 0
};

// Compares each button's class, visibility, place and picture with the table, then samples the
// background beside them.
TEST_F(PageTest, CreatesItsThreeButtonsWhereTheyBelong) {
    giveObjects({plugin_.object.get()});
    activate();
    const ButtonPlace places[] = {
        {IDC_PAGE_BYPASS, {212, 0, 314, 57}, IDB_PAGE_BYPASS_OFF},
        {IDC_PAGE_OPENGUI, {2, 0, 104, 57}, IDB_PAGE_OPENGUI},
        {IDC_PAGE_MAKER, {224, 158, 320, 200}, IDB_PAGE_MAKER},
    };
    for (const ButtonPlace& place : places) {
        SCOPED_TRACE(place.id);
        HWND window = button(place.id);
        ASSERT_NE(window, nullptr);
        char className[64] = "";
        GetClassNameA(window, className, sizeof className);
        EXPECT_STREQ(className, kButtonClassName);
        EXPECT_TRUE(IsWindowVisible(window));
        RECT bounds{};
        GetWindowRect(window, &bounds);
        // Turns screen coordinates into the dialog's client coordinates; the rectangle is passed
        // as its two corner points.
        MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&bounds), 2);
        EXPECT_EQ(bounds.left, place.bounds.left);
        EXPECT_EQ(bounds.top, place.bounds.top);
        EXPECT_EQ(bounds.right, place.bounds.right);
        EXPECT_EQ(bounds.bottom, place.bounds.bottom);
        EXPECT_TRUE(shows(window, place.picture));
    }
    // The background shows between the buttons.
    HBITMAP background = LoadBitmapA(resources(), MAKEINTRESOURCEA(IDB_PAGE_BACKGROUND));
    const test::Pixels expected = test::pixelsOf(background);
    DeleteObject(background);
    const test::Pixels shown = test::capture(dialog_);
    // The capture must be at least as large as the background before single pixels are read from
    // it.
    ASSERT_GE(shown.width, 320);
    ASSERT_GE(shown.height, 200);
    // Both points lie outside the three buttons: (150, 100) is below the upper two, which end at
    // 57, and (10, 150) is left of the lower one, which starts at 224.
    EXPECT_EQ(shown.at(150, 100), expected.at(150, 100));
    EXPECT_EQ(shown.at(10, 150), expected.at(10, 150));
}

// The third case starts at 7 to show that any non-zero state is drawn as on and that a click then
// stores 0, not some other non-zero value.
TEST_F(PageTest, BypassButtonShowsAndTogglesTheObjectsState) {
    struct Case {
        LONG initial;
        WORD shownFirst;
        LONG afterClick;
        WORD shownAfter;
    };
    const Case cases[] = {
        {0, IDB_PAGE_BYPASS_OFF, 1, IDB_PAGE_BYPASS_ON},
        {1, IDB_PAGE_BYPASS_ON, 0, IDB_PAGE_BYPASS_OFF},
        {7, IDB_PAGE_BYPASS_ON, 0, IDB_PAGE_BYPASS_OFF},
    };
    for (const Case& toggle : cases) {
        SCOPED_TRACE(toggle.initial);
        // The fixture has already set up once, so each case first clears that away and then gets a
        // page, a plug-in and a settings key of its own.
        TearDown();
        SetUp();
        ASSERT_EQ(plugin_.control->SetBypass(toggle.initial), S_OK);
        giveObjects({plugin_.object.get()});
        activate();
        HWND bypassButton = button(IDC_PAGE_BYPASS);
        ASSERT_NE(bypassButton, nullptr);
        EXPECT_TRUE(shows(bypassButton, toggle.shownFirst));
        test::clickWhileDispatching(test::centreOf(bypassButton));
        EXPECT_EQ(bypass(), toggle.afterClick);
        EXPECT_TRUE(shows(bypassButton, toggle.shownAfter));
        // The frame, open with the page as nothing is stored, follows too.
        HWND frameBypass = GetDlgItem(frame(), IDC_FRAME_BYPASS);
        ASSERT_NE(frameBypass, nullptr);
        EXPECT_TRUE(shows(frameBypass, toggle.afterClick != 0 ? IDB_FRAME_BYPASS_ON : IDB_FRAME_BYPASS_OFF));
        test::clickWhileDispatching(test::centreOf(bypassButton));
        // The second click goes by on and off, not by the starting value: from 7 the states are 0
        // and then 1, never 7 again.
        EXPECT_EQ(bypass(), toggle.afterClick != 0 ? 0 : 1);
        EXPECT_TRUE(
            shows(bypassButton, toggle.shownAfter == IDB_PAGE_BYPASS_ON ? IDB_PAGE_BYPASS_OFF : IDB_PAGE_BYPASS_ON));
    }
}

// With nothing stored the frame opens, with 0 stored it stays closed, and 0x1234 stands for any
// other value, which opens it. The button must then open a closed frame but leave an open one
// alone.
TEST_F(PageTest, OpensTheFrameAsStoredAndOnOpenGuiOnlyWhenClosed) {
    struct Case {
        const char* name;
        bool stored;
        DWORD openEditor;
        bool openWithPage;
    };
    const Case cases[] = {
        {"nothing stored", false, 0, true},
        {"stored closed", true, 0, false},
        {"stored open", true, 0x1234, true},
    };
    for (const Case& opening : cases) {
        SCOPED_TRACE(opening.name);
        TearDown();
        SetUp();
        if (opening.stored) {
            storeSetting("OpenEditor", opening.openEditor);
        }
        giveObjects({plugin_.object.get()});
        activate();
        HWND first = frame();
        EXPECT_EQ(first != nullptr, opening.openWithPage);
        test::clickWhileDispatching(test::centreOf(button(IDC_PAGE_OPENGUI)));
        HWND afterClick = frame();
        ASSERT_NE(afterClick, nullptr);
        if (first != nullptr) {
            EXPECT_EQ(afterClick, first) << "Open GUI on an open frame";
        }
        // By now a frame is open in every case, so this click must keep the same window instead of
        // making a second one.
        test::clickWhileDispatching(test::centreOf(button(IDC_PAGE_OPENGUI)));
        EXPECT_EQ(frame(), afterClick);
    }
}

TEST_F(PageTest, BypassFromTheFrameMovesBothButtons) {
    giveObjects({plugin_.object.get()});
    // Set before the page opens, so both buttons start with their off pictures.
    ASSERT_EQ(plugin_.control->SetBypass(0), S_OK);
    activate();
    HWND frameBypass = GetDlgItem(frame(), IDC_FRAME_BYPASS);
    ASSERT_NE(frameBypass, nullptr);
    // The click lands on the frame's button, yet the page's button is checked too: one state has
    // two views and both must follow.
    test::clickWhileDispatching(test::centreOf(frameBypass));
    EXPECT_EQ(bypass(), 1);
    EXPECT_TRUE(shows(button(IDC_PAGE_BYPASS), IDB_PAGE_BYPASS_ON));
    EXPECT_TRUE(shows(frameBypass, IDB_FRAME_BYPASS_ON));
    test::clickWhileDispatching(test::centreOf(frameBypass));
    EXPECT_EQ(bypass(), 0);
    EXPECT_TRUE(shows(button(IDC_PAGE_BYPASS), IDB_PAGE_BYPASS_OFF));
    EXPECT_TRUE(shows(frameBypass, IDB_FRAME_BYPASS_OFF));
}

// The steps depend on their order, as each starts from what the one before stored. Nothing stored
// opens the frame, and closing it stores 0; the next page therefore opens without it, and Open GUI
// leads to a non-zero value; the last page opens with the frame and stores it as open again.
TEST_F(PageTest, OpenEditorIsHonouredAtTheNextOpening) {
    struct Step {
        const char* name;
        bool openWithPage;
        int click;  // before the page closes: a frame or page button, or 0
        bool openAtClose;
    };
    const Step steps[] = {
        {"first use", true, IDC_FRAME_CLOSE, false},
        {"closed before the page", false, IDC_PAGE_OPENGUI, true},
        {"open at the page's close", true, 0, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A new page each time, so the open state can travel only through the stored setting. The
        // key is deliberately not removed between steps.
        ASSERT_EQ(createKestrelPropertyPage(nullptr, IID_IPropertyPage, page_.putVoid()), S_OK);
        giveObjects({plugin_.object.get()});
        activate();
        EXPECT_EQ(frame() != nullptr, step.openWithPage);
        if (step.click == IDC_FRAME_CLOSE) {
            test::clickWhileDispatching(test::centreOf(GetDlgItem(frame(), IDC_FRAME_CLOSE)));
        } else if (step.click != 0) {
            test::clickWhileDispatching(test::centreOf(button(step.click)));
        }
        EXPECT_EQ(frame() != nullptr, step.openAtClose);
        ASSERT_EQ(page_->Deactivate(), S_OK);
        EXPECT_EQ(frame(), nullptr);
        const auto stored = test::readSettingsValue("OpenEditor");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->dword() != 0, step.openAtClose);
        ASSERT_EQ(page_->SetPageSite(nullptr), S_OK);
        // Without a page the fixture's TearDown skips its own deactivation, so the site has to be
        // given back here.
        page_.reset();
    }
}

// Repeats the basic path with a page made through the module instead of by a direct call. Its
// pictures are still compared with the test program's bitmaps, so both sets must be identical.
TEST_F(PageTest, TheModuleServesThePageWithItsOwnResources) {
    ASSERT_EQ(page_->SetPageSite(nullptr), S_OK);
    ASSERT_EQ(test::createModulePage(IID_IPropertyPage, page_.putVoid()), S_OK);
    PROPPAGEINFO info{};
    ASSERT_EQ(page_->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"Q-lumen Properties");
    EXPECT_GE(info.size.cx, 320);
    EXPECT_GE(info.size.cy, 200);
    // The strings come from COM's task allocator and belong to the caller.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszHelpFile);
    CoTaskMemFree(info.pszDocString);
    // Keeps the editor frame closed, so only the page's own window takes part.
    storeSetting("OpenEditor", 0);
    giveObjects({plugin_.object.get()});
    activate();
    for (const int id : {IDC_PAGE_BYPASS, IDC_PAGE_OPENGUI, IDC_PAGE_MAKER}) {
        EXPECT_NE(button(id), nullptr) << id;
    }
    EXPECT_TRUE(shows(button(IDC_PAGE_BYPASS), IDB_PAGE_BYPASS_OFF));
    test::clickWhileDispatching(test::centreOf(button(IDC_PAGE_BYPASS)));
    EXPECT_EQ(bypass(), 1);
    EXPECT_TRUE(shows(button(IDC_PAGE_BYPASS), IDB_PAGE_BYPASS_ON));
    ASSERT_EQ(page_->Deactivate(), S_OK);
    const auto stored = test::readSettingsValue("Bypass");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->dword(), 1u);
}

// A click acts on the plug-in object at once, which leaves nothing for Apply to do: the page never
// reports itself dirty, and settings are written on deactivation.
TEST_F(PageTest, NeverDirtyAndApplyChangesNothing) {
    giveObjects({plugin_.object.get()});
    activate();
    EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
    test::clickWhileDispatching(test::centreOf(button(IDC_PAGE_BYPASS)));
    EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
    const LONG before = bypass();
    EXPECT_EQ(page_->Apply(), S_OK);
    EXPECT_EQ(bypass(), before);
    EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
    // SetUp removed the key, so finding it here would mean that Apply or the click had written
    // something.
    EXPECT_FALSE(test::settingsKeyExists()) << "Apply stored settings";
}

struct StoredValue {
    const char* name;
    DWORD value;
};

// Gives the effect, the "Custom" entry, the preset name, the bypass state and the frame position
// known values, deactivates the page, and compares the registry with a table worked out
// beforehand.
TEST_F(PageTest, DeactivationStoresEverySettingInItsEncoding) {
    giveObjects({plugin_.object.get()});
    // The effect and the "Custom" entry at values whose stored form is
    // known: v × 2^31 truncated.
    const float parameters[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        plugin_.effect->setParameter(plugin_.effect, i, parameters[i]);
    }
    // The table holds numPrograms programs, so this index is the entry after the last of them. The
    // name check guards against writing the values into a program.
    PresetEntry& custom = plugin_.presets[plugin_.effect->numPrograms];
    ASSERT_STREQ(custom.name, "Custom");
    const float customValues[4] = {0.125f, 0.0f, 1.0f / 3.0f, 0.999f};
    for (int i = 0; i < 4; ++i) {
        custom.values[i] = customValues[i];
    }
    ASSERT_EQ(plugin_.control->SetPresetName("Rock"), S_OK);
    ASSERT_EQ(plugin_.control->SetBypass(0), S_OK);
    // The frame opens where it was last, away from the page.
    storeSetting("XStart", 640);
    storeSetting("YStart", 520);
    activate();
    test::clickWhileDispatching(test::centreOf(button(IDC_PAGE_BYPASS)));  // bypass on
    // Kept because the stored OpenEditor value is expected to be this window's handle, which
    // cannot be asked for once the page has closed.
    const HWND frameWindow = frame();
    ASSERT_NE(frameWindow, nullptr);
    // Removes the position stored above together with everything else. Whatever is found after
    // Deactivate was therefore written by it, including XStart and YStart, which must come from
    // the frame's real position.
    test::removeSettingsKey();

    ASSERT_EQ(page_->Deactivate(), S_OK);
    EXPECT_EQ(GetWindow(host_.handle(), GW_CHILD), nullptr);
    EXPECT_EQ(frame(), nullptr);

    // OpenEditor holds the low 32 bits of the frame's handle. A parameter is multiplied by 2^31:
    // 0.25 gives 536870912, or 0x20000000, and 1.0 gives 0x80000000, which fits only because the
    // value is unsigned.
    const StoredValue expected[] = {
        {"OpenEditor", static_cast<DWORD>(reinterpret_cast<UINT_PTR>(frameWindow))},
        {"XStart", 640},
        {"YStart", 520},
        {"Bypass", 1},
        {"Parameter0", 0x20000000},
        {"Parameter1", 0x40000000},
        {"Parameter2", 0x60000000},
        {"Parameter3", 0x80000000},
        {"ParameterCust0", 0x10000000},
        {"ParameterCust1", 0},
        {"ParameterCust2", 715827904},   // 1/3 as a float is 0x0.AAAAAB: × 2^31 exact
        {"ParameterCust3", 2145336192},  // 0.999f is 0.99900001287...: × 2^31 exact
    };
    for (const StoredValue& value : expected) {
        SCOPED_TRACE(value.name);
        const auto stored = test::readSettingsValue(value.name);
        ASSERT_TRUE(stored.has_value());
        // Type and size are checked as well as the number, so the same value stored as text or in
        // eight bytes would fail.
        EXPECT_EQ(stored->type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(stored->data.size(), 4u);
        EXPECT_EQ(stored->dword(), value.value);
    }
    const auto name = test::readSettingsValue("PresetName");
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(name->data, std::string("Rock", 5));  // with its terminator
}

// Leaves the "Custom" entry as the plug-in made it and reads the parameters back from the effect,
// so the stored values are compared with live state instead of a fixed table.
TEST_F(PageTest, StoresThePluginsOwnEffectAndCustomEntry) {
    storeSetting("OpenEditor", 0);
    giveObjects({plugin_.object.get()});
    const float parameters[4] = {0.5f, 0.125f, 1.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        plugin_.effect->setParameter(plugin_.effect, i, parameters[i]);
    }
    const PresetEntry& custom = plugin_.presets[plugin_.effect->numPrograms];
    ASSERT_STREQ(custom.name, "Custom");
    activate();
    ASSERT_EQ(page_->Deactivate(), S_OK);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::string digit(1, static_cast<char>('0' + i));
        const auto parameter = test::readSettingsValue(("Parameter" + digit).c_str());
        const auto customValue = test::readSettingsValue(("ParameterCust" + digit).c_str());
        ASSERT_TRUE(parameter.has_value());
        ASSERT_TRUE(customValue.has_value());
        const float current = plugin_.effect->getParameter(plugin_.effect, i);
        // The step through a 64-bit integer is needed for 1.0: 2147483648 is one more than a
        // signed 32-bit integer can hold.
        EXPECT_EQ(parameter->dword(), static_cast<DWORD>(static_cast<long long>(current * 2147483648.0)));
        EXPECT_EQ(customValue->dword(), static_cast<DWORD>(static_cast<long long>(custom.values[i] * 2147483648.0)));
    }
    // Two plain numbers beside the formula above, so a mistake shared by the formula and the page
    // would still show: 0.5 is 0x40000000 and 1.0 is 0x80000000.
    EXPECT_EQ(test::readSettingsValue("Parameter0")->dword(), 0x40000000u);
    EXPECT_EQ(test::readSettingsValue("Parameter2")->dword(), 0x80000000u);
}

// A closed frame has to be written as 0, not left out, because a missing value makes the frame
// open with the next page.
TEST_F(PageTest, ClosedFrameIsStoredAsZero) {
    storeSetting("OpenEditor", 0);
    giveObjects({plugin_.object.get()});
    activate();
    ASSERT_EQ(frame(), nullptr);
    ASSERT_EQ(page_->Deactivate(), S_OK);
    const auto openEditor = test::readSettingsValue("OpenEditor");
    ASSERT_TRUE(openEditor.has_value());
    EXPECT_EQ(openEditor->dword(), 0u);
}

// However the page's window goes while the frame is open, the frame reopens
// with the page next time: the host deactivates first, or destroys its own
// window (and with it the frame it owns) before it deactivates.
TEST_F(PageTest, AnOpenFrameIsStoredAsOpenWhicheverWayThePagesWindowGoes) {
    for (const bool hostWindowFirst : {false, true}) {
        SCOPED_TRACE(hostWindowFirst ? "host window destroyed before Deactivate" : "Deactivate");
        test::removeSettingsKey();
        ASSERT_EQ(createKestrelPropertyPage(nullptr, IID_IPropertyPage, page_.putVoid()), S_OK);
        giveObjects({plugin_.object.get()});
        // A host of its own, since one of the two ways destroys it and the fixture's window is
        // needed again for the reopening.
        test::HostWindow ownHost{100, 100, 400, 300};
        ASSERT_EQ(page_->SetPageSite(&site_), S_OK);
        const RECT area{0, 0, 320, 200};
        ASSERT_EQ(page_->Activate(ownHost.handle(), &area, FALSE), S_OK);
        ASSERT_EQ(page_->Show(SW_SHOW), S_OK);
        ASSERT_NE(frame(), nullptr) << "nothing stored: the frame opens with the page";
        if (hostWindowFirst) {
            // The frame is owned by this window and goes with it, so at Deactivate there is no
            // frame left to ask.
            ASSERT_TRUE(DestroyWindow(ownHost.handle()));
            EXPECT_EQ(frame(), nullptr);
        }
        EXPECT_EQ(page_->Deactivate(), S_OK);
        EXPECT_EQ(frame(), nullptr);
        const auto stored = test::readSettingsValue("OpenEditor");
        ASSERT_TRUE(stored.has_value());
        // Must be non-zero in both ways, also where the frame was already gone: what counts is
        // that it was open when the page's window went.
        EXPECT_NE(stored->dword(), 0u);
        ASSERT_EQ(page_->SetPageSite(nullptr), S_OK);
        page_.reset();

        // And it does reopen.
        ASSERT_EQ(createKestrelPropertyPage(nullptr, IID_IPropertyPage, page_.putVoid()), S_OK);
        // A new page on the fixture's host, with the settings left in place, so the stored value
        // alone decides that the frame opens.
        giveObjects({plugin_.object.get()});
        activate();
        EXPECT_NE(frame(), nullptr);
        ASSERT_EQ(page_->Deactivate(), S_OK);
        ASSERT_EQ(page_->SetPageSite(nullptr), S_OK);
        page_.reset();
    }
}

// A host that hands the page another plug-in object while the frame shows
// the first one's editor, then releases the first object: nothing may reach
// the released effect, neither the idle calls nor the editor's close; the
// frame goes on with the new object's editor.
TEST_F(PageTest, GivenAnotherObjectWhileTheFrameIsOpenThePageLetsGoOfTheFirst) {
    test::Plugin second = test::makePlugin();
    ASSERT_TRUE(second.control);
    giveObjects({plugin_.object.get()});
    activate();
    ASSERT_NE(frame(), nullptr);
    // The count below should be taken with the first editor up, so that its client and idle
    // threads are included.
    ASSERT_TRUE(test::pumpUntilPainted(frame()));

    const int threadsBefore = test::countProcessThreads();
    // Replaces the object while the page is active and its frame is open. By the time this returns
    // the page must have let go of the first object, because the next line drops the test's
    // references to it.
    giveObjects({second.object.get()});
    plugin_ = test::Plugin{};  // the host lets go of the first object: it goes
    const HWND reopened = frame();
    ASSERT_NE(reopened, nullptr) << "the frame did not go on with the new object";
    // The new editor shows, on its own client thread.
    const auto editorShown = [reopened] {
        const HWND client = FindWindowExA(reopened, nullptr, kClientClassName, nullptr);
        // The client window's first child is the editor's own panel. Its presence, and not just
        // the frame's, shows that the new effect's editor has opened.
        const HWND panel = client != nullptr ? GetWindow(client, GW_CHILD) : nullptr;
        return panel != nullptr && IsWindowVisible(panel) && test::painted(reopened);
    };
    ASSERT_TRUE(test::pumpUntil(editorShown, 5000));
    // An equal count means the first editor's threads ended and the second's took their place; a
    // thread left behind would add one, and a missing one would take one away.
    EXPECT_EQ(test::countProcessThreads(), threadsBefore) << "a client or idle thread too many or too few";

    // The page stores the new object's state, with the frame open.
    ASSERT_EQ(second.control->SetBypass(1), S_OK);
    // A value given to the second effect only; finding 0x20000000 stored later shows that the page
    // reads the new object.
    second.effect->setParameter(second.effect, 0, 0.25f);
    ASSERT_EQ(page_->Deactivate(), S_OK);
    EXPECT_EQ(frame(), nullptr);
    const auto openEditor = test::readSettingsValue("OpenEditor");
    ASSERT_TRUE(openEditor.has_value());
    EXPECT_NE(openEditor->dword(), 0u);
    EXPECT_EQ(test::readSettingsValue("Bypass")->dword(), 1u);
    EXPECT_EQ(test::readSettingsValue("Parameter0")->dword(), 0x20000000u);
    (void)page_->SetPageSite(nullptr);
    // The second plug-in is local to this test and is gone before TearDown runs, so the page must
    // be released here.
    page_.reset();
}

// Where the host's page area is larger than the background (the dialog's
// size grows with the system's DPI), the background's edges continue to the
// page's edges: no part of the page is left unpainted. The sizes are the
// page's own under Wine at 96, 120, 144 and 192 DPI.
TEST_F(PageTest, PaintsItsWholeAreaWhateverSizeTheHostGivesIt) {
    // An open editor frame could lie over the page and spoil the captured pixels.
    storeSetting("OpenEditor", 0);
    giveObjects({plugin_.object.get()});
    HBITMAP bitmap = LoadBitmapA(resources(), MAKEINTRESOURCEA(IDB_PAGE_BACKGROUND));
    const test::Pixels background = test::pixelsOf(bitmap);
    DeleteObject(bitmap);
    // The clamping below relies on exactly this size: 319 and 199 are the last column and row.
    ASSERT_EQ(background.width, 320);
    ASSERT_EQ(background.height, 200);
    ASSERT_EQ(page_->SetPageSite(&site_), S_OK);
    const SIZE sizes[] = {{320, 200}, {320, 244}, {331, 290}, {441, 381}};
    // The first size equals the background and has no pixels beyond it; the others grow in height
    // alone and then in both directions. The site stays set throughout, while the page is
    // activated anew for each size.
    for (const SIZE& size : sizes) {
        SCOPED_TRACE(std::to_string(size.cx) + " x " + std::to_string(size.cy));
        test::HostWindow ownHost{50, 50, size.cx + 20, size.cy + 20};
        const RECT area{0, 0, size.cx, size.cy};
        ASSERT_EQ(page_->Activate(ownHost.handle(), &area, FALSE), S_OK);
        ASSERT_EQ(page_->Show(SW_SHOW), S_OK);
        const HWND dialog = GetWindow(ownHost.handle(), GW_CHILD);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(test::pumpUntilPainted(dialog));
        RECT client{};
        GetClientRect(dialog, &client);
        ASSERT_EQ(client.right, size.cx);
        ASSERT_EQ(client.bottom, size.cy);
        const test::Pixels shown = test::capture(dialog);
        ASSERT_EQ(shown.width, size.cx);
        int wrong = 0;
        for (int y = 0; y < size.cy; ++y) {
            for (int x = 0; x < size.cx; ++x) {
                if (x < 320 && y < 200) {
                    continue;  // the background and the buttons on it
                }
                // Beyond the background the nearest edge pixel is expected: (330, 50) takes the
                // colour at (319, 50), and (400, 300) takes the corner at (319, 199).
                const std::uint32_t expected = background.at(std::min(x, 319), std::min(y, 199));
                // Counts every wrong pixel but describes only the first three, so a badly painted
                // page does not flood the output.
                if (shown.at(x, y) != expected && ++wrong <= 3) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << " is " << std::hex << shown.at(x, y)
                                  << ", the background's edge " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels outside the background that do not continue it";
        ASSERT_EQ(page_->Deactivate(), S_OK);
    }
}

// A second site is refused while one is held, even if it is the same one, and a refused site gains
// no reference. Passing null releases the site and makes room for the next.
TEST_F(PageTest, HoldsOneSiteAtATime) {
    test::FakeSite second;
    EXPECT_EQ(page_->SetPageSite(&site_), S_OK);
    EXPECT_EQ(site_.references, 1);
    EXPECT_EQ(page_->SetPageSite(&second), E_UNEXPECTED);
    EXPECT_EQ(second.references, 0);
    EXPECT_EQ(page_->SetPageSite(&site_), E_UNEXPECTED);
    EXPECT_EQ(page_->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(site_.references, 0);
    EXPECT_EQ(page_->SetPageSite(&second), S_OK);
    EXPECT_EQ(page_->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(second.references, 0);
}

// Two plug-in objects start with bypass off and one click on the page shows, by which of them
// changes, the object the page has chosen. Within one call the first object with the interface
// wins; a later call replaces the choice only if it brings such an object itself.
TEST_F(PageTest, UsesTheFirstObjectThatHasTheControlInterface) {
    Plugin other = test::makePlugin();
    ASSERT_TRUE(other.control);
    test::PlainObject plain;
    struct Case {
        const char* name;
        std::vector<std::vector<IUnknown*>> calls;
        IKestrelControl* expected;  // the one the Bypass button toggles
    };
    const std::vector<Case> cases = {
        {"never given", {}, nullptr},
        {"count 0", {{}}, nullptr},
        {"without the interface", {{&plain}}, nullptr},
        {"null first", {{nullptr, plugin_.object.get()}}, plugin_.control.get()},
        {"two objects", {{plugin_.object.get(), other.object.get()}}, plugin_.control.get()},
        {"plain before", {{&plain, other.object.get(), plugin_.object.get()}}, other.control.get()},
        {"count 0 keeps the object", {{other.object.get()}, {}}, other.control.get()},
        {"no interface keeps the object", {{other.object.get()}, {&plain}}, other.control.get()},
        {"a later object replaces it", {{other.object.get()}, {plugin_.object.get()}}, plugin_.control.get()},
    };
    for (const Case& objects : cases) {
        SCOPED_TRACE(objects.name);
        // The choice is kept from call to call, so each case needs a page that has not been given
        // anything.
        ASSERT_EQ(createKestrelPropertyPage(nullptr, IID_IPropertyPage, page_.putVoid()), S_OK);
        for (const auto& call : objects.calls) {
            giveObjects(call);
        }
        ASSERT_EQ(plugin_.control->SetBypass(0), S_OK);
        ASSERT_EQ(other.control->SetBypass(0), S_OK);
        activate();
        test::clickWhileDispatching(test::centreOf(button(IDC_PAGE_BYPASS)));
        LONG first = -1;
        LONG second = -1;
        ASSERT_EQ(plugin_.control->GetBypass(&first), S_OK);
        ASSERT_EQ(other.control->GetBypass(&second), S_OK);
        // Each object is compared with the expected one. In the cases without a usable object both
        // must still be 0, so the click has changed nothing.
        EXPECT_EQ(first, objects.expected == plugin_.control.get() ? 1 : 0);
        EXPECT_EQ(second, objects.expected == other.control.get() ? 1 : 0);
        ASSERT_EQ(page_->Deactivate(), S_OK);
        // Without the object's state there is nothing to store.
        EXPECT_EQ(test::settingsKeyExists(), objects.expected != nullptr);
        test::removeSettingsKey();
        ASSERT_EQ(page_->SetPageSite(nullptr), S_OK);
        page_.reset();
        // Objects without the interface must not be held on to, not even for as long as the page
        // lives.
        EXPECT_EQ(plain.references, 0);
    }
    // Leaves TearDown a page to work with, and shows that a count of 1 without an array is
    // refused.
    ASSERT_EQ(createKestrelPropertyPage(nullptr, IID_IPropertyPage, page_.putVoid()), S_OK);
    EXPECT_EQ(page_->SetObjects(1, nullptr), E_POINTER);
}

// Compares the reported size with what the dialog manager makes of the template on this system, so
// the test holds for any font or DPI.
TEST_F(PageTest, ReportsItsStringsAndASizeThatHoldsTheBackground) {
    EXPECT_EQ(page_->GetPageInfo(nullptr), E_POINTER);
    PROPPAGEINFO info{};
    ASSERT_EQ(page_->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.cb, sizeof info);
    ASSERT_NE(info.pszTitle, nullptr);
    ASSERT_NE(info.pszHelpFile, nullptr);
    ASSERT_NE(info.pszDocString, nullptr);
    EXPECT_STREQ(info.pszTitle, L"Q-lumen Properties");
    EXPECT_STREQ(info.pszHelpFile, L"qlumen.pdf");
    EXPECT_STREQ(info.pszDocString, L"Q-lumen Settings");
    EXPECT_EQ(info.dwHelpContext, 0u);
    // The caller owns the three strings; the size in info is still used further down.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszHelpFile);
    CoTaskMemFree(info.pszDocString);

    // The template's own layout, as the dialog manager makes it here.
    activate();
    // Activates the page again at 1 by 1 pixel. MapDialogRect goes by the dialog's font and not by
    // its size, so the result below does not depend on the area given.
    const RECT area{0, 0, 1, 1};
    ASSERT_EQ(page_->Deactivate(), S_OK);
    ASSERT_EQ(page_->Activate(host_.handle(), &area, FALSE), S_OK);
    dialog_ = GetWindow(host_.handle(), GW_CHILD);
    ASSERT_NE(dialog_, nullptr);
    RECT templateRect{0, 0, 147, 122};
    // Turns dialog units into pixels. With base units of 6 by 13, for example, 147 by 122 units
    // are about 221 by 198 pixels.
    ASSERT_TRUE(MapDialogRect(dialog_, &templateRect));
    std::cout << "dialog 108 lays out at " << templateRect.right << " x " << templateRect.bottom
              << " px; the page reports " << info.size.cx << " x " << info.size.cy << "\n";
    // The larger of the template and the background counts in each direction separately: a
    // template of about 221 by 198 pixels would be reported as 320 by 200.
    EXPECT_EQ(info.size.cx, std::max<LONG>(templateRect.right, 320));
    EXPECT_EQ(info.size.cy, std::max<LONG>(templateRect.bottom, 200));
}

// Goes through the calls a host can make at the wrong time or with null. Calls that need the
// window answer E_UNEXPECTED without it, and so does a second Activate while the window exists.
TEST_F(PageTest, MovesShowsAndRefusesWithoutItsWindow) {
    const RECT area{5, 6, 325, 206};
    EXPECT_EQ(page_->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(page_->Move(&area), E_UNEXPECTED);
    EXPECT_EQ(page_->Activate(host_.handle(), nullptr, FALSE), E_POINTER);
    // The refused Activate must not leave a half-made window in the host.
    EXPECT_EQ(GetWindow(host_.handle(), GW_CHILD), nullptr);
    giveObjects({plugin_.object.get()});
    activate();
    EXPECT_EQ(page_->Activate(host_.handle(), &area, FALSE), E_UNEXPECTED);
    EXPECT_EQ(page_->Move(nullptr), E_POINTER);
    EXPECT_EQ(page_->Move(&area), S_OK);
    RECT bounds{};
    GetWindowRect(dialog_, &bounds);
    // Move takes its rectangle in the host's client coordinates, so the window's screen bounds are
    // mapped back to them.
    MapWindowPoints(nullptr, host_.handle(), reinterpret_cast<POINT*>(&bounds), 2);
    EXPECT_EQ(bounds.left, 5);
    EXPECT_EQ(bounds.top, 6);
    EXPECT_EQ(bounds.right, 325);
    EXPECT_EQ(page_->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(dialog_));
    EXPECT_EQ(page_->TranslateAccelerator(nullptr), E_POINTER);
    // S_FALSE tells the host that the page did not use the message; a timer message is not
    // keyboard or mouse input.
    MSG notInput{dialog_, WM_TIMER, 0, 0, 0, {}};
    EXPECT_EQ(page_->TranslateAccelerator(&notInput), S_FALSE);
    // A directory too long for a path is refused before Windows Help runs.
    const std::wstring longDirectory(MAX_PATH, L'd');
    // MAX_PATH characters already fill a path buffer, with no room for a terminator, let alone a
    // file name.
    EXPECT_EQ(page_->Help(longDirectory.c_str()), E_INVALIDARG);
}

// The dialog manager needs WS_EX_CONTROLPARENT to reach the page's buttons with the Tab key, so
// the page must keep the flag even when a host clears it.
TEST_F(PageTest, ExtendedStyleChangesMakeThePageAControlParent) {
    giveObjects({plugin_.object.get()});
    activate();
    const LONG_PTR before = GetWindowLongPtrA(dialog_, GWL_EXSTYLE);
    SetWindowLongPtrA(dialog_, GWL_EXSTYLE, before & ~static_cast<LONG_PTR>(WS_EX_CONTROLPARENT));
    EXPECT_NE(GetWindowLongPtrA(dialog_, GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);
    const LONG_PTR style = GetWindowLongPtrA(dialog_, GWL_STYLE);
    // A change of the ordinary style has to go through as asked; only the extended one is
    // corrected.
    SetWindowLongPtrA(dialog_, GWL_STYLE, style | WS_CLIPCHILDREN);
    EXPECT_NE(GetWindowLongPtrA(dialog_, GWL_STYLE) & WS_CLIPCHILDREN, 0);
}

// The codes are ShellExecute results, where 32 or less means failure. Some texts name the address
// and some do not, and code 4, which has no text of its own here, shows the general form with the
// number in it.
TEST(MakerFailureText, NamesTheShellsReason) {
    struct Case {
        INT_PTR code;
        const char* expected;
    };
    const Case cases[] = {
        {0, "The operating system is out of memory or resources."},
        {2, "The http://x/default.asp?area=2 file was not found."},
        {5, "The operating system denied access to the file http://x/default.asp?area=2."},
        {27, "The file name association is incomplete or invalid."},
        {31, "There is no application associated with the given file name extension."},
        {32, "The specified dynamic-link library (DLL) was not found."},
        {4, "The web page http://x/default.asp?area=2 could not be opened (error 4)."},
    };
    for (const Case& failure : cases) {
        char text[512];
        makerFailureText(failure.code, "http://x/default.asp?area=2", text, sizeof text);
        EXPECT_STREQ(text, failure.expected);
    }
    // Eight bytes hold seven characters and the terminator, so the text is cut after "The htt" and
    // still ends properly.
    char small[8];
    makerFailureText(2, "http://x/default.asp?area=2", small, sizeof small);
    EXPECT_STREQ(small, "The htt");
    EXPECT_NE(std::strstr(kMakerAddress, "/default.asp?area=2"), nullptr);
}

// Message boxes of a thread: top-level dialogs other than the host's.
struct BoxWatch {
    // Set before the watcher starts, as the thread whose windows it goes through.
    DWORD thread = 0;
    std::atomic<bool> stop{false};
    // Filled on the watcher's thread without a lock, like the two strings below, so the test may
    // read them only after joining it.
    std::vector<HWND> seen;
    std::atomic<HWND> first{nullptr};  // for the test thread, which reads nothing else meanwhile
    std::string caption;
    std::string text;
};

// Notes each new visible dialog box once and closes it with OK.
BOOL CALLBACK noteMessageBox(HWND window, LPARAM context) {
    auto& box = *reinterpret_cast<BoxWatch*>(context);
    char className[32] = "";
    GetClassNameA(window, className, sizeof className);
    // "#32770" is the system's class for dialogs, message boxes included.
    if (std::strcmp(className, "#32770") != 0 || !IsWindowVisible(window)) {
        return TRUE;
    }
    // The box is closed by a posted message and may still be there at the next pass, 50 ms later;
    // without this check it would be counted twice.
    if (std::find(box.seen.begin(), box.seen.end(), window) == box.seen.end()) {
        box.seen.push_back(window);
        HWND none = nullptr;
        // Succeeds only while the field is null, so it keeps the first box even if more follow.
        box.first.compare_exchange_strong(none, window);
        char buffer[512] = "";
        GetWindowTextA(window, buffer, sizeof buffer);
        box.caption = buffer;
        GetDlgItemTextA(window, 0xFFFF, buffer, sizeof buffer);
        box.text = buffer;
        // Posted so that the watcher does not wait for the box's thread to finish closing it.
        PostMessageA(window, WM_COMMAND, IDOK, 0);
    }
    return TRUE;
}

// The box is modal and holds the test's thread inside the click, so a second thread has to read
// and close it. The page must show exactly one box and still be there afterwards.
TEST_F(PageTest, FailedMakerPageShowsOneMessageBoxWithTheShellsReason) {
    giveObjects({plugin_.object.get()});
    activate();
    // Without the http handlers the shell answers "no association".
    HKEY noClasses = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Qlumen ui tests classes", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &noClasses, nullptr),
              ERROR_SUCCESS);
    // From here HKEY_CLASSES_ROOT means the empty key for the whole process, until the override is
    // lifted below. The checks in between are EXPECTs, which do not leave the test early, so that
    // line is reached.
    ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, noClasses), ERROR_SUCCESS);

    BoxWatch watch;
    watch.thread = GetCurrentThreadId();
    std::thread watcher([&watch] {
        const DWORD start = GetTickCount();
        // The time limit ends the watcher even if no box ever appears, and the join below then
        // returns.
        while (!watch.stop && GetTickCount() - start < 8000) {
            EnumThreadWindows(watch.thread, &noteMessageBox, reinterpret_cast<LPARAM>(&watch));
            Sleep(50);
        }
    });
    test::clickWhileDispatching(test::centreOf(button(IDC_PAGE_MAKER)), 0);
    // The box shows from the click's handling, and the watcher closes it.
    EXPECT_TRUE(test::pumpUntil(
        [&] {
            const HWND box = watch.first.load();
            // True once a box has been seen and its window is gone again, so the page's handling
            // of the click is past the box.
            return box != nullptr && !IsWindow(box);
        },
        8000));
    watch.stop = true;
    // After the join the watcher's list and strings can be read without a lock.
    watcher.join();
    // The override goes before the key it points to is closed and deleted.
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    RegCloseKey(noClasses);
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Qlumen ui tests classes");

    EXPECT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.caption, "TORVEL Soft Q-lumen");
    EXPECT_EQ(watch.text, "There is no application associated with the given file name extension.");
    EXPECT_TRUE(IsWindow(dialog_)) << "the page stays as it was";
}

}  // namespace
}  // namespace qlumen::ui

namespace qlumen::ui {
namespace {

// What a driver thread found in the system's property frame.
struct FrameVisit {
    // The thread that runs the property frame; it must be filled in before visitFrame starts
    // looking.
    DWORD thread = 0;
    HWND frame = nullptr;
    HWND bypassButton = nullptr;
    RECT bypassBounds{};   // screen
    RECT visibleBounds{};  // the part inside every ancestor's client area
    SIZE pageSize{};
};

BOOL CALLBACK findBypassButton(HWND window, LPARAM context) {
    auto& visit = *reinterpret_cast<FrameVisit*>(context);
    char className[32] = "";
    GetClassNameA(window, className, sizeof className);
    // The control id alone could also belong to one of the property frame's own controls, so the
    // window class is checked with it.
    if (GetDlgCtrlID(window) == IDC_PAGE_BYPASS && std::strcmp(className, kButtonClassName) == 0 &&
        IsWindowVisible(window)) {
        visit.bypassButton = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK findFrame(HWND window, LPARAM context) {
    auto& visit = *reinterpret_cast<FrameVisit*>(context);
    char className[32] = "";
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, "#32770") != 0 || !IsWindowVisible(window)) {
        return TRUE;
    }
    // Goes through descendants at any depth, so the page is found however deeply the property
    // frame nests it. A dialog counts as the frame only if the button is inside it.
    EnumChildWindows(window, &findBypassButton, context);
    if (visit.bypassButton != nullptr) {
        visit.frame = window;
        return FALSE;
    }
    return TRUE;
}

// Finds the frame with the page in it and measures how much of the page's
// Bypass button can be seen.
bool visitFrame(FrameVisit& visit) {
    const DWORD start = GetTickCount();
    while (visit.frame == nullptr && GetTickCount() - start < 10000) {
        visit.bypassButton = nullptr;
        EnumThreadWindows(visit.thread, &findFrame, reinterpret_cast<LPARAM>(&visit));
        if (visit.frame == nullptr) {
            Sleep(50);
        }
    }
    if (visit.frame == nullptr) {
        return false;
    }
    // Laid out once the frame and everything in it have painted.
    if (!qlumen::test::waitFor([&] { return test::painted(visit.frame); }, 5000)) {
        return false;
    }
    GetWindowRect(visit.bypassButton, &visit.bypassBounds);
    RECT visible = visit.bypassBounds;
    // Each ancestor clips its children to its client area, so the visible part is what remains
    // after cutting with all of them. If a button reaches to x 314 and an ancestor ends at 300,
    // the result ends at 300.
    for (HWND ancestor = GetParent(visit.bypassButton); ancestor != nullptr; ancestor = GetParent(ancestor)) {
        RECT client{};
        GetClientRect(ancestor, &client);
        MapWindowPoints(ancestor, nullptr, reinterpret_cast<POINT*>(&client), 2);
        IntersectRect(&visible, &visible, &client);
        // The walk must stop here: for a top-level window GetParent gives the owner, which does
        // not clip the frame.
        if (ancestor == visit.frame) {
            break;
        }
    }
    visit.visibleBounds = visible;
    RECT page{};
    GetClientRect(GetParent(visit.bypassButton), &page);
    visit.pageSize = {page.right, page.bottom};
    return true;
}

// Runs the page inside the system's property frame once for each way of closing it. Cancel and the
// close box must keep the bypass state just as OK does, because the click took effect at once.
TEST_F(PageTest, InThePropertyFrameTheUsersBypassIsKeptWhicheverWayItCloses) {
    // The system creates the page from its class id, so the class must stay registered for as long
    // as the test runs.
    const test::PageClassRegistration pageClass;
    ASSERT_TRUE(pageClass.registered());
    // OK, Cancel, and the property frame's close box (0).
    for (const int closer : {IDOK, IDCANCEL, 0}) {
        SCOPED_TRACE(closer == IDOK ? "OK" : closer == IDCANCEL ? "Cancel" : "close box");
        test::removeSettingsKey();
        ASSERT_EQ(plugin_.control->SetBypass(0), S_OK);
        // Counted anew for each round, before the frame opens, as the numbers it must return to.
        const int windowsBefore = test::countThreadWindows(GetCurrentThreadId());
        const int threadsBefore = test::countProcessThreads();

        FrameVisit visit;
        visit.thread = GetCurrentThreadId();
        bool found = false;
        bool editorFrameSeen = false;
        LONG bypassSeen = -1;
        IKestrelControl* control = plugin_.control.get();
        // OleCreatePropertyFrame does not return until the frame has closed, so the clicks and the
        // closing have to come from a second thread.
        std::thread driver([&] {
            found = visitFrame(visit);
            if (!found) {
                return;
            }
            // The thread is passed explicitly, since the default would be this driver thread,
            // which has no windows to find.
            editorFrameSeen = frame(visit.thread) != nullptr;
            // A click the frame's thread took for another place (its cursor
            // a step behind) toggles nothing: the user clicks again.
            for (int attempt = 0; attempt < 3 && bypassSeen != 1; ++attempt) {
                // The loop ends as soon as the state reads 1. Waiting after each click matters, as
                // another click sent too early would switch the bypass off again.
                test::clickWhileDispatching(test::centreOf(visit.bypassButton), 0);
                (void)qlumen::test::waitFor([&] { return FAILED(control->GetBypass(&bypassSeen)) || bypassSeen != 0; },
                                            3000);
            }
            if (closer == 0) {
                // What a click on the caption's close box sends.
                PostMessageA(visit.frame, WM_SYSCOMMAND, SC_CLOSE, 0);
            } else if (HWND closeButton = GetDlgItem(visit.frame, closer)) {
                test::clickWhileDispatching(test::centreOf(closeButton));
            }
            // A frame still open after the click is closed without the user's
            // button, so the test ends either way.
            if (!qlumen::test::waitFor([&] { return !IsWindow(visit.frame); }, 3000)) {
                PostMessageA(visit.frame, WM_COMMAND, IDCANCEL, 0);
            }
        });
        IUnknown* objects[] = {plugin_.object.get()};
        CLSID pages[] = {CLSID_KestrelPropertyPage};
        const HRESULT shown = OleCreatePropertyFrame(host_.handle(), 10, 10, L"Q-lumen", 1, objects, 1, pages,
                                                     LOCALE_USER_DEFAULT, 0, nullptr);
        // The results are plain variables written by the driver, so they are read only after it
        // has ended.
        driver.join();
        EXPECT_EQ(shown, S_OK);
        ASSERT_TRUE(found) << "no property frame with the page's Bypass button";
        std::cout << "in the property frame the page is " << visit.pageSize.cx << " x " << visit.pageSize.cy
                  << " px; its Bypass button spans x " << visit.bypassBounds.left << ".." << visit.bypassBounds.right
                  << ", visible to " << visit.visibleBounds.right << "\n";
        // Equal rectangles mean that no ancestor cut anything off the button.
        EXPECT_TRUE(EqualRect(&visit.visibleBounds, &visit.bypassBounds)) << "the Bypass button is cut";
        EXPECT_EQ(bypassSeen, 1);
        // Read from the plug-in object after the frame has gone, so a page that took the change
        // back on Cancel would show here.
        EXPECT_EQ(bypass(), 1) << "the page's toggle was undone";
        const auto stored = test::readSettingsValue("Bypass");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->dword(), 1u);
        EXPECT_TRUE(editorFrameSeen) << "the editor frame did not open with the page";
        EXPECT_EQ(frame(), nullptr);
        const auto openEditor = test::readSettingsValue("OpenEditor");
        ASSERT_TRUE(openEditor.has_value());
        EXPECT_NE(openEditor->dword(), 0u) << "the editor frame was open as the page closed";

        // Windows and threads may take a moment to go after the frame closes, so up to three
        // seconds are allowed. The exact comparison that follows also catches a count that fell
        // too low.
        test::pumpUntil([&] { return test::countThreadWindows(GetCurrentThreadId()) <= windowsBefore; }, 3000);
        EXPECT_EQ(test::countThreadWindows(GetCurrentThreadId()), windowsBefore);
        test::pumpUntil([&] { return test::countProcessThreads() <= threadsBefore; }, 3000);
        EXPECT_EQ(test::countProcessThreads(), threadsBefore);
    }
}

// Opens and closes the same page 25 times with the editor frame beside it, so that even one window
// or thread left over per round adds up to a clear difference.
TEST_F(PageTest, ManyOpeningsLeaveNoWindowsOrThreads) {
    giveObjects({plugin_.object.get()});
    const int windowsBefore = test::countThreadWindows(GetCurrentThreadId());
    const int threadsBefore = test::countProcessThreads();
    // Set once for all rounds: Deactivate ends the window but leaves the page its site.
    ASSERT_EQ(page_->SetPageSite(&site_), S_OK);
    for (int round = 0; round < 25; ++round) {
        const RECT area{0, 0, 320, 200};
        ASSERT_EQ(page_->Activate(host_.handle(), &area, FALSE), S_OK);
        ASSERT_EQ(page_->Show(SW_SHOW), S_OK);
        ASSERT_TRUE(test::pumpUntilPainted(GetWindow(host_.handle(), GW_CHILD)));
        ASSERT_NE(frame(), nullptr);  // nothing stored: the frame opens with the page
        ASSERT_EQ(page_->Deactivate(), S_OK);
        ASSERT_EQ(GetWindow(host_.handle(), GW_CHILD), nullptr);
    }
    // Compared without waiting, unlike in the property frame: when Deactivate returns, the windows
    // and threads of the page and its frame must already be gone.
    EXPECT_EQ(test::countThreadWindows(GetCurrentThreadId()), windowsBefore);
    EXPECT_EQ(test::countProcessThreads(), threadsBefore);
    EXPECT_EQ(frame(), nullptr);
}

}  // namespace
}  // namespace qlumen::ui

namespace qlumen::ui {
namespace {

// A controlling object that counts its references and hands out only
// itself.
struct Outer final : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        // A request for any other interface is refused, so the page cannot obtain more than an
        // identity from this object.
        if (IsEqualIID(riid, IID_IUnknown)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(++references); }
    // Never deletes the object, which lives on the test's stack; the count is there to be read.
    ULONG STDMETHODCALLTYPE Release() noexcept override { return static_cast<ULONG>(--references); }
    // Starts with the test's own reference, so 1 is the count at rest.
    LONG references = 1;
};

// Follows the COM rules for aggregation: only IUnknown may be asked for at creation, and
// interfaces obtained later share the outer object's identity and count.
TEST(PageCreation, AggregatedPageDelegatesItsIdentityToTheOuterObject) {
    Outer outer;
    // Starts as a non-null value, so the check below shows that a refused creation clears the
    // pointer.
    void* refused = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(createKestrelPropertyPage(&outer, IID_IPropertyPage, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(createKestrelPropertyPage(nullptr, IID_IPropertyPage, nullptr), E_POINTER);

    IUnknown* inner = nullptr;
    // This is the page's own IUnknown and not the outer object's. It controls the page's lifetime
    // and is the one way to reach its interfaces, as the outer object hands out only itself.
    ASSERT_EQ(createKestrelPropertyPage(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    ASSERT_NE(inner, nullptr);
    IPropertyPage* page = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
    EXPECT_EQ(outer.references, 2) << "the page's interface counts on the outer object";
    IUnknown* identity = nullptr;
    ASSERT_EQ(page->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // Asking the page for IUnknown must lead to the outer object. This adds a third reference, and
    // the two releases below bring the count from 3 back to 1.
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    page->Release();
    EXPECT_EQ(outer.references, 1);
    // The last reference to the page itself; a count of 0 shows that none of the calls above left
    // one behind.
    EXPECT_EQ(inner->Release(), 0u);
}

}  // namespace
}  // namespace qlumen::ui
