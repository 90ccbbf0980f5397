// The toolkit's controls driven by real mouse input in a frame opened
// through an effect's dispatcher, checked by what the host hears and by the
// pixels the window shows.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "tests/vstgui/UiTestHost.h"
#include "vst2/audioeffectx.h"
#include "vstgui/aeffguieditor.h"

namespace qlumen::test {
namespace {

// The colours all differ, so a captured pixel tells which bitmap it came from. They are compared
// exactly, so two alike would make the checks blind.
constexpr COLORREF kPanelColour = RGB(20, 30, 40);
constexpr COLORREF kHandleColour = RGB(230, 20, 20);
constexpr COLORREF kTrackColour = RGB(20, 20, 200);
constexpr COLORREF kOffColour = RGB(20, 180, 20);
constexpr COLORREF kOnColour = RGB(240, 220, 10);
constexpr COLORREF kDisplayColour = RGB(90, 90, 90);
constexpr CColor kTextColour{153, 119, 65, 255};

// Panel geometry of the test editor (the slider as the effect editor has it).
constexpr long kMinPos = 13;
// The two positions are those of the handle's left edge: it travels 194 pixels, from 13 to 207. At
// the far end 207 + 22 = 229, the right edge of the slider's box.
constexpr long kMaxPos = 207;
constexpr long kHandleWidth = 22;
constexpr long kSliderMidY = 33;
// The change in value for one pixel of travel, 1/194 or about 0.00515. The tests state their
// tolerances as fractions of it.
constexpr float kPixelStep = 1.0f / static_cast<float>(kMaxPos - kMinPos);
constexpr POINT kSwitchCentre{203, 129};
constexpr RECT kDisplayBox{247, 21, 281, 45};

// A bitmap made in code: top colour over the upper half, bottom over the rest.
CBitmap* makeBitmap(int width, int height, COLORREF top, COLORREF bottom) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, so row 0 in memory is the top row and the first
    // half of the loop fills the upper half.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixels = static_cast<DWORD*>(bits);
    for (int y = 0; y < height; ++y) {
        const COLORREF c = y < height / 2 ? top : bottom;
        // A COLORREF keeps red in its lowest byte, while a 32-bit DIB pixel keeps blue there. The
        // channels are therefore put together anew, not copied.
        for (int x = 0; x < width; ++x)
            pixels[y * width + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
    // The new bitmap starts with one reference, which belongs to the caller and must be given up
    // with forget().
    return new CBitmap(win32::UniqueBitmap(section));
}

// Atomic, as drawing on the client thread counts up while the test's thread reads.
std::atomic<int> converterCalls{0};
char converterText[16] = "88";
void testConvert(float, char* text) {
    ++converterCalls;
    std::strcpy(text, converterText);
}

// Records the thread of every draw.
class Probe : public CView {
public:
    using CView::CView;
    void draw(CDrawContext*) override {
        // The thread is stored before the count goes up, so a test that has seen the new count
        // reads the thread of that draw or a later one.
        lastThread = GetCurrentThreadId();
        ++draws;
        setDirty(false);
    }
    std::atomic<DWORD> lastThread{0};
    std::atomic<int> draws{0};
};

class TestEffect : public AudioEffectX {
public:
    explicit TestEffect(audioMasterCallback host) : AudioEffectX(host, 1, 4) {}
    // Stores first and then tells the editor. Values are atomic because the test's thread reads
    // them while mouse input changes them on the client thread.
    void setParameter(VstInt32 index, float value) override {
        values[index] = value;
        if (editor_ != nullptr) editor_->setParameter(index, value);
    }
    float getParameter(VstInt32 index) override { return values[index]; }
    std::atomic<float> values[4]{0.0f, 0.0f, 0.0f, 0.0f};
};

class TestEditor : public AEffGUIEditor, public CControlListener {
public:
    // ERect is filled as top, left, bottom, right, which makes this 300 wide and 150 high. The
    // CRect values below go left, top, right, bottom.
    explicit TestEditor(AudioEffect* effect) : AEffGUIEditor(effect) { rect_ = ERect{0, 0, 150, 300}; }

    bool open(void* ptr) override {
        AEffGUIEditor::open(ptr);
        auto* panel = new CFrame(CRect(0, 0, 300, 150), ptr, this);
        CBitmap* back = makeBitmap(300, 150, kPanelColour, kPanelColour);
        CBitmap* handle = makeBitmap(22, 24, kHandleColour, kHandleColour);
        CBitmap* track = makeBitmap(217, 24, kTrackColour, kTrackColour);
        // Twice the height of the button's 22-pixel box: the upper half is the picture for off,
        // the lower half the one for on.
        CBitmap* onOff = makeBitmap(47, 44, kOffColour, kOnColour);
        CBitmap* displayBack = makeBitmap(34, 24, kDisplayColour, kDisplayColour);
        panel->setBackground(back);
        slider = new CHorizontalSlider(CRect(12, 21, 229, 45), this, 0, kMinPos, kMaxPos, handle, track);
        // Controls start from the effect's values, so an editor opened again shows the current
        // state and not zero.
        slider->setValue(effect_->getParameter(0));
        panel->addView(slider);
        onOffSwitch = new COnOffButton(CRect(180, 118, 227, 140), this, 3, onOff);
        onOffSwitch->setValue(effect_->getParameter(3));
        panel->addView(onOffSwitch);
        display = new CParamDisplay(CRect(247, 21, 281, 45), displayBack);
        display->setFont(kNormalFontSmall);
        display->setFontColor(kTextColour);
        display->setStringConvert(&testConvert);
        display->setHoriAlign(kCenterText);
        panel->addView(display);
        probe = new Probe(CRect(0, 140, 10, 150));
        panel->addView(probe);
        // The views hold references of their own. Giving up the ones from makeBitmap leaves the
        // views as the only owners, so the bitmaps go when the frame does; a reference kept here
        // would fail the live count in TearDown.
        for (CBitmap* b : {back, handle, track, onOff, displayBack})
            b->forget();
        attachFrame(panel);
        return true;
    }

    void valueChanged(CDrawContext*, CControl* control) override {
        valueThread = GetCurrentThreadId();
        // The control's tag is the parameter index: 0 for the slider, 3 for the switch. This one
        // call changes the effect's value and also reaches the host, where the tests count it as
        // automation.
        effect_->setParameterAutomated(control->getTag(), control->getValue());
    }

    // Runs on the client thread when an idle call finds a posted update. Marking the probe dirty
    // makes the update visible as a draw that the test can wait for.
    void update() override {
        updateThread = GetCurrentThreadId();
        ++updates;
        probe->setDirty();
    }

    CHorizontalSlider* slider = nullptr;
    COnOffButton* onOffSwitch = nullptr;
    CParamDisplay* display = nullptr;
    Probe* probe = nullptr;
    std::atomic<DWORD> valueThread{0};
    std::atomic<DWORD> updateThread{0};
    std::atomic<int> updates{0};
};

// Opens the editor on a client thread of its own, while the test body plays the user and the host
// from outside. Views are reached through client_.run, so that they are touched only on the thread
// that owns their window.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostCounts().reset();
        // Taken before the editor makes its bitmaps, so TearDown can ask for exactly this number
        // again.
        liveBitmapsBefore_ = CBitmap::liveCount();
        effect_ = new TestEffect(&countingHostCallback);
        editor_ = new TestEditor(effect_);
        record_ = effect_->getAeffect();
        // Every test starts in mode 2, where a press on the handle brings its centre under the
        // pointer. Tests that need another mode set it themselves.
        setKnobMode(2);
        ASSERT_EQ(client_.openEditor(record_), 1);
        settle(client_);
    }
    void TearDown() override {
        // The input is real, so a test that stopped in the middle of a drag would leave the button
        // down for the next one. Releasing a button that is already up does no harm to the checks,
        // which are over by now.
        releaseLeft();
        settle(client_);
        client_.closeEditor(record_);
        EXPECT_EQ(CBitmap::liveCount(), liveBitmapsBefore_) << "the frame's views keep no bitmap after close";
        delete effect_;
    }

