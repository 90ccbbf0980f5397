// The enhancer's editor opened through the effect's dispatcher into a host
// window on a client thread, driven by real mouse input and checked by what
// the host hears, what the effect holds and what the window shows, compared
// with the module's own bitmaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "editor/RT5KEditor.h"
#include "effect/RT5KEffect.h"
#include "plugin/IKestrelControl.h"
#include "plugin/Identifiers.h"
#include "resources/ResourceIds.h"
#include "tests/vstgui/UiTestHost.h"

namespace qlumen::test {
namespace {

// Panel x of a handle's left edge at value 0. The edge travels 194 pixels, so at value 1 it stands
// at 207 and the 22-pixel handle ends at 229, exactly the right edge of the slider boxes.
constexpr long kMinPos = 13;
constexpr long kRange = 207 - 13;
constexpr long kHandleWidth = 22;
constexpr RECT kSliderBoxes[3] = {{12, 21, 229, 45}, {12, 56, 229, 80}, {12, 91, 229, 115}};
constexpr int kTracks[3] = {IDB_WIDTH_TRACK, IDB_EQ_TRACK, IDB_BOOST_TRACK};
// The first three boxes share the rows of the sliders with the same index; the fourth belongs to
// the switch, parameter 3.
constexpr RECT kDisplayBoxes[4] = {{247, 21, 281, 45}, {247, 56, 281, 80}, {247, 91, 281, 115}, {247, 117, 281, 135}};
constexpr RECT kSwitchBox{180, 118, 227, 140};
constexpr POINT kSwitchCentre{203, 129};

// A bitmap of this program's resources as 0x00BBGGRR pixels, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    COLORREF at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Picture loadPicture(int id) {
    Picture picture;
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (bitmap == nullptr) return picture;
    const Pixels pixels = pixelsOf(bitmap);
    DeleteObject(bitmap);
    picture.width = pixels.width;
    picture.height = pixels.height;
    for (const std::uint32_t p : pixels.values)
        picture.pixels.push_back(colorRef(p));
    return picture;
}

// Pixels of the slider's rectangle that differ from its track with the
// handle drawn for value.
int sliderMismatches(const Capture& shown, int slider, float value) {
    static const Picture handle = loadPicture(IDB_SLIDER_HANDLE);
    const Picture track = loadPicture(kTracks[slider]);
    const RECT box = kSliderBoxes[slider];
    const long handleLeft = kMinPos + std::lround(value * kRange);
    int wrong = 0;
    for (int y = 0; y < track.height; ++y) {
        for (int x = 0; x < track.width; ++x) {
            const long panelX = box.left + x;
            const bool onHandle = panelX >= handleLeft && panelX < handleLeft + kHandleWidth;
            const COLORREF expected = onHandle ? handle.at(static_cast<int>(panelX - handleLeft), y) : track.at(x, y);
            wrong += shown.at(static_cast<int>(panelX), box.top + y) == expected ? 0 : 1;
        }
    }
    return wrong;
}

// Pixels of the switch that differ from the half of its bitmap for on.
int switchMismatches(const Capture& shown, bool on) {
    static const Picture picture = loadPicture(IDB_MODE_SWITCH);
    int wrong = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 47; ++x)
            wrong += shown.at(kSwitchBox.left + x, kSwitchBox.top + y) == picture.at(x, y + (on ? 22 : 0)) ? 0 : 1;
    return wrong;
}

std::vector<COLORREF> region(const Capture& shown, RECT box) {
    std::vector<COLORREF> pixels;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            pixels.push_back(shown.at(x, y));
    return pixels;
}

BOOL CALLBACK countWindow(HWND, LPARAM counter) {
    ++*reinterpret_cast<int*>(counter);
    return TRUE;
}

