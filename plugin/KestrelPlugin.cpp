#include "plugin/KestrelPlugin.h"

#include <new>

#include "com/Result.h"
#include "editor/RT5KEditor.h"
#include "effect/RT5KEffect.h"
#include "hosting/StreamTime.h"
#include "plugin/MediaTypes.h"
#include "plugin/PresetTable.h"
#include "plugin/SettingsStore.h"

HRESULT createKestrelPlugin(IUnknown* outer, REFIID riid, void** object) noexcept {
    return qlumen::com::createComObject<qlumen::KestrelPlugin>(outer, riid, object);
}

namespace qlumen {
namespace {

// The DMO headers define these codes as unsigned hexadecimal constants; the cast gives them the
// signed HRESULT form that FAILED tests.
const HRESULT kInvalidStreamIndex = static_cast<HRESULT>(DMO_E_INVALIDSTREAMINDEX);
const HRESULT kNoMoreItems = static_cast<HRESULT>(DMO_E_NO_MORE_ITEMS);
const HRESULT kTypeNotSet = static_cast<HRESULT>(DMO_E_TYPE_NOT_SET);
const HRESULT kInvalidType = static_cast<HRESULT>(DMO_E_INVALIDTYPE);

// The enhancer with its graphical editor.
AEffect* createEffectWithEditor(audioMasterCallback hostCallback) noexcept {
    auto* created = new (std::nothrow) RT5KEffect(hostCallback, &createRT5KEditor);
    return created == nullptr ? nullptr : created->getAeffect();
}

void offerPcm(DMO_MEDIA_TYPE& type) noexcept {
    type = DMO_MEDIA_TYPE{};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
}

}  // namespace

KestrelPlugin::KestrelPlugin() noexcept = default;

KestrelPlugin::~KestrelPlugin() = default;

void* KestrelPlugin::interfaceFor(REFIID riid) noexcept {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IKestrelControl)) {
        return static_cast<IKestrelControl*>(this);
    }
    if (IsEqualIID(riid, IID_IMediaObject)) return static_cast<IMediaObject*>(this);
    if (IsEqualIID(riid, IID_IWMPPluginEnable)) return static_cast<IWMPPluginEnable*>(this);
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages)) return static_cast<ISpecifyPropertyPages*>(this);
    return nullptr;
}

// --- Bring-up and teardown ---------------------------------------------------

HRESULT KestrelPlugin::finalConstruct() noexcept {
    QL_RETURN_HR_IF(E_OUTOFMEMORY, !host_.open(&createEffectWithEditor));
    bool installed = false;
    QL_RETURN_IF_FAILED(buildPresetTable(host_.effect(), installed));
    // Only the object that built the table starts with program 0's name.
    if (installed) preset_.setName(presetTable()[0].name);
    restoreSettings();
    return S_OK;
}

void KestrelPlugin::restoreSettings() noexcept {
    const settings::EffectSettings stored = settings::readEffectSettings();
    AEffect* const effect = host_.effect();
    for (std::size_t i = 0; i < kPresetParameterCount; ++i) {
        if (stored.parameters[i]) {
            effect->setParameter(effect, static_cast<VstInt32>(i), *stored.parameters[i]);
            restoreCustomPresetValue(i, *stored.parameters[i]);
        }
        if (stored.customValues[i]) restoreCustomPresetValue(i, *stored.customValues[i]);
    }
    if (stored.bypass) bypass_.store(*stored.bypass);
    if (stored.presetName) preset_.setName(stored.presetName->data());
}

void KestrelPlugin::finalRelease() noexcept {
    // A failed bring-up may have left no effect to close.
    if (host_.effect() == nullptr) return;
    (void)FreeStreamingResources();
    host_.close();  // suspends once more, then deletes the effect
}

// --- IKestrelControl ---------------------------------------------------------

HRESULT KestrelPlugin::GetEffect(AEffect** effectRecord) noexcept {
    QL_RETURN_HR_IF_NULL(E_POINTER, effectRecord);
    *effectRecord = host_.effect();
    return S_OK;
}

HRESULT KestrelPlugin::GetBypass(LONG* value) noexcept {
    QL_RETURN_HR_IF_NULL(E_POINTER, value);
    *value = bypass_.load();
    return S_OK;
}

HRESULT KestrelPlugin::SetBypass(LONG value) noexcept {
    bypass_.store(value);
    return S_OK;
}