    void setKnobMode(VstIntPtr mode) { record_->dispatcher(record_, effSetEditKnobMode, 0, mode, nullptr, 0.0f); }
    // Sets the value as a program would, not as a user: no automation is counted for it, and the
    // effect's own value stays as it was.
    void setSliderValue(float value) {
        client_.run([&] {
            editor_->slider->setValue(value);
            editor_->getFrame()->invalidateDirtyViews();
        });
    }
    float sliderValue() {
        float value = 0.0f;
        // The result is written through a reference to a local, so this relies on run returning
        // only after the lambda has finished.
        client_.run([&] { value = editor_->slider->getValue(); });
        return value;
    }
    float switchValue() {
        float value = 0.0f;
        client_.run([&] { value = editor_->onOffSwitch->getValue(); });
        return value;
    }
    static POINT sliderPoint(long x) { return POINT{x, kSliderMidY}; }
    // The handle's centre x for a value.
    static long centreFor(float value) { return kMinPos + std::lround(value * (kMaxPos - kMinPos)) + kHandleWidth / 2; }

    ClientThread client_;
    TestEffect* effect_ = nullptr;
    TestEditor* editor_ = nullptr;
    AEffect* record_ = nullptr;
    long liveBitmapsBefore_ = 0;
};

TEST_F(ControlsTest, DragFromMinimumToMaximumMovesValueAndHandle) {
    const long start = centreFor(0.0f);
    moveTo(sliderPoint(start));
    pressLeft();
    settle(client_);
    EXPECT_FLOAT_EQ(sliderValue(), 0.0f);
    // The last two digits of travel to note are 97, half of 194 and so the value 0.5, and 194, the
    // maximum. Each stop gives a new value, hence four automated changes; the press on the centre
    // adds none.
    const long stops[] = {start + 36, start + 97, start + 150, start + 194};
    for (long x : stops) {
        moveTo(sliderPoint(x));
        settle(client_);
        const float expected = static_cast<float>(x - start) * kPixelStep;
        EXPECT_NEAR(sliderValue(), expected, kPixelStep / 2) << "pointer at " << x;
        EXPECT_NEAR(effect_->getParameter(0), expected, kPixelStep / 2);
        Capture shown(client_, client_.editorWindow());
        // The handle covers [x - 11, x + 11): check both edges to the pixel.
        const long left = x - kHandleWidth / 2;
        EXPECT_EQ(shown.at(left, kSliderMidY), kHandleColour) << "handle's left edge, pointer at " << x;
        EXPECT_EQ(shown.at(left + kHandleWidth - 1, kSliderMidY), kHandleColour) << "handle's right edge";
        if (left - 1 >= 12) {
            EXPECT_EQ(shown.at(left - 1, kSliderMidY), kTrackColour) << "track left of the handle";
        }
        // At the last stop left is 207 and 207 + 22 = 229, where the track ends, so no track is
        // left to look at on this side.
        if (left + kHandleWidth < 229) {
            EXPECT_EQ(shown.at(left + kHandleWidth, kSliderMidY), kTrackColour) << "track right of the handle";
        }
    }
    releaseLeft();
    settle(client_);
    EXPECT_FLOAT_EQ(sliderValue(), 1.0f);
    EXPECT_EQ(hostCounts().automate[0], 4) << "one automated change per new value";
    EXPECT_FLOAT_EQ(hostCounts().automatedValue[0], 1.0f);
    EXPECT_EQ(hostCounts().beginEdit[0], 1);
    EXPECT_EQ(hostCounts().endEdit[0], 1);
    EXPECT_GT(hostCounts().idle, 0) << "the host idles while a control tracks";
    // The change is reported on the thread that owns the window, not on the one that sent the
    // input.
    EXPECT_EQ(editor_->valueThread, client_.threadId());
}

struct PressCase {
    VstIntPtr mode;
    long pressX;       // with the handle at value 0.5, centre at x 121
    float afterPress;  // expected value
};

TEST_F(ControlsTest, PressJumpsInLinearModeAndGrabsTheHandleOtherwise) {
    const long centre = centreFor(0.5f);
    ASSERT_EQ(centre, 121);
    // At 0.5 the handle covers x 110 to 131, so 129 and 112 are on it and 50 is not. In mode 2 the
    // press at 129 gives 0.5 + 8/194, about 0.541. A press at 50 gives 26/194, about 0.134, since
    // the centre stands at 24 when the value is 0.
    const PressCase cases[] = {
        {2, centre + 8, 0.5f + 8 * kPixelStep},  // on the handle: its centre comes under the pointer
        {0, centre + 8, 0.5f},                   // on the handle: grabbed where it is
        {1, centre - 9, 0.5f},
        {0, 50, (50 - 24) * kPixelStep},  // on the track beside the handle: jump in every mode
        {2, 50, (50 - 24) * kPixelStep},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " press at " << c.pressX);
        setKnobMode(c.mode);
        // Each case starts with the handle at the centre again; otherwise the drag of the case
        // before would decide whether a press hits it.
        setSliderValue(0.5f);
        moveTo(sliderPoint(c.pressX));
        pressLeft();
        settle(client_);
        EXPECT_NEAR(sliderValue(), c.afterPress, kPixelStep / 2);
        moveTo(sliderPoint(c.pressX + 30));  // then the value follows the pointer relatively
        settle(client_);
        EXPECT_NEAR(sliderValue(), c.afterPress + 30 * kPixelStep, kPixelStep / 2);
        releaseLeft();
        settle(client_);
    }
    // Five cases make five gestures, however many values each drag sent.
    EXPECT_EQ(hostCounts().beginEdit[0], 5);
    EXPECT_EQ(hostCounts().endEdit[0], 5);
}