int childWindows(HWND parent) {
    int count = 0;
    EnumChildWindows(parent, &countWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

long centreFor(float value) {
    return kMinPos + std::lround(value * kRange) + kHandleWidth / 2;
}

// --- Converters ------------------------------------------------------------------

struct ConverterCase {
    void (*convert)(float, char*);
    float value;
    const char* text;
};

TEST(EditorConverters, FormatTheDisplayedValues) {
    const ConverterCase cases[] = {
        {&formatCentred, 0.0f, "-100"},
        {&formatCentred, 0.5f, " 0"},
        {&formatCentred, 1.0f, "100"},
        {&formatCentred, 0.25f, "-50"},
        {&formatCentred, 0.9f, "80"},
        // display2 holds parameter 2 x 40 - 20
        {&formatDecibels, 0.0f * 40 - 20, "-20.00"},
        {&formatDecibels, 0.5f * 40 - 20, "0.00"},
        {&formatDecibels, 1.0f * 40 - 20, "20.00"},
        {&formatDecibels, 0.625f * 40 - 20, "5.00"},
        {&formatMusicVoice, 0.5f, "MUSIC"},
        {&formatMusicVoice, std::nextafter(0.5f, 0.0f), "VOICE"},
        {&formatMusicVoice, 1.0f, "MUSIC"},
        {&formatMusicVoice, 0.0f, "VOICE"},
    };
    for (const ConverterCase& c : cases) {
        char text[256];
        std::memset(text, 'x', sizeof text);
        c.convert(c.value, text);
        EXPECT_STREQ(text, c.text) << "value " << c.value;
    }
}

// --- Editor on an effect ----------------------------------------------------------

struct FactoryCase {
    EditorFactory factory;
    bool hasEditor;
};

AEffEditor* noEditor(AudioEffect*) noexcept {
    return nullptr;
}

TEST(EditorFactoryTest, TheFlagSaysWhetherThereIsAnEditor) {
    const FactoryCase cases[] = {{&createRT5KEditor, true}, {nullptr, false}, {&noEditor, false}};
    for (const FactoryCase& c : cases) {
        auto* effect = new RT5KEffect(&countingHostCallback, c.factory);
        AEffect* record = effect->getAeffect();
        EXPECT_EQ((record->flags & effFlagsHasEditor) != 0, c.hasEditor);
        EXPECT_EQ(effect->getEditor() != nullptr, c.hasEditor);
        ERect* rect = nullptr;
        EXPECT_EQ(record->dispatcher(record, effEditGetRect, 0, 0, &rect, 0.0f), c.hasEditor ? 1 : 0);
        record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    }
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostCounts().reset();
        effect_ = new RT5KEffect(&countingHostCallback, &createRT5KEditor);
        record_ = effect_->getAeffect();
        dispatch(effOpen);
        dispatch(effSetEditKnobMode, 2);
    }
    void TearDown() override {
        releaseLeft();
        settle(client_);
        dispatchOnClient(effEditClose);
        dispatch(effClose);
    }

    VstIntPtr dispatch(VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr) {
        return record_->dispatcher(record_, opcode, 0, value, ptr, 0.0f);
    }
    void dispatchOnClient(VstInt32 opcode) {
        client_.run([&] { dispatch(opcode); });
    }
    void open() {
        ASSERT_EQ(client_.openEditor(record_), 1);
        settle(client_);
    }
    float parameter(VstInt32 index) { return record_->getParameter(record_, index); }
    void setParameter(VstInt32 index, float value) { record_->setParameter(record_, index, value); }
    // The idle thread's call, made from a thread of its own.
    void idleFromAnotherThread() {
        std::thread idler([&] { dispatch(effEditIdle); });
        idler.join();
    }
    Capture capture() { return Capture(client_, client_.editorWindow()); }

    ClientThread client_;
    RT5KEffect* effect_ = nullptr;
    AEffect* record_ = nullptr;
};

TEST_F(EditorTest, RectIs300By150OpenOrClosed) {
    for (int step = 0; step < 3; ++step) {
        if (step == 1) open();
        if (step == 2) dispatchOnClient(effEditClose);
        ERect* rect = nullptr;
        ASSERT_EQ(dispatch(effEditGetRect, 0, &rect), 1) << "step " << step;
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->left, 0);
        EXPECT_EQ(rect->top, 0);
        EXPECT_EQ(rect->right, 300);
        EXPECT_EQ(rect->bottom, 150);
    }
}

