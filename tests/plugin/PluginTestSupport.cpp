#include "PluginTestSupport.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "com/ModuleLock.h"
#include "plugin/Identifiers.h"
#include "plugin/KestrelPlugin.h"
#include "plugin/SettingsStore.h"

namespace qlumen::test {

// --- Media buffer ------------------------------------------------------------

TestBuffer::TestBuffer(DWORD maxLength) : maxLength_(maxLength), storage_(maxLength + 2 * kGuardBytes, kGuardValue) {}

ComPtr<TestBuffer> TestBuffer::make(DWORD maxLength) {
    return ComPtr<TestBuffer>(new TestBuffer(maxLength));
}

ComPtr<TestBuffer> TestBuffer::withData(const std::vector<std::uint8_t>& data) {
    ComPtr<TestBuffer> buffer = make(static_cast<DWORD>(data.size()));
    if (!data.empty()) std::memcpy(buffer->storage_.data() + kGuardBytes, data.data(), data.size());
    buffer->length_ = static_cast<DWORD>(data.size());
    return buffer;
}

HRESULT TestBuffer::QueryInterface(REFIID riid, void** object) noexcept {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMediaBuffer)) {
        *object = static_cast<IMediaBuffer*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG TestBuffer::AddRef() noexcept {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG TestBuffer::Release() noexcept {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT TestBuffer::SetLength(DWORD length) noexcept {
    if (FAILED(failSetLength)) return failSetLength;
    if (length > maxLength_) return E_INVALIDARG;
    length_ = length;
    return S_OK;
}

HRESULT TestBuffer::GetMaxLength(DWORD* maxLength) noexcept {
    if (FAILED(failGetMaxLength)) return failGetMaxLength;
    if (maxLength == nullptr) return E_POINTER;
    *maxLength = maxLength_;
    return S_OK;
}

HRESULT TestBuffer::GetBufferAndLength(BYTE** buffer, DWORD* length) noexcept {
    if (FAILED(failGetBufferAndLength)) return failGetBufferAndLength;
    if (buffer != nullptr) *buffer = storage_.data() + kGuardBytes;
    if (length != nullptr) *length = length_;
    return S_OK;
}

std::vector<std::uint8_t> TestBuffer::contents() const {
    return std::vector<std::uint8_t>(storage_.begin() + kGuardBytes, storage_.begin() + kGuardBytes + length_);
}

bool TestBuffer::guardsIntact() const {
    for (std::size_t i = 0; i < kGuardBytes; ++i) {
        if (storage_[i] != kGuardValue || storage_[storage_.size() - 1 - i] != kGuardValue) return false;
    }
    return true;
}

void TestBuffer::fill(std::uint8_t value) {
    std::memset(storage_.data() + kGuardBytes, value, maxLength_);
}

// --- Media types -------------------------------------------------------------

PcmType::PcmType(const PcmType& other) : format(other.format), type(other.type) {
    rebind();
}

PcmType& PcmType::operator=(const PcmType& other) {
    format = other.format;
    type = other.type;
    rebind();
    return *this;
}

void PcmType::rebind() {
    if (type.pbFormat != nullptr) type.pbFormat = reinterpret_cast<BYTE*>(&format);
}

PcmType pcmType(WORD channels, DWORD rate, WORD bits) {
    PcmType result;
    WAVEFORMATEX& wave = result.format.Format;
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = channels;
    wave.nSamplesPerSec = rate;
    wave.wBitsPerSample = bits;
    wave.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
    wave.cbSize = 0;
    result.type.majortype = MEDIATYPE_Audio;
    result.type.subtype = MEDIASUBTYPE_PCM;
    result.type.bFixedSizeSamples = TRUE;
    result.type.lSampleSize = wave.nBlockAlign;
    result.type.formattype = FORMAT_WaveFormatEx;
    result.type.cbFormat = sizeof(WAVEFORMATEX);
    result.type.pbFormat = reinterpret_cast<BYTE*>(&result.format);
    return result;
}

PcmType extensibleType(WORD channels, DWORD rate, WORD bits, WORD validBits) {
    PcmType result = pcmType(channels, rate, bits);
    result.format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    result.format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    result.format.Samples.wValidBitsPerSample = validBits;
    result.format.dwChannelMask = channels == 2 ? (SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT) : 0;
    result.format.SubFormat = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    result.type.cbFormat = sizeof(WAVEFORMATEXTENSIBLE);
    return result;
}

// --- Effect spy --------------------------------------------------------------

namespace {

// Guards the list below and the recording done by the hooks. It is not recursive, so code that
// holds it must not call find().
std::mutex spyLock;
// The hooks are plain functions that receive only the effect, so they look up their spy here.
std::vector<EffectSpy*> spies;

}  // namespace

EffectSpy::EffectSpy(AEffect* effect)
    : record_(effect), dispatcher_(effect->dispatcher), processReplacing_(effect->processReplacing) {
    std::lock_guard<std::mutex> guard(spyLock);
    spies.push_back(this);
    effect->dispatcher = &EffectSpy::dispatcherHook;
    effect->processReplacing = &EffectSpy::processHook;
}

EffectSpy::~EffectSpy() {
    std::lock_guard<std::mutex> guard(spyLock);
    if (record_ != nullptr) {
        record_->dispatcher = dispatcher_;
        record_->processReplacing = processReplacing_;
    }
    std::erase(spies, this);
}

EffectSpy* EffectSpy::find(AEffect* effect) {
    std::lock_guard<std::mutex> guard(spyLock);
    for (EffectSpy* spy : spies) {
        if (spy->record_ == effect) return spy;
    }
    return nullptr;
}

std::vector<VstInt32> EffectSpy::blockSizes() const {
    std::vector<VstInt32> sizes;
    for (const DispatchCall& call : calls) {
        if (call.opcode == effSetBlockSize) sizes.push_back(static_cast<VstInt32>(call.value));
    }
    return sizes;
}

VstIntPtr VSTCALLBACK EffectSpy::dispatcherHook(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                void* ptr, float opt) {
    EffectSpy* spy = find(effect);
    AEffectDispatcherProc original;
    {
        std::lock_guard<std::mutex> guard(spyLock);
        spy->calls.push_back(DispatchCall{opcode, value, opt});
        original = spy->dispatcher_;
        // The record dies inside the call.
        if (opcode == effClose) spy->record_ = nullptr;
    }
    return original(effect, opcode, index, value, ptr, opt);
}

void VSTCALLBACK EffectSpy::processHook(AEffect* effect, float** inputs, float** outputs, VstInt32 frames) {
    EffectSpy* spy = find(effect);
    {
        std::lock_guard<std::mutex> guard(spyLock);
        spy->processedFrames.push_back(frames);
        spy->processedInputs.push_back(inputs[0]);
    }
    switch (spy->mode_) {
        case Mode::forward:
            spy->processReplacing_(effect, inputs, outputs, frames);
            for (int channel = 0; channel < 2; ++channel) {
                for (VstInt32 i = 0; i < frames; ++i) {
                    const float y = outputs[channel][i];
                    if (!std::isfinite(y)) {
                        ++spy->nonFiniteOutputs;
                    } else if (std::fabs(y) > spy->maxAbsOutput) {
                        spy->maxAbsOutput = std::fabs(y);
                    }
                }
            }
            break;
        case Mode::passThrough:
            std::memcpy(outputs[0], inputs[0], sizeof(float) * frames);
            std::memcpy(outputs[1], inputs[1], sizeof(float) * frames);
            break;
        case Mode::constant:
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[0][i] = outputs[1][i] = spy->constantValue_;
            break;
    }
}

// --- Objects -----------------------------------------------------------------

namespace {

using GetClassObjectProc = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowProc = HRESULT(STDAPICALLTYPE*)();

struct LoadedModule {
    HMODULE module = nullptr;
    GetClassObjectProc getClassObject = nullptr;
    CanUnloadNowProc canUnloadNow = nullptr;
};
// Describes the module of the running test and is empty between tests.
LoadedModule loaded;

void loadModule() {
    ASSERT_EQ(loaded.module, nullptr);
    loaded.module = LoadLibraryA(QLUMEN_PLUGIN_DLL_NAME);
    ASSERT_NE(loaded.module, nullptr) << "cannot load " QLUMEN_PLUGIN_DLL_NAME << ", error " << GetLastError();
    loaded.getClassObject = reinterpret_cast<GetClassObjectProc>(
        reinterpret_cast<void*>(GetProcAddress(loaded.module, "DllGetClassObject")));
    loaded.canUnloadNow =
        reinterpret_cast<CanUnloadNowProc>(reinterpret_cast<void*>(GetProcAddress(loaded.module, "DllCanUnloadNow")));
    ASSERT_NE(loaded.getClassObject, nullptr);
    ASSERT_NE(loaded.canUnloadNow, nullptr);
}

void unloadModule() {
    if (loaded.module == nullptr) return;
    // Unloading under a living object would leave it without code.
    if (loaded.canUnloadNow() != S_OK) {
        ADD_FAILURE() << "the test left module objects alive; the module stays loaded";
    } else {
        FreeLibrary(loaded.module);
    }
    loaded = LoadedModule{};
}

}  // namespace

HRESULT createPlugin(IUnknown* outer, REFIID riid, void** object) {
    if (loaded.module == nullptr) return E_UNEXPECTED;
    ComPtr<IClassFactory> factory;
    const HRESULT got = loaded.getClassObject(CLSID_KestrelPlugin, IID_IClassFactory, factory.putVoid());
    if (FAILED(got)) return got;
    return factory->CreateInstance(outer, riid, object);
}

bool moduleIdle() {
    return loaded.module != nullptr && loaded.canUnloadNow() == S_OK;
}

void PluginTest::SetUp() {
    SettingsKeyTest::SetUp();
    loadModule();
}

void PluginTest::TearDown() {
    unloadModule();
    SettingsKeyTest::TearDown();
}

Plugin makePlugin() {
    Plugin plugin;
    const HRESULT created = createPlugin(nullptr, IID_IMediaObject, plugin.media.putVoid());
    EXPECT_EQ(created, S_OK);
    if (FAILED(created)) return plugin;
    EXPECT_EQ(plugin.media->QueryInterface(IID_IKestrelControl, plugin.control.putVoid()), S_OK);
    EXPECT_EQ(plugin.media->QueryInterface(IID_IWMPPluginEnable, plugin.enable.putVoid()), S_OK);
    if (plugin.control) {
        EXPECT_EQ(plugin.control->GetEffect(&plugin.effect), S_OK);
    }
    return plugin;
}

// --- Streaming helpers -------------------------------------------------------

void setTypes(IMediaObject* media, const PcmType& type) {
    ASSERT_EQ(media->SetInputType(0, &type.type, 0), S_OK);
    ASSERT_EQ(media->SetOutputType(0, &type.type, 0), S_OK);
}

OutputBlock processOutput(IMediaObject* media, DWORD maxLength) {
    ComPtr<TestBuffer> buffer = TestBuffer::make(maxLength);
    DMO_OUTPUT_DATA_BUFFER entry{};
    entry.pBuffer = buffer.get();
    DWORD status = 0xFFFFFFFF;
    OutputBlock block{};
    block.result = media->ProcessOutput(0, 1, &entry, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(buffer->guardsIntact()) << "ProcessOutput wrote outside the output buffer";
    block.data = buffer->contents();
    block.status = entry.dwStatus;
    block.timeStamp = entry.rtTimestamp;
    block.timeLength = entry.rtTimelength;
    return block;
}

std::vector<std::uint8_t> stream(IMediaObject* media, const std::vector<std::uint8_t>& data, DWORD maxLength) {
    std::vector<std::uint8_t> output;
    ScopedMediaType current;
    if (media->GetInputCurrentType(0, &current.type) != S_OK) {
        ADD_FAILURE() << "no input type";
        return output;
    }
    const DWORD frameBytes = reinterpret_cast<const WAVEFORMATEX*>(current.type.pbFormat)->nBlockAlign;

    ComPtr<TestBuffer> input = TestBuffer::withData(data);
    EXPECT_EQ(media->ProcessInput(0, input.get(), 0, 0, 0), S_OK);
    for (int round = 0; round < 100000; ++round) {
        OutputBlock block = processOutput(media, maxLength);
        EXPECT_EQ(block.result, S_OK);
        if (block.result != S_OK) break;
        const bool incomplete = (block.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0;
        if (incomplete) {
            EXPECT_EQ(block.data.size() % frameBytes, 0u) << "an unfinished block ends inside a frame";
        }
        output.insert(output.end(), block.data.begin(), block.data.end());
        if (!incomplete) break;
    }
    EXPECT_EQ(input->contents(), data) << "the input buffer was written";
    EXPECT_TRUE(input->guardsIntact());
    return output;
}

// --- Registry ----------------------------------------------------------------

namespace {

// Redirects HKEY_CURRENT_USER to a key private to this test program.
class PrivateUserRoot : public ::testing::Environment {
public:
    void SetUp() override {
        std::snprintf(path_, sizeof path_, "Software\\QlumenTests\\plugin-%lu", GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path_, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, root_), ERROR_SUCCESS);
    }
    void TearDown() override {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(root_);
        RegDeleteTreeA(HKEY_CURRENT_USER, path_);
    }

private:
    char path_[96] = {};
    HKEY root_ = nullptr;
};

// Registered during static initialisation, before the tests run. GoogleTest owns and deletes the
// object; the variable exists only to make the call happen.
[[maybe_unused]] ::testing::Environment* const privateUserRoot =
    ::testing::AddGlobalTestEnvironment(new PrivateUserRoot);

}  // namespace

void SettingsKeyTest::SetUp() {
    removeKey();
}

void SettingsKeyTest::TearDown() {
    removeKey();
}

void SettingsKeyTest::removeKey() {
    RegDeleteTreeA(HKEY_CURRENT_USER, settings::kKeyPath);  // values and subkeys
    RegDeleteKeyA(HKEY_CURRENT_USER, settings::kKeyPath);   // the key itself
}

void SettingsKeyTest::writeValue(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, settings::kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

void SettingsKeyTest::writeDword(const char* name, DWORD value) {
    writeValue(name, REG_DWORD, &value, sizeof value);
}

std::optional<DWORD> SettingsKeyTest::readDword(const char* name) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, settings::kKeyPath, name, RRF_RT_ANY, &type, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD)) << name;
    return value;
}

std::optional<std::string> SettingsKeyTest::readString(const char* name) {
    char text[1024] = {};
    DWORD type = 0;
    DWORD size = sizeof text;
    if (RegGetValueA(HKEY_CURRENT_USER, settings::kKeyPath, name, RRF_RT_ANY | RRF_NOEXPAND, &type, text, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << name;
    return std::string(text, strnlen(text, size));
}

bool SettingsKeyTest::keyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settings::kKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::vector<std::uint8_t> testSignal16(std::size_t frames, unsigned channels) {
    std::vector<std::uint8_t> bytes(frames * channels * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            const double phase = static_cast<double>(i) * (0.013 + 0.007 * c);
            double value = 0.6 * std::sin(phase * 6.283185307179586) + 0.3 * std::sin(phase * 31.0);
            if (i % 997 == 0) value = c % 2 == 0 ? 1.0 : -1.0;  // full-scale peaks
            auto sample = static_cast<std::int16_t>(std::lround(std::fmax(-1.0, std::fmin(1.0, value)) * 32767.0));
            if (i % 997 == 0 && c % 2 == 1) sample = -32768;
            const std::size_t at = (i * channels + c) * 2;
            bytes[at] = static_cast<std::uint8_t>(sample & 0xFF);
            bytes[at + 1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
        }
    }
    return bytes;
}

}  // namespace qlumen::test