TEST_F(ControlsTest, ShiftDragMovesAtATenthOfThePointerSpeed) {
    setSliderValue(0.5f);
    const long centre = centreFor(0.5f);
    moveTo(sliderPoint(centre));
    pressLeft();
    settle(client_);
    moveTo(sliderPoint(centre + 1), VK_SHIFT);  // the anchor moves to where Shift went down
    settle(client_);
    const float anchored = sliderValue();
    EXPECT_NEAR(anchored, 0.5f, kPixelStep / 2);
    moveTo(sliderPoint(centre + 51), VK_SHIFT);
    settle(client_);
    // Measured from the value read after anchoring, not from 0.5: that value may be half a step
    // off, more than the tenth of a step allowed here.
    EXPECT_NEAR(sliderValue() - anchored, 50 * kPixelStep * kFineDragFactor, kPixelStep / 10);
    const float fine = sliderValue();
    holdKey(VK_SHIFT, false);
    moveTo(sliderPoint(centre + 61));  // Shift seen up: anchored here, no jump
    settle(client_);
    // The first move without Shift only sets a new anchor, so its 10 pixels change nothing. The
    // next 10 count in full, 10/194 or about 0.052.
    EXPECT_NEAR(sliderValue(), fine, kPixelStep / 10);
    moveTo(sliderPoint(centre + 71));  // then full speed again
    settle(client_);
    EXPECT_NEAR(sliderValue() - fine, 10 * kPixelStep, kPixelStep / 10);
    releaseLeft();
    settle(client_);
}