TEST_F(EditorTest, OpenShowsTheEffectsValues) {
    const float values[4] = {0.2f, 0.75f, 1.0f, 1.0f};
    for (VstInt32 i = 0; i < 4; ++i)
        setParameter(i, values[i]);
    open();
    const Capture shown = capture();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sliderMismatches(shown, i, parameter(i)), 0) << "slider " << i;
    EXPECT_EQ(switchMismatches(shown, parameter(3) >= 0.5f), 0);
    const Picture background = loadPicture(IDB_EDITOR_BACKGROUND);
    EXPECT_EQ(shown.at(5, 5), background.at(5, 5)) << "the panel's background";
    EXPECT_EQ(shown.at(150, 140), background.at(150, 140));
}

TEST_F(EditorTest, DraggingEachSliderAutomatesItsParameterAndMovesItsDisplay) {
    open();
    for (int slider = 0; slider < 3; ++slider) {
        SCOPED_TRACE(::testing::Message() << "slider " << slider);
        const long midY = (kSliderBoxes[slider].top + kSliderBoxes[slider].bottom) / 2;
        const std::vector<COLORREF> displayBefore = region(capture(), kDisplayBoxes[slider]);
        const int automatedBefore = hostCounts().automate[slider];
        const float start = parameter(slider);
        const float target = start < 0.5f ? 0.9f : 0.1f;
        moveTo(POINT{centreFor(start), midY});
        pressLeft();
        moveTo(POINT{(centreFor(start) + centreFor(target)) / 2, midY});
        settle(client_);
        moveTo(POINT{centreFor(target), midY});
        releaseLeft();
        settle(client_);

        EXPECT_NEAR(parameter(slider), target, 0.5f / kRange);
        EXPECT_GE(hostCounts().automate[slider] - automatedBefore, 2) << "each new value is automated";
        EXPECT_FLOAT_EQ(hostCounts().automatedValue[slider], parameter(slider));
        EXPECT_EQ(hostCounts().beginEdit[slider], 1);
        EXPECT_EQ(hostCounts().endEdit[slider], 1);
        const Capture shown = capture();
        EXPECT_EQ(sliderMismatches(shown, slider, parameter(slider)), 0);
        const std::vector<COLORREF> displayAfter = region(shown, kDisplayBoxes[slider]);
        EXPECT_NE(displayAfter, displayBefore) << "the display follows the slider";
        // What a freshly opened editor shows for the same value.
        dispatchOnClient(effEditClose);
        open();
        EXPECT_EQ(region(capture(), kDisplayBoxes[slider]), displayAfter);
    }
    for (int other = 3; other < 8; ++other)
        EXPECT_EQ(hostCounts().automate[other], 0);
}

TEST_F(EditorTest, SwitchClickTogglesMusicVoice) {
    setParameter(3, 0.0f);
    open();
    std::vector<COLORREF> shownFor[2];
    shownFor[0] = region(capture(), kDisplayBoxes[3]);
    for (int click = 1; click <= 3; ++click) {
        clickAt(kSwitchCentre);
        settle(client_);
        const int on = click % 2;
        EXPECT_FLOAT_EQ(parameter(3), static_cast<float>(on)) << "click " << click;
        EXPECT_EQ(hostCounts().automate[3], click);
        EXPECT_FLOAT_EQ(hostCounts().automatedValue[3], static_cast<float>(on));
        const Capture shown = capture();
        EXPECT_EQ(switchMismatches(shown, on != 0), 0) << "click " << click;
        const std::vector<COLORREF> display = region(shown, kDisplayBoxes[3]);
        if (shownFor[on].empty()) shownFor[on] = display;
        EXPECT_EQ(display, shownFor[on]) << "click " << click;
    }
    EXPECT_NE(shownFor[0], shownFor[1]) << "VOICE and MUSIC look different";
    EXPECT_EQ(hostCounts().beginEdit[3], 3);
    EXPECT_EQ(hostCounts().endEdit[3], 3);
}