HRESULT KestrelPlugin::GetPresetTable(PresetEntry** table) noexcept {
    QL_RETURN_HR_IF_NULL(E_POINTER, table);
    *table = presetTable();
    return S_OK;
}

HRESULT KestrelPlugin::GetPresetName(char** name) noexcept {
    QL_RETURN_HR_IF_NULL(E_POINTER, name);
    *name = preset_.nameField();
    return S_OK;
}

HRESULT KestrelPlugin::SetPresetName(const char* name) noexcept {
    QL_RETURN_HR_IF_NULL(E_POINTER, name);
    preset_.setName(name);
    return S_OK;
}

HRESULT KestrelPlugin::SetEditorWindow(HWND window) noexcept {
    preset_.setEditorWindow(window);
    return S_OK;
}

// --- IWMPPluginEnable --------------------------------------------------------

HRESULT KestrelPlugin::SetEnable(BOOL enable) noexcept {
    enabled_.store(enable);
    return S_OK;
}

HRESULT KestrelPlugin::GetEnable(BOOL* enable) noexcept {
    QL_RETURN_HR_IF_NULL(E_POINTER, enable);
    *enable = enabled_.load();
    return S_OK;
}

// --- ISpecifyPropertyPages ---------------------------------------------------

HRESULT KestrelPlugin::GetPages(CAUUID* pages) noexcept {
    QL_RETURN_HR_IF_NULL(E_POINTER, pages);
    pages->cElems = 1;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    QL_RETURN_HR_IF_NULL(E_OUTOFMEMORY, pages->pElems);
    pages->pElems[0] = CLSID_KestrelPropertyPage;
    return S_OK;
}

// --- IMediaObject: streams and types -----------------------------------------

HRESULT KestrelPlugin::GetStreamCount(DWORD* inputs, DWORD* outputs) noexcept {
    QL_RETURN_HR_IF(E_POINTER, inputs == nullptr || outputs == nullptr);
    *inputs = 1;
    *outputs = 1;
    return S_OK;
}

HRESULT KestrelPlugin::GetInputStreamInfo(DWORD stream, DWORD* flags) noexcept {
    QL_RETURN_HR_IF_NULL(E_POINTER, flags);
    QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
    *flags = 0;
    return S_OK;
}

HRESULT KestrelPlugin::GetOutputStreamInfo(DWORD stream, DWORD* flags) noexcept {
    return GetInputStreamInfo(stream, flags);
}

HRESULT KestrelPlugin::GetInputType(DWORD stream, DWORD typeIndex, DMO_MEDIA_TYPE* type) noexcept {
    QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
    QL_RETURN_HR_IF(kNoMoreItems, typeIndex != 0);
    QL_RETURN_HR_IF_NULL(E_POINTER, type);
    if (outputType_.isSet()) return MoCopyMediaType(type, &outputType_.get());
    offerPcm(*type);
    return S_OK;
}

HRESULT KestrelPlugin::GetOutputType(DWORD stream, DWORD typeIndex, DMO_MEDIA_TYPE* type) noexcept {
    QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
    QL_RETURN_HR_IF(kNoMoreItems, typeIndex != 0);
    QL_RETURN_HR_IF_NULL(E_POINTER, type);
    if (inputType_.isSet()) return MoCopyMediaType(type, &inputType_.get());
    offerPcm(*type);
    return S_OK;
}

HRESULT KestrelPlugin::setType(com::OwnedMediaType& target, const com::OwnedMediaType& other,
                               const DMO_MEDIA_TYPE* type, DWORD flags) noexcept {
    if ((flags & DMO_SET_TYPEF_CLEAR) != 0) {
        target.clear();
        return S_OK;
    }
    QL_RETURN_HR_IF_NULL(E_POINTER, type);
    if (FAILED(checkPcmType(*type, other.get()))) {
        return (flags & DMO_SET_TYPEF_TEST_ONLY) != 0 ? S_FALSE : kInvalidType;
    }
    if (flags != 0) return S_OK;
    return target.assign(*type);
}

HRESULT KestrelPlugin::SetInputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) noexcept {
    QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
    const HRESULT result = setType(inputType_, outputType_, type, flags);
    // A new format (another container or silence byte at the same rate and
    // frame size) must not replay the old one's delayed bytes.
    if ((flags & DMO_SET_TYPEF_TEST_ONLY) == 0) pipeline_.formatChanged();
    return result;
}