TEST_F(ControlsTest, DraggingPastTheEndsClamps) {
    // The stops go past both ends and come back. The value at 0.25 must be right at once after the
    // overshoot to 600, so pixels beyond an end may not pile up as an offset.
    struct {
        long x;
        float expected;
    } const stops[] = {{-200, 0.0f}, {600, 1.0f}, {centreFor(0.25f), 0.25f}, {-5, 0.0f}, {400, 1.0f}};
    moveTo(sliderPoint(centreFor(0.0f)));
    pressLeft();
    // The frame is 300 wide, so the stops at 400 and 600 are outside it; the slider hears of them
    // only because it holds the mouse capture during the drag.
    for (const auto& stop : stops) {
        moveTo(sliderPoint(stop.x));
        settle(client_);
        EXPECT_NEAR(sliderValue(), stop.expected, kPixelStep / 2) << "pointer at " << stop.x;
    }
    releaseLeft();
    settle(client_);
    EXPECT_EQ(hostCounts().beginEdit[0], 1);
    EXPECT_EQ(hostCounts().endEdit[0], 1);
}

struct WheelCase {
    int notches;
    WORD key;  // held during the wheel, 0 for none
    float change;
};

TEST_F(ControlsTest, WheelStepsPerNotchEachAGesture) {
    const WheelCase cases[] = {
        {3, 0, 3 * kWheelStep},
        {-2, 0, -2 * kWheelStep},
        {4, VK_SHIFT, 4 * kFineWheelStep},
        {-5, VK_CONTROL, -5 * kFineWheelStep},
    };
    clickAt(POINT{5, 5});  // a click on the bare panel gives the frame the focus
    settle(client_);
    int notchesSoFar = 0;
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.notches << " notches, key " << c.key);
        setSliderValue(0.5f);
        // At 0.5 the handle begins at x 110, so the pointer is over the bare track: the wheel
        // works anywhere on the slider.
        moveTo(sliderPoint(60));
        settle(client_);
        // Notches are sent one by one, as each must be a gesture of its own with one begin, one
        // change and one end.
        for (int i = 0; i < std::abs(c.notches); ++i)
            wheelNotches(c.notches > 0 ? 1 : -1, c.key);
        settle(client_);
        // Let up only after settling, so that the notches are handled while the key is still down.
        if (c.key != 0) holdKey(c.key, false);
        EXPECT_NEAR(sliderValue(), 0.5f + c.change, 1e-5f);
        notchesSoFar += std::abs(c.notches);
        // The counts run on through the cases: 3, 5, 9 and 14. The calls of setSliderValue between
        // them add nothing.
        EXPECT_EQ(hostCounts().beginEdit[0], notchesSoFar);
        EXPECT_EQ(hostCounts().endEdit[0], notchesSoFar);
        EXPECT_EQ(hostCounts().automate[0], notchesSoFar);
    }
    // The wheel reaching the host window (the frame's parent) is handed on
    // to the frame, which takes it by its screen position.
    client_.run([&] { SetFocus(client_.window()); });
    setSliderValue(0.5f);
    wheelNotches(1);
    settle(client_);
    EXPECT_NEAR(sliderValue(), 0.5f + kWheelStep, 1e-5f);
    ++notchesSoFar;
    EXPECT_EQ(hostCounts().automate[0], notchesSoFar);
    // At an end a notch is still a gesture but no change.
    setSliderValue(1.0f);
    wheelNotches(1);
    settle(client_);
    EXPECT_FLOAT_EQ(sliderValue(), 1.0f);
    // Still 15: 14 from the cases and one by way of the host window.
    EXPECT_EQ(hostCounts().automate[0], notchesSoFar);
}

