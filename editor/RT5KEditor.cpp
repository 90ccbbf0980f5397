#include "editor/RT5KEditor.h"

#include <cstdio>
#include <new>

#include "resources/ResourceIds.h"
#include "vst2/audioeffect.h"

namespace qlumen {
namespace {

constexpr CColor kDisplayTextColour{153, 119, 65, 255};
constexpr long kSliderMinPos = 13;
constexpr long kSliderMaxPos = 207;  // track left 12 + track width 217 - handle width 22

struct SliderLayout {
    long tag;
    CRect size;
    int track;
};
constexpr SliderLayout kSliders[] = {
    {0, CRect(12, 21, 229, 45), IDB_WIDTH_TRACK},
    {1, CRect(12, 56, 229, 80), IDB_EQ_TRACK},
    {2, CRect(12, 91, 229, 115), IDB_BOOST_TRACK},
};

struct DisplayLayout {
    CRect size;
    int background;
    CFont font;
    bool bold;
    CParamDisplay::StringConvert convert;
};
// Entries are in parameter order: open uses the position here as the parameter index.
constexpr DisplayLayout kDisplays[] = {
    {CRect(247, 21, 281, 45), IDB_WIDTH_DISPLAY, kNormalFontSmall, false, &formatCentred},
    {CRect(247, 56, 281, 80), IDB_EQ_DISPLAY, kNormalFontSmall, false, &formatCentred},
    {CRect(247, 91, 281, 115), IDB_BOOST_DISPLAY, kNormalFontSmall, false, &formatDecibels},
    {CRect(247, 117, 281, 135), IDB_MODE_DISPLAY, kNormalFontSmaller, true, &formatMusicVoice},
};

constexpr CRect kSwitchSize(180, 118, 227, 140);

// The value a display of parameter index holds for the parameter's value.
float displayValue(VstInt32 index, float parameter) {
    return index == 2 ? parameter * 40.0f - 20.0f : parameter;
}

// Bitmaps 129 to 137 for the time of building the panel.
class PanelBitmaps {
public:
    PanelBitmaps() {
        for (int i = 0; i < kCount; ++i)
            bitmaps_[i] = new (std::nothrow) CBitmap(IDB_SLIDER_HANDLE + i);
    }
    ~PanelBitmaps() {
        for (CBitmap* bitmap : bitmaps_)
            if (bitmap != nullptr) bitmap->forget();  // the controls keep their own references
    }
    PanelBitmaps(const PanelBitmaps&) = delete;
    PanelBitmaps& operator=(const PanelBitmaps&) = delete;