HRESULT KestrelPlugin::SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) noexcept {
    QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
    return setType(outputType_, inputType_, type, flags);
}

HRESULT KestrelPlugin::GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) noexcept {
    QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
    QL_RETURN_HR_IF_NULL(E_POINTER, type);
    QL_RETURN_HR_IF(kTypeNotSet, !inputType_.isSet());
    return MoCopyMediaType(type, &inputType_.get());
}

HRESULT KestrelPlugin::GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) noexcept {
    QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
    QL_RETURN_HR_IF_NULL(E_POINTER, type);
    QL_RETURN_HR_IF(kTypeNotSet, !outputType_.isSet());
    return MoCopyMediaType(type, &outputType_.get());
}

namespace {

// Buffer alignment for a frame size: the largest power of two that divides
// it. Allocators only accept powers of two (DirectShow's refuses a 6-byte
// alignment and the stream then carries no audio at all); whole frames are
// ensured by the conversion itself, not by the buffer's address.
DWORD bufferAlignment(std::size_t bytesPerFrame) noexcept {
    const auto frameBytes = static_cast<DWORD>(bytesPerFrame);
    return frameBytes & (~frameBytes + 1);
}

}  // namespace

HRESULT KestrelPlugin::GetInputSizeInfo(DWORD stream, DWORD* size, DWORD* lookahead, DWORD* alignment) noexcept {
    QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
    QL_RETURN_HR_IF(E_POINTER, size == nullptr || lookahead == nullptr || alignment == nullptr);
    QL_RETURN_HR_IF(kTypeNotSet, !inputType_.isSet());
    *size = inputType_.get().lSampleSize;
    *lookahead = 0;
    *alignment = bufferAlignment(pcmFormatOf(inputType_.get()).shape.bytesPerFrame);
    return S_OK;
}

HRESULT KestrelPlugin::GetOutputSizeInfo(DWORD stream, DWORD* size, DWORD* alignment) noexcept {
    QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
    QL_RETURN_HR_IF(E_POINTER, size == nullptr || alignment == nullptr);
    QL_RETURN_HR_IF(kTypeNotSet, !outputType_.isSet());
    *size = outputType_.get().lSampleSize;
    *alignment = bufferAlignment(pcmFormatOf(outputType_.get()).shape.bytesPerFrame);
    return S_OK;
}

HRESULT KestrelPlugin::GetInputMaxLatency(DWORD, REFERENCE_TIME*) noexcept {
    return E_NOTIMPL;
}

HRESULT KestrelPlugin::SetInputMaxLatency(DWORD, REFERENCE_TIME) noexcept {
    return E_NOTIMPL;
}

// --- IMediaObject: streaming -------------------------------------------------

void KestrelPlugin::clearInput() noexcept {
    heldBuffer_.reset();
    heldData_ = nullptr;
    heldLength_ = 0;
    timeValid_ = false;
    nextTime_ = 0;
}

HRESULT KestrelPlugin::Flush() noexcept {
    clearInput();
    return S_OK;
}

HRESULT KestrelPlugin::Discontinuity(DWORD) noexcept {
    return S_OK;
}

HRESULT KestrelPlugin::Lock(LONG) noexcept {
    return S_OK;
}

HRESULT KestrelPlugin::AllocateStreamingResources() noexcept {
    // The effect's rate comes from the input format.
    QL_RETURN_HR_IF(kTypeNotSet, !inputType_.isSet());
    QL_RETURN_HR_IF(E_UNEXPECTED, host_.effect() == nullptr);
    // The float buffers for the current block size are allocated here, off
    // the audio path, when the host calls this before streaming.
    QL_RETURN_HR_IF(E_OUTOFMEMORY, !pipeline_.reserve(host_.blockFrames()));
    host_.resumeAt(pcmFormatOf(inputType_.get()).samplesPerSec, EffectHost::Resume::always);
    return S_OK;
}

HRESULT KestrelPlugin::FreeStreamingResources() noexcept {
    clearInput();
    pipeline_.release();
    host_.suspend();
    return S_OK;
}

HRESULT KestrelPlugin::GetInputStatus(DWORD stream, DWORD* flags) noexcept {
    QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
    QL_RETURN_HR_IF_NULL(E_POINTER, flags);
    *flags = heldBuffer_ ? 0 : DMO_INPUT_STATUSF_ACCEPT_DATA;
    return S_OK;
}