TEST_F(ControlsTest, SwitchClickTogglesAndShowsItsHalf) {
    const COLORREF halves[] = {kOffColour, kOnColour};
    const RECT switchBox{180, 118, 227, 140};
    Capture before(client_, client_.editorWindow());
    // 47 * 22 = 1034 is every pixel of the box, so the off half fills it and nothing of the on
    // half shows.
    EXPECT_EQ(before.count(switchBox, kOffColour), 47 * 22);
    for (int click = 1; click <= 4; ++click) {
        clickAt(kSwitchCentre);
        settle(client_);
        // The switch starts off, so odd clicks turn it on and even ones turn it off.
        const int on = click % 2;
        EXPECT_FLOAT_EQ(switchValue(), static_cast<float>(on)) << "click " << click;
        EXPECT_FLOAT_EQ(effect_->getParameter(3), static_cast<float>(on));
        Capture shown(client_, client_.editorWindow());
        EXPECT_EQ(shown.count(switchBox, halves[on]), 47 * 22) << "click " << click;
        EXPECT_EQ(shown.count(switchBox, halves[1 - on]), 0);
    }
    EXPECT_EQ(hostCounts().automate[3], 4);
    EXPECT_EQ(hostCounts().beginEdit[3], 4);
    EXPECT_EQ(hostCounts().endEdit[3], 4);
    // Clicks on the switch must not reach the slider's parameter.
    EXPECT_EQ(hostCounts().automate[0], 0);
}

