// The plug-in object's life cycle: interfaces, aggregation, bring-up with
// the process-wide preset table and the stored settings, the host callback,
// the control interface and teardown.
#include <cstring>
#include <string>
#include <thread>

#include "PluginTestSupport.h"
#include "plugin/Identifiers.h"
#include "plugin/SettingsStore.h"
#include "vst2/audioeffect.h"

namespace qlumen::test {
namespace {

// What the effect's editor does when the user moves a control.
void moveControl(AEffect* effect, VstInt32 index, float value) {
    AudioEffect::fromAeffect(effect)->setParameterAutomated(index, value);
}

VstIntPtr askHost(AEffect* effect, VstInt32 opcode) {
    return AudioEffect::fromAeffect(effect)->callHost(opcode);
}

float parameter(AEffect* effect, VstInt32 index) {
    return effect->getParameter(effect, index);
}

struct ProgramValues {
    const char* name;
    float values[4];  // parameters 0 to 3
};

// The effect's eleven programs.
const ProgramValues kPrograms[] = {
    {"Default", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"Panorama", {1.0f, 0.7f, 1.0f, 1.0f}},
    {"Subwoofer", {0.5f, 1.0f, 1.0f, 1.0f}},
    {"Soft", {0.5f, 0.3f, 0.8f, 0.5f}},
    {"Cinema", {1.0f, 0.8f, 0.9f, 0.0f}},
    {"TV News", {0.0f, 1.0f, 1.0f, 0.0f}},
    {"Boost the speaker", {0.5f, 0.5f, 1.0f, 0.0f}},
    {"Rock", {1.0f, 0.75f, 1.0f, 1.0f}},
    {"Classical", {0.6f, 0.5f, 0.8f, 1.0f}},
    {"Techno", {0.75f, 1.0f, 1.0f, 1.0f}},
    {"Jazz", {1.0f, 0.6f, 0.7f, 1.0f}},
};

PresetEntry* tableOf(const Plugin& plugin) {
    PresetEntry* table = nullptr;
    EXPECT_EQ(plugin.control->GetPresetTable(&table), S_OK);
    return table;
}

const char* nameOf(const Plugin& plugin) {
    char* name = nullptr;
    EXPECT_EQ(plugin.control->GetPresetName(&name), S_OK);
    return name;
}

// Gives these tests their own suite name while PluginTest supplies the clean settings key and the
// module.
class Object : public PluginTest {};

// --- Interfaces --------------------------------------------------------------

TEST_F(Object, AnswersItsFiveInterfacesWithOneIdentity) {
    Plugin plugin = makePlugin();
    ASSERT_TRUE(plugin.media);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(plugin.media->QueryInterface(IID_IUnknown, identity.putVoid()), S_OK);
    for (const IID* iid :
         {&IID_IUnknown, &IID_IKestrelControl, &IID_IMediaObject, &IID_IWMPPluginEnable, &IID_ISpecifyPropertyPages}) {
        ComPtr<IUnknown> asked;
        ASSERT_EQ(plugin.media->QueryInterface(*iid, asked.putVoid()), S_OK);
        ComPtr<IUnknown> back;
        ASSERT_EQ(asked->QueryInterface(IID_IUnknown, back.putVoid()), S_OK);
        EXPECT_EQ(back.get(), identity.get());
    }
    for (const IID* iid : {&IID_IDispatch, &IID_IMediaObjectInPlace, &IID_IPersist, &IID_IClassFactory}) {
        void* nothing = reinterpret_cast<void*>(1);
        EXPECT_EQ(plugin.media->QueryInterface(*iid, &nothing), E_NOINTERFACE);
        EXPECT_EQ(nothing, nullptr);
    }
}

TEST_F(Object, ControlInterfaceIdentifierMatchesItsRegistryText) {
    const char text[] = "{" QLUMEN_IID_IKESTREL_CONTROL_TEXT "}";
    wchar_t wide[64] = {};
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 64), 0);
    IID parsed{};
    ASSERT_EQ(IIDFromString(wide, &parsed), S_OK);
    EXPECT_TRUE(IsEqualIID(parsed, IID_IKestrelControl));
    EXPECT_TRUE(IsEqualIID(__uuidof(IKestrelControl), IID_IKestrelControl));
}

TEST_F(Object, ReleasingTheLastReferenceDestroysTheObject) {
    {
        Plugin plugin = makePlugin();
        EXPECT_FALSE(moduleIdle());
    }
    EXPECT_TRUE(moduleIdle());
}