    bool allLoaded() const {
        for (CBitmap* bitmap : bitmaps_)
            if (bitmap == nullptr || !bitmap->isLoaded()) return false;
        return true;
    }
    CBitmap* get(int id) const { return bitmaps_[id - IDB_SLIDER_HANDLE]; }

private:
    static constexpr int kCount = IDB_MODE_SWITCH - IDB_SLIDER_HANDLE + 1;
    CBitmap* bitmaps_[kCount] = {};
};

}  // namespace

void formatCentred(float value, char* text) {
    const long double centred = (static_cast<long double>(value) - 0.5L) * 200.0L;
    std::snprintf(text, 8, "%2.0f", static_cast<double>(centred));
}

void formatDecibels(float value, char* text) {
    std::snprintf(text, 8, "%2.2f", static_cast<double>(value));
}

void formatMusicVoice(float value, char* text) {
    std::snprintf(text, 8, "%s", value >= 0.5f ? "MUSIC" : "VOICE");
}

RT5KEditor::RT5KEditor(AudioEffect* effect)
    : AEffGUIEditor(effect), background_(new (std::nothrow) CBitmap(IDB_EDITOR_BACKGROUND)) {
    if (hasBackground()) {
        rect_.top = 0;
        rect_.left = 0;
        rect_.bottom = static_cast<std::int16_t>(background_->getHeight());
        rect_.right = static_cast<std::int16_t>(background_->getWidth());
    }
}

RT5KEditor::~RT5KEditor() {
    if (frame_ != nullptr) close();
    if (background_ != nullptr) background_->forget();
}

bool RT5KEditor::open(void* ptr) {
    AEffGUIEditor::open(ptr);
    if (frame_ != nullptr || !hasBackground()) return false;
    PanelBitmaps bitmaps;
    if (!bitmaps.allLoaded()) return false;

    auto* panel = new (std::nothrow) CFrame(CRect(0, 0, background_->getWidth(), background_->getHeight()), ptr, this);
    if (panel == nullptr) return false;
    if (!panel->isOpen()) {
        delete panel;
        return false;
    }
    panel->setBackground(background_);
    attachFrame(panel);
    // Open before the values are read: a change made meanwhile on another
    // thread then still reaches the controls through an update.
    isOpen_ = true;

    CHorizontalSlider** sliders[] = {&slider0_, &slider1_, &slider2_};
    for (const SliderLayout& layout : kSliders) {
        auto* slider = new (std::nothrow)
            CHorizontalSlider(layout.size, this, layout.tag, kSliderMinPos, kSliderMaxPos,
                              bitmaps.get(IDB_SLIDER_HANDLE), bitmaps.get(layout.track), CPoint(0, 0), kLeft);
        *sliders[layout.tag] = slider;
        if (slider == nullptr) continue;
        slider->setValue(effect_->getParameter(layout.tag));
        panel->addView(slider);
    }

    switch3_ = new (std::nothrow) COnOffButton(kSwitchSize, this, 3, bitmaps.get(IDB_MODE_SWITCH), 0);
    if (switch3_ != nullptr) {
        switch3_->setValue(effect_->getParameter(3));
        panel->addView(switch3_);
    }

    CParamDisplay** displays[] = {&display0_, &display1_, &display2_, &display3_};
    for (VstInt32 index = 0; index < 4; ++index) {
        const DisplayLayout& layout = kDisplays[index];
        auto* display = new (std::nothrow) CParamDisplay(layout.size, bitmaps.get(layout.background), 0);
        *displays[index] = display;
        if (display == nullptr) continue;
        display->setFont(layout.font);
        if (layout.bold) display->setTxtFace(kBoldFace);
        display->setFontColor(kDisplayTextColour);
        display->setStringConvert(layout.convert);
        display->setHoriAlign(kCenterText);
        display->setValue(displayValue(index, effect_->getParameter(index)));
        panel->addView(display);
    }
    return true;
}

void RT5KEditor::close() {
    isOpen_ = false;
    pendingChanges_ = 0;
    AEffGUIEditor::close();  // deletes the frame and with it every control
}

void RT5KEditor::setParameter(VstInt32 index, float) {
    if (!isOpen_) return;
    needsRedraw_ = true;
    if (index >= 0 && index <= 3) pendingChanges_.fetch_or(1u << index);
    postUpdate();
}

void RT5KEditor::idle() {
    AEffGUIEditor::idle();
    if (isOpen_ && needsRedraw_.exchange(false)) {
        pendingChanges_.fetch_or(kRedrawAll);
        postUpdate();
    }
}

void RT5KEditor::showParameter(VstInt32 index) {
    // The controls show what the effect holds, not what was asked for.
    const float value = effect_->getParameter(index);
    CControl* control = index == 0   ? static_cast<CControl*>(slider0_)
                        : index == 1 ? static_cast<CControl*>(slider1_)
                        : index == 2 ? static_cast<CControl*>(slider2_)
                                     : static_cast<CControl*>(switch3_);
    CParamDisplay* display = index == 0 ? display0_ : index == 1 ? display1_ : index == 2 ? display2_ : display3_;
    if (control != nullptr) {
        control->setValue(value);
        control->setDirty();
    }
    if (display != nullptr) {
        display->setValue(displayValue(index, value));
        display->setDirty();
    }
}

void RT5KEditor::update() {
    const std::uint32_t changes = pendingChanges_.exchange(0);
    if (!isOpen_) return;
    for (VstInt32 index = 0; index < 4; ++index)
        if ((changes & (1u << index)) != 0) showParameter(index);
    if ((changes & kRedrawAll) != 0) {
        for (CView* view : {static_cast<CView*>(slider0_), static_cast<CView*>(slider1_), static_cast<CView*>(slider2_),
                            static_cast<CView*>(display0_), static_cast<CView*>(display1_),
                            static_cast<CView*>(display2_), static_cast<CView*>(display3_)})
            if (view != nullptr) view->setDirty();
    }
}

void RT5KEditor::valueChanged(CDrawContext*, CControl* control) {
    const long tag = control->getTag();
    if (tag < 0 || tag > 3) return;
    effect_->setParameterAutomated(tag, control->getValue());
    control->setDirty();
    // On the client thread already: the display follows at once.
    showParameter(tag);
    needsRedraw_ = false;
}

AEffEditor* createRT5KEditor(AudioEffect* effect) noexcept {
    if (effect == nullptr) return nullptr;
    auto* editor = new (std::nothrow) RT5KEditor(effect);
    if (editor == nullptr) return nullptr;
    if (!editor->hasBackground()) {
        effect->setEditor(nullptr);  // it registered itself on construction
        delete editor;
        return nullptr;
    }
    return editor;
}

}  // namespace qlumen