TEST_F(ControlsTest, DisplayDrawsTheConvertedTextInItsColour) {
    const COLORREF text = RGB(kTextColour.red, kTextColour.green, kTextColour.blue);
    // The empty text is the counter-check: it must leave no pixel in the text colour, which shows
    // that the pixels counted for the others come from the text.
    struct {
        const char* converted;
        bool inked;
    } const cases[] = {{"88", true}, {"", false}, {"-100", true}};
    for (const auto& c : cases) {
        // Written before the redraw is asked for, because the converter reads this buffer on the
        // client thread and nothing locks it.
        std::strcpy(converterText, c.converted);
        const int callsBefore = converterCalls;
        client_.run([&] {
            editor_->display->setDirty();
            editor_->getFrame()->invalidateDirtyViews();
        });
        Capture shown(client_, client_.editorWindow());
        EXPECT_GT(converterCalls, callsBefore) << "the display draws through its converter";
        const int inked = shown.count(kDisplayBox, text);
        EXPECT_EQ(inked > 0, c.inked) << '"' << c.converted << "\": " << inked << " text pixels";
        // More than 408 of the box's 816 pixels must keep the background's colour, so the text is
        // drawn over the bitmap and does not replace it.
        EXPECT_GT(shown.count(kDisplayBox, kDisplayColour), 34 * 24 / 2) << "the background under the text";
    }
    // The buffer is a global that outlives this test, so the text other tests start with is put
    // back.
    std::strcpy(converterText, "88");
}

TEST_F(ControlsTest, LostCaptureEndsTheGestureOnce) {
    moveTo(sliderPoint(centreFor(0.0f)));
    pressLeft();
    moveTo(sliderPoint(centreFor(0.3f)));
    settle(client_);
    ASSERT_EQ(hostCounts().beginEdit[0], 1);
    // Runs on the client thread because mouse capture belongs to a thread's own windows. The
    // window that loses it gets WM_CAPTURECHANGED, and the gesture has to end there without a
    // button release.
    client_.run([&] { SetCapture(client_.window()); });  // someone else takes the mouse
    settle(client_);
    EXPECT_EQ(hostCounts().endEdit[0], 1);
    const float left = sliderValue();
    // The button is still physically down here. Neither the move nor the release after it may
    // change the value or end the gesture a second time.
    moveTo(sliderPoint(centreFor(0.8f)));
    releaseLeft();
    settle(client_);
    // Gives back the capture the test itself took, on the thread that holds it.
    client_.run([] { ReleaseCapture(); });
    EXPECT_FLOAT_EQ(sliderValue(), left) << "no tracking after the capture went";
    EXPECT_EQ(hostCounts().endEdit[0], 1);
    EXPECT_EQ(hostCounts().unbalancedEnds, 0);
}

TEST_F(ControlsTest, ClosingDuringADragEndsTheGesture) {
    moveTo(sliderPoint(centreFor(0.0f)));
    pressLeft();
    moveTo(sliderPoint(centreFor(0.5f)));
    settle(client_);
    // The button is still down, so no release can end the gesture: closing has to send the missing
    // end itself.
    client_.closeEditor(record_);
    EXPECT_EQ(hostCounts().beginEdit[0], 1);
    EXPECT_EQ(hostCounts().endEdit[0], 1);
    EXPECT_EQ(client_.editorWindow(), nullptr);
    // Comes after the close, so it finds no editor window; the number of open edits must stay at
    // 0.
    releaseLeft();
    settle(client_);
    EXPECT_EQ(hostCounts().openEdits, 0);
    ASSERT_EQ(client_.openEditor(record_), 1);  // TearDown closes it again
}