// --- Aggregation -------------------------------------------------------------

// A controlling outer object as the player's DMO wrapper is: it holds the
// inner object's non-delegating IUnknown and forwards other queries to it.
class OuterObject final : public IUnknown {
public:
    HRESULT create() { return createPlugin(this, IID_IUnknown, inner.putVoid()); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (!inner) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return inner->QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(InterlockedIncrement(&references)); }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const LONG left = InterlockedDecrement(&references);
        if (left == 0) inner.reset();  // the outer object itself lives on the stack
        return static_cast<ULONG>(left);
    }

    LONG references = 1;
    ComPtr<IUnknown> inner;
};

TEST_F(Object, AggregatedObjectDelegatesItsReferencesToTheOuterObject) {
    OuterObject outer;
    ASSERT_EQ(outer.create(), S_OK);
    ASSERT_TRUE(outer.inner);
    EXPECT_NE(outer.inner.get(), static_cast<IUnknown*>(&outer));

    ComPtr<IMediaObject> media;
    ASSERT_EQ(outer.QueryInterface(IID_IMediaObject, media.putVoid()), S_OK);
    EXPECT_EQ(outer.references, 2) << "the interface's reference must count on the outer object";
    ComPtr<IUnknown> identity;
    ASSERT_EQ(media->QueryInterface(IID_IUnknown, identity.putVoid()), S_OK);
    EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
    identity.reset();

    // The aggregated object streams like a plain one.
    setTypes(media.get(), pcmType(2, 44100, 16));
    ComPtr<IKestrelControl> control;
    ASSERT_EQ(media->QueryInterface(IID_IKestrelControl, control.putVoid()), S_OK);
    EXPECT_EQ(control->SetBypass(1), S_OK);
    const std::vector<std::uint8_t> signal = testSignal16(1000);
    EXPECT_EQ(stream(media.get(), signal, 16384), signal);

    control.reset();
    media.reset();
    EXPECT_EQ(outer.references, 1);
    EXPECT_FALSE(moduleIdle());
    outer.Release();
    EXPECT_TRUE(moduleIdle());
}