TEST_F(EditorTest, ChangesWhileClosedAreIgnoredAndReadAtTheNextOpen) {
    open();
    dispatchOnClient(effEditClose);
    setParameter(0, 0.1f);  // closed: the editor holds no controls to move
    setParameter(3, 1.0f);
    dispatch(effEditIdle);
    EXPECT_EQ(client_.editorWindow(), nullptr);
    open();
    const Capture shown = capture();
    EXPECT_EQ(sliderMismatches(shown, 0, 0.1f), 0);
    EXPECT_EQ(switchMismatches(shown, true), 0);
}

TEST_F(EditorTest, ChangeFromAnotherThreadShowsAfterTheNextIdle) {
    setParameter(1, 0.2f);
    open();
    // This thread plays the page thread choosing a preset.
    setParameter(1, 0.7f);
    EXPECT_EQ(sliderMismatches(capture(), 1, 0.2f), 0) << "no control moves before the idle tick";
    // While the client thread is busy, the idle call must still return: it
    // only posts.
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread busy([&] { client_.run([&] { WaitForSingleObject(release, 10000); }); });
    Sleep(50);
    bool idleReturned = false;
    std::thread idler([&] {
        dispatch(effEditIdle);
        idleReturned = true;
    });
    idler.join();
    EXPECT_TRUE(idleReturned);
    SetEvent(release);
    busy.join();
    CloseHandle(release);
    settle(client_);
    EXPECT_EQ(sliderMismatches(capture(), 1, 0.7f), 0) << "the client thread moved and painted it";
    // The redraw the editor asks for on the tick after changes nothing shown.
    idleFromAnotherThread();
    settle(client_);
    EXPECT_EQ(sliderMismatches(capture(), 1, 0.7f), 0);
    EXPECT_EQ(hostCounts().automate[1], 0) << "a change from outside is not automated";
}

TEST_F(EditorTest, ManyOpenCloseCyclesLeaveNoWindowsOrBitmaps) {
    open();
    dispatchOnClient(effEditClose);
    const long bitmapsClosed = CBitmap::liveCount();
    for (int cycle = 0; cycle < 25; ++cycle) {
        ASSERT_EQ(client_.openEditor(record_), 1) << "cycle " << cycle;
        EXPECT_EQ(childWindows(client_.window()), 1);
        EXPECT_EQ(CBitmap::liveCount(), bitmapsClosed + 9) << "bitmaps 129 to 137 while open";
        dispatch(effEditIdle);
        dispatchOnClient(effEditClose);
        EXPECT_EQ(childWindows(client_.window()), 0) << "cycle " << cycle;
        EXPECT_EQ(CBitmap::liveCount(), bitmapsClosed) << "cycle " << cycle;
    }
}

// --- The plug-in DLL's effect ------------------------------------------------------

TEST(PluginEditorTest, TheDllsEffectHasTheEditor) {
    HMODULE module = LoadLibraryA(QLUMEN_PLUGIN_DLL_NAME);
    ASSERT_NE(module, nullptr) << GetLastError();
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto getClassObject =
        reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_NE(getClassObject, nullptr);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(CLSID_KestrelPlugin, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IKestrelControl* control = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKestrelControl, reinterpret_cast<void**>(&control)), S_OK);
    factory->Release();
    AEffect* record = nullptr;
    ASSERT_EQ(control->GetEffect(&record), S_OK);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->flags & effFlagsHasEditor, 0);
    ERect* rect = nullptr;
    EXPECT_EQ(record->dispatcher(record, effEditGetRect, 0, 0, &rect, 0.0f), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 300);
    EXPECT_EQ(rect->bottom - rect->top, 150);
    {
        ClientThread client;
        ASSERT_EQ(client.openEditor(record), 1) << "the DLL finds its own bitmaps";
        const Capture shown(client, client.editorWindow());
        const Picture background = loadPicture(IDB_EDITOR_BACKGROUND);
        EXPECT_EQ(shown.at(5, 5), background.at(5, 5));
        client.closeEditor(record);
    }
    control->Release();
    FreeLibrary(module);
}

}  // namespace
}  // namespace qlumen::test
