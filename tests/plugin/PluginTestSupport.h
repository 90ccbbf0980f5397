// Test doubles and builders shared by the plug-in object's tests: a media
// buffer with guard bytes, PCM media types, a spy on the effect record, the
// object factory, and a private registry root.
#pragma once

#include "com/DmoHeaders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "com/ComPtr.h"
#include "plugin/IKestrelControl.h"
#include "wmp/WmpInterfaces.h"

namespace qlumen::test {

using com::ComPtr;

// --- Media buffer ------------------------------------------------------------

// An IMediaBuffer over its own storage, framed by guard bytes on both
// sides. Failures of each call can be injected.
class TestBuffer final : public IMediaBuffer {
public:
    static ComPtr<TestBuffer> make(DWORD maxLength);
    static ComPtr<TestBuffer> withData(const std::vector<std::uint8_t>& data);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;
    HRESULT STDMETHODCALLTYPE SetLength(DWORD length) noexcept override;
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* maxLength) noexcept override;
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** buffer, DWORD* length) noexcept override;

    std::vector<std::uint8_t> contents() const;  // the first `length` bytes
    DWORD length() const { return length_; }
    DWORD maxLength() const { return maxLength_; }
    // False when anything wrote into the guard bytes around the data.
    bool guardsIntact() const;
    LONG references() const { return references_; }
    // Fills the whole data area with one byte.
    void fill(std::uint8_t value);

    HRESULT failGetBufferAndLength = S_OK;
    HRESULT failGetMaxLength = S_OK;
    HRESULT failSetLength = S_OK;

private:
    explicit TestBuffer(DWORD maxLength);
    static constexpr std::size_t kGuardBytes = 64;
    static constexpr std::uint8_t kGuardValue = 0xA5;

    LONG references_ = 0;
    DWORD maxLength_;
    DWORD length_ = 0;
    std::vector<std::uint8_t> storage_;
};

// --- Media types -------------------------------------------------------------

// A DMO_MEDIA_TYPE with its own format block.
struct PcmType {
    WAVEFORMATEXTENSIBLE format{};
    DMO_MEDIA_TYPE type{};

    PcmType() = default;
    PcmType(const PcmType& other);
    PcmType& operator=(const PcmType& other);
    // Repoints type.pbFormat at this object's own block.
    void rebind();
    WAVEFORMATEX& wave() { return format.Format; }
};

// Plain WAVE_FORMAT_PCM (cbFormat 18).
PcmType pcmType(WORD channels, DWORD rate, WORD bits);
// WAVE_FORMAT_EXTENSIBLE with the PCM subformat (cbFormat 40).
PcmType extensibleType(WORD channels, DWORD rate, WORD bits, WORD validBits);

// Frees what MoCopyMediaType put into a caller-owned type.
struct ScopedMediaType {
    DMO_MEDIA_TYPE type{};
    ~ScopedMediaType() { MoFreeMediaType(&type); }
};

// --- Effect spy --------------------------------------------------------------

struct DispatchCall {
    VstInt32 opcode;
    VstIntPtr value;
    float opt;
};

// Hooks an effect record's dispatcher and processReplacing: logs every call
// (from any thread) and forwards it. In pass-through mode processReplacing copies inputs to
// outputs instead (so the conversion can be checked through the object),
// or writes a fixed output value.
class EffectSpy {
public:
    explicit EffectSpy(AEffect* effect);
    ~EffectSpy();
    EffectSpy(const EffectSpy&) = delete;
    EffectSpy& operator=(const EffectSpy&) = delete;

    enum class Mode { forward, passThrough, constant };
    void setMode(Mode newMode, float value = 0.0f) {
        mode_ = newMode;
        constantValue_ = value;
    }

    std::vector<DispatchCall> calls;            // dispatcher calls, in order
    std::vector<VstInt32> processedFrames;      // per processReplacing call
    std::vector<const float*> processedInputs;  // left input pointer per call
    std::vector<VstInt32> blockSizes() const;   // values of effSetBlockSize
    // What the real effect produced in forward mode.
    float maxAbsOutput = 0.0f;
    long nonFiniteOutputs = 0;
    bool closed() const { return record_ == nullptr; }
    void clear() {
        calls.clear();
        processedFrames.clear();
        processedInputs.clear();
    }

private:
    static VstIntPtr VSTCALLBACK dispatcherHook(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                void* ptr, float opt);
    static void VSTCALLBACK processHook(AEffect* effect, float** inputs, float** outputs, VstInt32 frames);
    static EffectSpy* find(AEffect* effect);

    AEffect* record_;
    AEffectDispatcherProc dispatcher_;
    AEffectProcessProc processReplacing_;
    Mode mode_ = Mode::forward;
    float constantValue_ = 0.0f;
};

// --- Objects -----------------------------------------------------------------

// Creates plug-in objects the way the player does: through the DLL's
// DllGetClassObject and the class factory. Each test gets its own freshly
// loaded module, so the process-wide preset table is built anew.
HRESULT createPlugin(IUnknown* outer, REFIID riid, void** object);
// True when no object of the module is alive (DllCanUnloadNow).
bool moduleIdle();

// A plug-in object with the interfaces most tests need.
struct Plugin {
    ComPtr<IMediaObject> media;
    ComPtr<IKestrelControl> control;
    ComPtr<IWMPPluginEnable> enable;
    AEffect* effect = nullptr;
};
Plugin makePlugin();

// --- Streaming helpers -------------------------------------------------------

// Sets the same type on input and output; fails the test if refused.
void setTypes(IMediaObject* media, const PcmType& type);

struct OutputBlock {
    HRESULT result;
    std::vector<std::uint8_t> data;
    DWORD status;
    REFERENCE_TIME timeStamp;
    REFERENCE_TIME timeLength;
};

// One ProcessOutput into a fresh buffer of maxLength bytes (guards checked).
OutputBlock processOutput(IMediaObject* media, DWORD maxLength);

// ProcessInput of data (no time stamp), then ProcessOutput into buffers of
// maxLength until the input is used up; the concatenated output. The input
// buffer must come back unchanged and every output buffer whole frames
// long (frameBytes) except for a final partial frame.
std::vector<std::uint8_t> stream(IMediaObject* media, const std::vector<std::uint8_t>& data, DWORD maxLength);

// --- Registry ----------------------------------------------------------------

// The settings key relative to the current user, removed before and after
// each test. The whole test program runs with HKEY_CURRENT_USER redirected
// to a key of its own, so parallel test programs in one prefix never meet.
class SettingsKeyTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static void removeKey();
    static void writeDword(const char* name, DWORD value);
    static void writeValue(const char* name, DWORD type, const void* data, DWORD size);
    static std::optional<DWORD> readDword(const char* name);
    static std::optional<std::string> readString(const char* name);
    static bool keyExists();
};

// Loads the module before each test and unloads it after, checking that
// the test left no object alive; the settings key starts out absent.
class PluginTest : public SettingsKeyTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A PluginTest with one plug-in object, made before each test and
// released before the module is unloaded.
class OnePluginTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        plugin_ = makePlugin();
        ASSERT_TRUE(plugin_.media);
        media_ = plugin_.media.get();
    }
    void TearDown() override {
        plugin_ = Plugin{};
        PluginTest::TearDown();
    }

    Plugin plugin_;
    IMediaObject* media_ = nullptr;
};

// 16-bit test signal: a few tones with full-scale peaks of both signs.
std::vector<std::uint8_t> testSignal16(std::size_t frames, unsigned channels = 2);

}  // namespace qlumen::test