TEST_F(Object, AggregationIsOnlyForTheInnerUnknown) {
    OuterObject outer;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(createPlugin(&outer, IID_IMediaObject, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(moduleIdle());
}

// --- Bring-up, preset table and stored settings ------------------------------

TEST_F(Object, FirstObjectBuildsTheTableFromTheEffectsPrograms) {
    Plugin plugin = makePlugin();
    const PresetEntry* table = tableOf(plugin);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(plugin.effect->numPrograms, 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_STREQ(table[i].name, kPrograms[i].name) << i;
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(table[i].values[j], kPrograms[i].values[j]) << i << ":" << j;
    }
    EXPECT_STREQ(table[11].name, "Custom");
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(table[11].values[j], 0.5f);
    // The builder takes program 0's name and leaves the effect on program 0.
    EXPECT_STREQ(nameOf(plugin), "Default");
    EXPECT_EQ(plugin.effect->dispatcher(plugin.effect, effGetProgram, 0, 0, nullptr, 0.0f), 0);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(parameter(plugin.effect, j), 0.5f);
    LONG bypass = -1;
    EXPECT_EQ(plugin.control->GetBypass(&bypass), S_OK);
    EXPECT_EQ(bypass, 0);
    EXPECT_FALSE(keyExists()) << "bring-up must not create the settings key";
}

TEST_F(Object, LaterObjectsShareTheTableAndStartWithoutAName) {
    Plugin first = makePlugin();
    Plugin second = makePlugin();
    EXPECT_EQ(tableOf(first), tableOf(second));
    EXPECT_STREQ(nameOf(second), "");
    EXPECT_NE(first.effect, second.effect);
}

TEST_F(Object, StoredParametersSetTheEffectAndTheCustomEntry) {
    writeDword("Parameter2", 0x80000000);
    writeDword("Parameter0", 0x40000000);
    writeDword("Parameter1", 0x20000000);
    writeDword("ParameterCust1", 0x60000000);
    Plugin plugin = makePlugin();
    EXPECT_EQ(parameter(plugin.effect, 0), 0.5f);
    EXPECT_EQ(parameter(plugin.effect, 1), 0.25f);
    EXPECT_EQ(parameter(plugin.effect, 2), 1.0f);
    EXPECT_EQ(parameter(plugin.effect, 3), 0.5f);
    const PresetEntry& custom = tableOf(plugin)[11];
    EXPECT_EQ(custom.values[0], 0.5f);
    EXPECT_EQ(custom.values[1], 0.75f) << "ParameterCust wins over Parameter";
    EXPECT_EQ(custom.values[2], 1.0f);
}

TEST_F(Object, StoredCustomValuesAloneLeaveTheEffectAlone) {
    writeDword("ParameterCust0", 0x10000000);
    writeDword("ParameterCust3", 0);
    Plugin plugin = makePlugin();
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(parameter(plugin.effect, j), 0.5f) << j;
    const PresetEntry& custom = tableOf(plugin)[11];
    EXPECT_EQ(custom.values[0], 0.125f);
    EXPECT_EQ(custom.values[3], 0.0f);
}

TEST_F(Object, EveryBringUpWritesTheSharedCustomEntry) {
    Plugin first = makePlugin();
    writeDword("ParameterCust2", 0x20000000);
    Plugin second = makePlugin();
    EXPECT_EQ(tableOf(first)[11].values[2], 0.25f);
}

TEST_F(Object, StoredBypassAndNameAreRestored) {
    writeDword("Bypass", 7);
    writeValue("PresetName", REG_SZ, "Rock", 5);
    Plugin plugin = makePlugin();
    LONG bypass = 0;
    EXPECT_EQ(plugin.control->GetBypass(&bypass), S_OK);
    EXPECT_EQ(bypass, 7);
    EXPECT_STREQ(nameOf(plugin), "Rock");
    // Bypass 7 passes audio through unchanged.
    setTypes(plugin.media.get(), pcmType(2, 44100, 16));
    const std::vector<std::uint8_t> signal = testSignal16(3000);
    EXPECT_EQ(stream(plugin.media.get(), signal, 4096), signal);
}

TEST_F(Object, StoredValuesOfTheWrongTypeAreNotApplied) {
    writeValue("Parameter0", REG_BINARY, "\x00\x00\x00\x80", 4);
    writeValue("Bypass", REG_SZ, "1", 2);
    Plugin plugin = makePlugin();
    EXPECT_EQ(parameter(plugin.effect, 0), 0.5f);
    LONG bypass = -1;
    EXPECT_EQ(plugin.control->GetBypass(&bypass), S_OK);
    EXPECT_EQ(bypass, 0);
}

TEST_F(Object, PageSettingsRoundTripThroughTheControlInterface) {
    {
        Plugin plugin = makePlugin();
        plugin.effect->setParameter(plugin.effect, 1, 0.75f);
        moveControl(plugin.effect, 0, 0.25f);  // "Custom" = 0.25, 0.75, 0.5, 0.5
        EXPECT_EQ(plugin.control->SetBypass(7), S_OK);
        settings::PageSettings page;
        ASSERT_EQ(settings::collectPageSettings(plugin.control.get(), nullptr, POINT{10, 20}, page), S_OK);
        EXPECT_EQ(page.bypass, 7);
        EXPECT_STREQ(page.presetName.data(), "Custom");
        EXPECT_EQ(page.parameters[0], 0.25f);
        EXPECT_EQ(page.parameters[1], 0.75f);
        EXPECT_EQ(page.customValues[1], 0.75f);
        settings::writePageSettings(page);
    }
    Plugin restored = makePlugin();
    EXPECT_EQ(parameter(restored.effect, 0), 0.25f);
    EXPECT_EQ(parameter(restored.effect, 1), 0.75f);
    EXPECT_STREQ(nameOf(restored), "Custom");
    LONG bypass = 0;
    EXPECT_EQ(restored.control->GetBypass(&bypass), S_OK);
    EXPECT_EQ(bypass, 7);
    EXPECT_EQ(readDword("Bypass"), 7u) << "an untouched bypass of 7 is written back as 7";
}

// --- Control interface -------------------------------------------------------

TEST_F(Object, ControlGettersRefuseNullPointers) {
    Plugin plugin = makePlugin();
    EXPECT_EQ(plugin.control->GetEffect(nullptr), E_POINTER);
    EXPECT_EQ(plugin.control->GetBypass(nullptr), E_POINTER);
    EXPECT_EQ(plugin.control->GetPresetTable(nullptr), E_POINTER);
    EXPECT_EQ(plugin.control->GetPresetName(nullptr), E_POINTER);
    EXPECT_EQ(plugin.control->SetPresetName(nullptr), E_POINTER);
    EXPECT_EQ(plugin.enable->GetEnable(nullptr), E_POINTER);
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(plugin.media->QueryInterface(IID_ISpecifyPropertyPages, pages.putVoid()), S_OK);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
}

TEST_F(Object, BypassTakesAnyNumber) {
    Plugin plugin = makePlugin();
    for (const LONG value : {7L, -1L, 0L, 1L}) {
        EXPECT_EQ(plugin.control->SetBypass(value), S_OK);
        LONG read = 12345;
        EXPECT_EQ(plugin.control->GetBypass(&read), S_OK);
        EXPECT_EQ(read, value);
    }
}

TEST_F(Object, PresetNamePointerShowsLaterChanges) {
    Plugin plugin = makePlugin();
    const char* live = nameOf(plugin);
    EXPECT_EQ(plugin.control->SetPresetName("Rock"), S_OK);
    EXPECT_STREQ(live, "Rock");
    EXPECT_EQ(plugin.control->SetPresetName(std::string(400, 'z').c_str()), S_OK);
    EXPECT_EQ(std::string(live), std::string(259, 'z'));
    EXPECT_EQ(live[259], '\0');
    EXPECT_EQ(plugin.control->SetPresetName(""), S_OK);
    EXPECT_STREQ(live, "");
}

TEST_F(Object, EnableDefaultsOnAndTogglesPassThrough) {
    Plugin plugin = makePlugin();
    BOOL enabled = FALSE;
    EXPECT_EQ(plugin.enable->GetEnable(&enabled), S_OK);
    EXPECT_EQ(enabled, TRUE);
    EXPECT_EQ(plugin.enable->SetEnable(FALSE), S_OK);
    EXPECT_EQ(plugin.enable->GetEnable(&enabled), S_OK);
    EXPECT_EQ(enabled, FALSE);
    setTypes(plugin.media.get(), pcmType(2, 44100, 16));
    const std::vector<std::uint8_t> signal = testSignal16(5000);
    EXPECT_EQ(stream(plugin.media.get(), signal, 16384), signal);
    EXPECT_EQ(plugin.enable->SetEnable(TRUE), S_OK);
    EXPECT_NE(stream(plugin.media.get(), signal, 16384), signal);
}

TEST_F(Object, PropertyPagesNameThePageClass) {
    Plugin plugin = makePlugin();
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(plugin.media->QueryInterface(IID_ISpecifyPropertyPages, pages.putVoid()), S_OK);
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    ASSERT_NE(list.pElems, nullptr);
    EXPECT_TRUE(IsEqualGUID(list.pElems[0], CLSID_KestrelPropertyPage));
    CoTaskMemFree(list.pElems);
}

// --- Host callback -----------------------------------------------------------

TEST_F(Object, HostAnswersVersionAndLanguage) {
    Plugin plugin = makePlugin();
    EXPECT_EQ(askHost(plugin.effect, audioMasterVersion), 2);
    EXPECT_EQ(askHost(plugin.effect, audioMasterGetLanguage), 1);
    EXPECT_EQ(askHost(plugin.effect, audioMasterIdle), 0);
    EXPECT_EQ(askHost(plugin.effect, audioMasterGetSampleRate), 0);
}

TEST_F(Object, MovingAControlMakesThePresetCustom) {
    Plugin plugin = makePlugin();
    ASSERT_EQ(plugin.control->SetPresetName("Jazz"), S_OK);
    const PresetEntry before = tableOf(plugin)[11];
    // A change the host side makes itself leaves "Custom" and the name alone.
    plugin.effect->setParameter(plugin.effect, 2, 0.9f);
    EXPECT_STREQ(nameOf(plugin), "Jazz");
    EXPECT_EQ(std::memcmp(&before, &tableOf(plugin)[11], sizeof before), 0);

    moveControl(plugin.effect, 1, 0.8f);
    const PresetEntry& custom = tableOf(plugin)[11];
    EXPECT_EQ(custom.values[0], 0.5f);
    EXPECT_EQ(custom.values[1], 0.8f);
    EXPECT_EQ(custom.values[2], 0.9f);
    EXPECT_EQ(custom.values[3], 0.5f);
    EXPECT_STREQ(nameOf(plugin), "Custom");
}

// Stands in for the editor frame with its Preset button (child 206).
class FrameWindow {
public:
    FrameWindow() {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &FrameWindow::procedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "QlumenTestFrame";
        RegisterClassA(&windowClass);
        frame = CreateWindowExA(0, "QlumenTestFrame", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
        if (frame != nullptr) {
            button =
                CreateWindowExA(0, "QlumenTestFrame", "", WS_CHILD, 0, 0, 10, 10, frame,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(206)), windowClass.hInstance, nullptr);
        }
    }
    ~FrameWindow() {
        if (frame != nullptr) DestroyWindow(frame);
    }
    bool usable() const { return frame != nullptr && button != nullptr; }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_USER + 6) {
            texts.emplace_back(reinterpret_cast<const char*>(lParam));
            receivers.push_back(window);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    HWND frame = nullptr;
    HWND button = nullptr;
    static inline std::vector<std::string> texts;
    static inline std::vector<HWND> receivers;
};

TEST_F(Object, RenamingToCustomTellsTheFramesPresetButtonOnce) {
    FrameWindow window;
    if (!window.usable()) GTEST_SKIP() << "no windows without a display";
    FrameWindow::texts.clear();
    FrameWindow::receivers.clear();
    Plugin plugin = makePlugin();
    ASSERT_EQ(plugin.control->SetPresetName("Jazz"), S_OK);
    ASSERT_EQ(plugin.control->SetEditorWindow(window.frame), S_OK);

    // From another thread, as the editor's own thread does: the send waits
    // for the frame's thread to handle it.
    std::thread editor([&] { moveControl(plugin.effect, 0, 0.3f); });
    for (int wait = 0; wait < 400 && FrameWindow::texts.empty(); ++wait) {
        MSG message;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0) {
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&message);
        }
    }
    editor.join();
    ASSERT_EQ(FrameWindow::texts.size(), 1u);
    EXPECT_EQ(FrameWindow::texts[0], "Custom");
    EXPECT_EQ(FrameWindow::receivers[0], window.button);

    // Already "Custom": the values follow, the button is not told again.
    moveControl(plugin.effect, 0, 0.4f);
    EXPECT_EQ(FrameWindow::texts.size(), 1u);
    EXPECT_EQ(tableOf(plugin)[11].values[0], 0.4f);

    // With the frame closed the name still changes.
    ASSERT_EQ(plugin.control->SetEditorWindow(nullptr), S_OK);
    ASSERT_EQ(plugin.control->SetPresetName("Rock"), S_OK);
    moveControl(plugin.effect, 3, 0.0f);
    EXPECT_STREQ(nameOf(plugin), "Custom");
    EXPECT_EQ(FrameWindow::texts.size(), 1u);
}