HRESULT KestrelPlugin::ProcessInput(DWORD stream, IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME timeStamp,
                                    REFERENCE_TIME) noexcept {
    QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
    QL_RETURN_HR_IF_NULL(E_POINTER, buffer);
    QL_RETURN_HR_IF(kTypeNotSet, !inputType_.isSet());
    BYTE* data = nullptr;
    DWORD length = 0;
    QL_RETURN_IF_FAILED(buffer->GetBufferAndLength(&data, &length));
    // A buffer that claims bytes must show where they are.
    QL_RETURN_HR_IF(E_POINTER, data == nullptr && length != 0);

    heldBuffer_ = com::ComPtr<IMediaBuffer>(buffer);  // drops whatever was still held
    heldData_ = data;
    heldLength_ = length;
    if ((flags & DMO_INPUT_DATA_BUFFERF_TIME) != 0) {
        timeValid_ = true;
        nextTime_ = timeStamp;
    } else {
        timeValid_ = false;
    }
    return S_OK;
}

HRESULT KestrelPlugin::ProcessOutput(DWORD, DWORD bufferCount, DMO_OUTPUT_DATA_BUFFER* buffers,
                                     DWORD* status) noexcept {
    QL_RETURN_HR_IF_NULL(E_POINTER, buffers);
    QL_RETURN_HR_IF(E_INVALIDARG, bufferCount != 1);
    QL_RETURN_HR_IF(kTypeNotSet, !outputType_.isSet());
    if (status != nullptr) *status = 0;

    DMO_OUTPUT_DATA_BUFFER& entry = buffers[0];
    if (!heldBuffer_) {
        if (entry.pBuffer != nullptr) (void)entry.pBuffer->SetLength(0);
        entry.dwStatus = 0;
        return S_FALSE;
    }
    if (entry.pBuffer == nullptr) {
        entry.dwStatus = 0;
        return S_FALSE;
    }

    BYTE* outData = nullptr;
    DWORD outLength = 0;
    DWORD maxLength = 0;
    QL_RETURN_IF_FAILED(entry.pBuffer->GetBufferAndLength(&outData, &outLength));
    QL_RETURN_IF_FAILED(entry.pBuffer->GetMaxLength(&maxLength));
    QL_RETURN_HR_IF(E_POINTER, outData == nullptr && maxLength != 0);

    const bool finished = heldLength_ <= maxLength;
    DWORD written = finished ? heldLength_ : maxLength;
    QL_RETURN_IF_FAILED(processChunk(outData, heldData_, written, !finished));
    QL_RETURN_IF_FAILED(entry.pBuffer->SetLength(written));

    entry.dwStatus = 0;
    if (timeValid_) {
        const DWORD bytesPerSecond = pcmFormatOf(outputType_.get()).avgBytesPerSec;
        const REFERENCE_TIME length = blockTimeLength(written, bytesPerSecond);
        entry.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIME | DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH;
        entry.rtTimestamp = nextTime_;
        entry.rtTimelength = length;
        nextTime_ += length;
    }
    if (finished) {
        clearInput();
    } else {
        entry.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
        heldData_ += written;
        heldLength_ -= written;
    }
    return S_OK;
}

HRESULT KestrelPlugin::processChunk(BYTE* destination, const BYTE* source, DWORD& length,
                                    bool wholeFramesOnly) noexcept {
    if (!inputType_.isSet()) {
        // The input type was cleared while a buffer was held.
        length = 0;
        return kTypeNotSet;
    }
    // Read once: the settings UI and the player flip these at any time.
    const bool passThrough = enabled_.load() == 0 || bypass_.load() != 0;
    std::uint32_t bytes = length;
    const ChunkStatus status = pipeline_.process(host_, pcmFormatOf(inputType_.get()), destination, source, bytes,
                                                 passThrough, wholeFramesOnly);
    length = bytes;
    switch (status) {
        case ChunkStatus::done:
            return S_OK;
        case ChunkStatus::outOfMemory:
            return E_OUTOFMEMORY;
        case ChunkStatus::unsupportedLayout:
            return E_FAIL;
        case ChunkStatus::noEffect:
            return E_UNEXPECTED;
    }
    return E_UNEXPECTED;
}

}  // namespace qlumen