TEST_F(ControlsTest, UpdateFromAnotherThreadIsPaintedByTheClientThread) {
    // Paints left over from opening are finished first; otherwise one of them could raise the draw
    // count and pass for the posted update.
    settle(client_);
    const int drawsBefore = editor_->probe->draws;
    const int updatesBefore = editor_->updates;
    // No pending update: idle posts nothing.
    record_->dispatcher(record_, effEditIdle, 0, 0, nullptr, 0.0f);
    settle(client_);
    EXPECT_EQ(editor_->updates, updatesBefore);
    // This thread plays the page thread and the idle thread.
    editor_->postUpdate();
    EXPECT_EQ(editor_->probe->draws, drawsBefore) << "postUpdate alone draws nothing";
    record_->dispatcher(record_, effEditIdle, 0, 0, nullptr, 0.0f);
    // The idle call comes from this thread but the painting is done by the client thread, so the
    // draw has to be waited for.
    EXPECT_TRUE(waitFor([&] { return editor_->probe->draws > drawsBefore; }));
    EXPECT_EQ(editor_->updates, updatesBefore + 1);
    EXPECT_EQ(editor_->updateThread, client_.threadId());
    EXPECT_EQ(editor_->probe->lastThread, client_.threadId());
    // One update per postUpdate, however often idle runs.
    record_->dispatcher(record_, effEditIdle, 0, 0, nullptr, 0.0f);
    settle(client_);
    EXPECT_EQ(editor_->updates, updatesBefore + 1);
}

TEST(CBitmapTest, ReferencesCountAndTheLastForgetDeletes) {
    const long before = CBitmap::liveCount();
    CBitmap* handle = makeBitmap(22, 24, kHandleColour, kHandleColour);
    CBitmap* track = makeBitmap(217, 24, kTrackColour, kTrackColour);
    EXPECT_EQ(handle->getNbReference(), 1);
    EXPECT_EQ(handle->getWidth(), 22);
    EXPECT_EQ(handle->getHeight(), 24);
    auto* slider = new CHorizontalSlider(CRect(12, 21, 229, 45), nullptr, 0, 13, 207, handle, track);
    auto* other = new CHorizontalSlider(CRect(12, 56, 229, 80), nullptr, 1, 13, 207, handle, track);
    // One reference from makeBitmap and one from each slider. After forget() and the first delete
    // only the other slider's is left, which keeps both bitmaps alive.
    EXPECT_EQ(handle->getNbReference(), 3);
    EXPECT_EQ(track->getNbReference(), 3);
    handle->forget();
    track->forget();
    delete slider;
    EXPECT_EQ(handle->getNbReference(), 1);
    EXPECT_EQ(CBitmap::liveCount(), before + 2);
    // A remember and forget pair leaves the count at 1, so nothing is deleted yet.
    handle->remember();
    handle->forget();
    EXPECT_EQ(CBitmap::liveCount(), before + 2);
    delete other;  // the last references
    EXPECT_EQ(CBitmap::liveCount(), before);
}

TEST(CBitmapTest, MissingResourceIsNotLoaded) {
    // A failed load still gives an object, with width 0 and a reference that has to be given up
    // like any other.
    CBitmap* missing = new CBitmap(31999);
    EXPECT_FALSE(missing->isLoaded());
    EXPECT_EQ(missing->getWidth(), 0);
    missing->forget();
}

TEST(CControlTest, ValuesAreClampedAndNaNIgnored) {
    struct {
        float in;
        float slider;
        float display;
    } const cases[] = {
        {0.25f, 0.25f, 0.25f},         {1.5f, 1.0f, 1.5f}, {-0.1f, 0.0f, -0.1f}, {-20.0f, 0.0f, -20.0f},
        {std::nanf(""), 0.0f, -20.0f},  // kept from the case before
    };
    // The slider column is what this button must hold: it clamps to 0 to 1, while the display
    // keeps values such as 1.5 and -20 unchanged. NaN changes neither, so its row expects the
    // values of the row before and has to stay after it.
    COnOffButton button(CRect(0, 0, 10, 10), nullptr, 3, nullptr);
    CParamDisplay display(CRect(0, 0, 10, 10));
    for (const auto& c : cases) {
        button.setValue(c.in);
        display.setValue(c.in);
        EXPECT_FLOAT_EQ(button.getValue(), c.slider) << c.in;
        EXPECT_FLOAT_EQ(display.getValue(), c.display) << c.in;
    }
}

}  // namespace
}  // namespace qlumen::test