TEST_F(Object, WithoutAFrameAutomationStillRenames) {
    Plugin plugin = makePlugin();
    ASSERT_EQ(plugin.control->SetPresetName("Soft"), S_OK);
    moveControl(plugin.effect, 2, 1.0f);
    EXPECT_STREQ(nameOf(plugin), "Custom");
    EXPECT_EQ(tableOf(plugin)[11].values[2], 1.0f);
}

// --- Teardown ----------------------------------------------------------------

TEST_F(Object, FinalReleaseSuspendsTwiceThenCloses) {
    EffectSpy* spy = nullptr;
    {
        Plugin plugin = makePlugin();
        spy = new EffectSpy(plugin.effect);
    }
    ASSERT_TRUE(spy->closed());
    ASSERT_EQ(spy->calls.size(), 3u);
    EXPECT_EQ(spy->calls[0].opcode, effMainsChanged);
    EXPECT_EQ(spy->calls[0].value, 0);
    EXPECT_EQ(spy->calls[1].opcode, effMainsChanged);
    EXPECT_EQ(spy->calls[1].value, 0);
    EXPECT_EQ(spy->calls[2].opcode, effClose);
    delete spy;
    EXPECT_TRUE(moduleIdle());
}

TEST_F(Object, ReleaseWhileStreamingDropsTheHeldBuffer) {
    ComPtr<TestBuffer> input = TestBuffer::withData(testSignal16(4000));
    {
        Plugin plugin = makePlugin();
        setTypes(plugin.media.get(), pcmType(2, 44100, 16));
        ASSERT_EQ(plugin.media->ProcessInput(0, input.get(), 0, 0, 0), S_OK);
        EXPECT_EQ(input->references(), 2);
        const OutputBlock block = processOutput(plugin.media.get(), 1000);
        EXPECT_EQ(block.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE,
                  static_cast<DWORD>(DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE));
    }
    EXPECT_EQ(input->references(), 1);
}

}  // namespace
}  // namespace qlumen::test
