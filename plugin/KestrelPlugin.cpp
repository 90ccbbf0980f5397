#include "plugin/KestrelPlugin.h"

#include <cmath>
#include <cstring>
#include <new>

#include "com/Result.h"
#include "effect/RT5KEffect.h"
#include "plugin/PresetName.h"
#include "plugin/PresetTable.h"
#include "plugin/SettingsStore.h"
#include "plugin/SampleConversion.h"
#include "plugin/StreamTime.h"

HRESULT createKestrelPlugin(IUnknown* outer, REFIID riid, void** object) noexcept {
  return qlumen::com::createComObject<qlumen::KestrelPlugin>(outer, riid, object);
}

namespace qlumen {
namespace {

const HRESULT kInvalidStreamIndex = static_cast<HRESULT>(DMO_E_INVALIDSTREAMINDEX);
const HRESULT kNoMoreItems = static_cast<HRESULT>(DMO_E_NO_MORE_ITEMS);
const HRESULT kTypeNotSet = static_cast<HRESULT>(DMO_E_TYPE_NOT_SET);
const HRESULT kInvalidType = static_cast<HRESULT>(DMO_E_INVALIDTYPE);

// The skinned button's set-text message (its private messages count from
// WM_USER + 1) and the editor frame's Preset button.
constexpr UINT BTN_SETTEXT = WM_USER + 6;
constexpr int kPresetButtonId = 206;

constexpr float kBringUpRateHz = 44100.0f;
constexpr VstIntPtr kBringUpBlockFrames = 64;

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

VstIntPtr KestrelPlugin::dispatch(VstInt32 opcode, VstIntPtr value, float opt) noexcept {
  return effect->dispatcher(effect, opcode, 0, value, nullptr, opt);
}

void KestrelPlugin::resumeEffect() noexcept {
  dispatch(effMainsChanged, 1);
  effectResumed = true;
  // Resuming empties the effect's look-ahead; the other channels' delay
  // starts from silence with it.
  channelDelayStale = true;
}

// --- Bring-up and teardown ---------------------------------------------------

HRESULT KestrelPlugin::finalConstruct() noexcept {
  auto* created = new (std::nothrow) RT5KEffect(&KestrelPlugin::hostCallback);
  if (created == nullptr) return E_OUTOFMEMORY;
  effect = created->getAeffect();
  effect->user = this;

  dispatch(effOpen);
  dispatch(effMainsChanged, 0);
  dispatch(effSetSampleRate, 0, kBringUpRateHz);
  dispatch(effSetBlockSize, kBringUpBlockFrames);
  resumeEffect();
  effectRate = static_cast<DWORD>(kBringUpRateHz);
  effectBlock = static_cast<DWORD>(kBringUpBlockFrames);

  bool installed = false;
  QL_RETURN_IF_FAILED(buildPresetTable(effect, installed));
  if (installed) {
    // Only the object that built the table starts with program 0's name.
    com::CriticalSectionGuard guard(objectLock());
    copyPresetName(presetName, sizeof presetName, presetTable()[0].name);
  }
  restoreSettings();
  return S_OK;
}

void KestrelPlugin::restoreSettings() noexcept {
  const settings::EffectSettings stored = settings::readEffectSettings();
  for (std::size_t i = 0; i < kPresetParameterCount; ++i) {
    if (stored.parameters[i]) {
      effect->setParameter(effect, static_cast<VstInt32>(i), *stored.parameters[i]);
      setCustomPresetValue(i, *stored.parameters[i]);
    }
    if (stored.customValues[i]) setCustomPresetValue(i, *stored.customValues[i]);
  }
  if (stored.bypass) bypass.store(*stored.bypass);
  if (stored.presetName) {
    com::CriticalSectionGuard guard(objectLock());
    copyPresetName(presetName, sizeof presetName, stored.presetName->data());
  }
}

void KestrelPlugin::finalRelease() noexcept {
  // A failed bring-up may have left no effect to close.
  if (effect == nullptr) return;
  (void)FreeStreamingResources();
  dispatch(effMainsChanged, 0);
  dispatch(effClose);  // deletes the effect and its record
  effect = nullptr;
}

// --- Host callback -----------------------------------------------------------

VstIntPtr VSTCALLBACK KestrelPlugin::hostCallback(AEffect* effectRecord, VstInt32 opcode, VstInt32 index,
                                                  VstIntPtr, void*, float opt) noexcept {
  switch (opcode) {
    case audioMasterAutomate:
      // During the effect's construction the record has no owner yet.
      if (effectRecord != nullptr && effectRecord->user != nullptr) {
        static_cast<KestrelPlugin*>(effectRecord->user)->onAutomate(effectRecord, index, opt);
      }
      return 0;
    case audioMasterVersion:
      return 2;
    case audioMasterGetLanguage:
      return 1;  // English
    default:
      return 0;
  }
}

void KestrelPlugin::onAutomate(AEffect* effectRecord, VstInt32 index, float value) noexcept {
  PresetValues values{};
  for (std::size_t j = 0; j < kPresetParameterCount; ++j) {
    if (static_cast<VstInt32>(j) == index && std::isfinite(value)) {
      values[j] = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    } else {
      values[j] = effectRecord->getParameter(effectRecord, static_cast<VstInt32>(j));
    }
  }
  setCustomPresetValues(values);

  char shownName[kPresetNameCapacity];
  {
    com::CriticalSectionGuard guard(objectLock());
    if (std::strcmp(presetName, kCustomPresetName) == 0) return;
    copyPresetName(presetName, sizeof presetName, kCustomPresetName);
    std::memcpy(shownName, presetName, sizeof shownName);
  }
  // Outside the lock: the frame's thread may call back into this object
  // while it handles the message.
  if (const HWND frame = editorWindow.load()) {
    if (const HWND presetButton = GetDlgItem(frame, kPresetButtonId)) {
      SendMessageA(presetButton, BTN_SETTEXT, 0, reinterpret_cast<LPARAM>(shownName));
    }
  }
}

// --- IKestrelControl ---------------------------------------------------------

HRESULT KestrelPlugin::GetEffect(AEffect** effectRecord) noexcept {
  QL_RETURN_HR_IF_NULL(E_POINTER, effectRecord);
  *effectRecord = effect;
  return S_OK;
}

HRESULT KestrelPlugin::GetBypass(LONG* value) noexcept {
  QL_RETURN_HR_IF_NULL(E_POINTER, value);
  *value = bypass.load();
  return S_OK;
}

HRESULT KestrelPlugin::SetBypass(LONG value) noexcept {
  bypass.store(value);
  return S_OK;
}

HRESULT KestrelPlugin::GetPresetTable(PresetEntry** table) noexcept {
  QL_RETURN_HR_IF_NULL(E_POINTER, table);
  *table = presetTable();
  return S_OK;
}

HRESULT KestrelPlugin::GetPresetName(char** name) noexcept {
  QL_RETURN_HR_IF_NULL(E_POINTER, name);
  *name = presetName;
  return S_OK;
}

HRESULT KestrelPlugin::SetPresetName(const char* name) noexcept {
  QL_RETURN_HR_IF_NULL(E_POINTER, name);
  com::CriticalSectionGuard guard(objectLock());
  copyPresetName(presetName, sizeof presetName, name);
  return S_OK;
}

HRESULT KestrelPlugin::SetEditorWindow(HWND window) noexcept {
  editorWindow.store(window);
  return S_OK;
}

// --- IWMPPluginEnable --------------------------------------------------------

HRESULT KestrelPlugin::SetEnable(BOOL enable) noexcept {
  enabled.store(enable);
  return S_OK;
}

HRESULT KestrelPlugin::GetEnable(BOOL* enable) noexcept {
  QL_RETURN_HR_IF_NULL(E_POINTER, enable);
  *enable = enabled.load();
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
  if (outputType.isSet()) return MoCopyMediaType(type, &outputType.get());
  offerPcm(*type);
  return S_OK;
}

HRESULT KestrelPlugin::GetOutputType(DWORD stream, DWORD typeIndex, DMO_MEDIA_TYPE* type) noexcept {
  QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
  QL_RETURN_HR_IF(kNoMoreItems, typeIndex != 0);
  QL_RETURN_HR_IF_NULL(E_POINTER, type);
  if (inputType.isSet()) return MoCopyMediaType(type, &inputType.get());
  offerPcm(*type);
  return S_OK;
}

HRESULT KestrelPlugin::setType(com::OwnedMediaType& target, const com::OwnedMediaType& other, const DMO_MEDIA_TYPE* type,
                               DWORD flags) noexcept {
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
  const HRESULT result = setType(inputType, outputType, type, flags);
  // A new format (another container or silence byte at the same rate and
  // size) must not replay the old one's delayed bytes.
  if ((flags & DMO_SET_TYPEF_TEST_ONLY) == 0) channelDelayStale = true;
  return result;
}

HRESULT KestrelPlugin::SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) noexcept {
  QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
  return setType(outputType, inputType, type, flags);
}

HRESULT KestrelPlugin::GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) noexcept {
  QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
  QL_RETURN_HR_IF_NULL(E_POINTER, type);
  QL_RETURN_HR_IF(kTypeNotSet, !inputType.isSet());
  return MoCopyMediaType(type, &inputType.get());
}

HRESULT KestrelPlugin::GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) noexcept {
  QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
  QL_RETURN_HR_IF_NULL(E_POINTER, type);
  QL_RETURN_HR_IF(kTypeNotSet, !outputType.isSet());
  return MoCopyMediaType(type, &outputType.get());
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
  QL_RETURN_HR_IF(kTypeNotSet, !inputType.isSet());
  *size = inputType.get().lSampleSize;
  *lookahead = 0;
  *alignment = bufferAlignment(pcmFormatOf(inputType.get()).shape.bytesPerFrame);
  return S_OK;
}

HRESULT KestrelPlugin::GetOutputSizeInfo(DWORD stream, DWORD* size, DWORD* alignment) noexcept {
  QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
  QL_RETURN_HR_IF(E_POINTER, size == nullptr || alignment == nullptr);
  QL_RETURN_HR_IF(kTypeNotSet, !outputType.isSet());
  *size = outputType.get().lSampleSize;
  *alignment = bufferAlignment(pcmFormatOf(outputType.get()).shape.bytesPerFrame);
  return S_OK;
}

HRESULT KestrelPlugin::GetInputMaxLatency(DWORD, REFERENCE_TIME*) noexcept { return E_NOTIMPL; }

HRESULT KestrelPlugin::SetInputMaxLatency(DWORD, REFERENCE_TIME) noexcept { return E_NOTIMPL; }

// --- IMediaObject: streaming -------------------------------------------------

void KestrelPlugin::clearInput() noexcept {
  heldBuffer.reset();
  heldData = nullptr;
  heldLength = 0;
  timeValid = false;
  nextTime = 0;
}

void KestrelPlugin::freeFloatBuffers() noexcept {
  floatIn = FloatPair{};
  floatOut = FloatPair{};
  floatCapacity = 0;
}

HRESULT KestrelPlugin::ensureFloatCapacity(DWORD frames) noexcept {
  if (frames <= floatCapacity && floatIn.left) return S_OK;
  FloatPair newIn;
  FloatPair newOut;
  newIn.left.reset(new (std::nothrow) float[frames]());
  newIn.right.reset(new (std::nothrow) float[frames]());
  newOut.left.reset(new (std::nothrow) float[frames]());
  newOut.right.reset(new (std::nothrow) float[frames]());
  // The old buffers stay usable when the larger ones cannot be had.
  QL_RETURN_HR_IF(E_OUTOFMEMORY, !newIn.left || !newIn.right || !newOut.left || !newOut.right);
  newIn.channels[0] = newIn.left.get();
  newIn.channels[1] = newIn.right.get();
  newOut.channels[0] = newOut.left.get();
  newOut.channels[1] = newOut.right.get();
  floatIn = std::move(newIn);
  floatOut = std::move(newOut);
  floatCapacity = frames;
  return S_OK;
}

void KestrelPlugin::prepareEffect(DWORD rateHz) noexcept {
  if (rateHz != effectRate) {
    dispatch(effMainsChanged, 0);
    dispatch(effSetSampleRate, 0, static_cast<float>(rateHz));
    effectRate = rateHz;
    effectResumed = false;
  }
  if (!effectResumed) resumeEffect();
}

HRESULT KestrelPlugin::Flush() noexcept {
  clearInput();
  return S_OK;
}

HRESULT KestrelPlugin::Discontinuity(DWORD) noexcept { return S_OK; }

HRESULT KestrelPlugin::Lock(LONG) noexcept { return S_OK; }

HRESULT KestrelPlugin::AllocateStreamingResources() noexcept {
  // The effect's rate comes from the input format.
  QL_RETURN_HR_IF(kTypeNotSet, !inputType.isSet());
  QL_RETURN_HR_IF(E_UNEXPECTED, effect == nullptr);
  QL_RETURN_IF_FAILED(ensureFloatCapacity(effectBlock));
  const DWORD rateHz = pcmFormatOf(inputType.get()).samplesPerSec;
  if (rateHz != effectRate) {
    dispatch(effMainsChanged, 0);
    dispatch(effSetSampleRate, 0, static_cast<float>(rateHz));
    effectRate = rateHz;
  }
  resumeEffect();
  return S_OK;
}

HRESULT KestrelPlugin::FreeStreamingResources() noexcept {
  clearInput();
  freeFloatBuffers();
  if (effect != nullptr) {
    dispatch(effMainsChanged, 0);
    effectResumed = false;
  }
  return S_OK;
}

HRESULT KestrelPlugin::GetInputStatus(DWORD stream, DWORD* flags) noexcept {
  QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
  QL_RETURN_HR_IF_NULL(E_POINTER, flags);
  *flags = heldBuffer ? 0 : DMO_INPUT_STATUSF_ACCEPT_DATA;
  return S_OK;
}

HRESULT KestrelPlugin::ProcessInput(DWORD stream, IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME timeStamp,
                                    REFERENCE_TIME) noexcept {
  QL_RETURN_HR_IF(kInvalidStreamIndex, stream != 0);
  QL_RETURN_HR_IF_NULL(E_POINTER, buffer);
  QL_RETURN_HR_IF(kTypeNotSet, !inputType.isSet());
  BYTE* data = nullptr;
  DWORD length = 0;
  QL_RETURN_IF_FAILED(buffer->GetBufferAndLength(&data, &length));
  // A buffer that claims bytes must show where they are.
  QL_RETURN_HR_IF(E_POINTER, data == nullptr && length != 0);

  heldBuffer = com::ComPtr<IMediaBuffer>(buffer);  // drops whatever was still held
  heldData = data;
  heldLength = length;
  if ((flags & DMO_INPUT_DATA_BUFFERF_TIME) != 0) {
    timeValid = true;
    nextTime = timeStamp;
  } else {
    timeValid = false;
  }
  return S_OK;
}

HRESULT KestrelPlugin::ProcessOutput(DWORD, DWORD bufferCount, DMO_OUTPUT_DATA_BUFFER* buffers,
                                     DWORD* status) noexcept {
  QL_RETURN_HR_IF_NULL(E_POINTER, buffers);
  QL_RETURN_HR_IF(E_INVALIDARG, bufferCount != 1);
  QL_RETURN_HR_IF(kTypeNotSet, !outputType.isSet());
  if (status != nullptr) *status = 0;

  DMO_OUTPUT_DATA_BUFFER& entry = buffers[0];
  if (!heldBuffer) {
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

  const bool finished = heldLength <= maxLength;
  DWORD written = finished ? heldLength : maxLength;
  QL_RETURN_IF_FAILED(processChunk(outData, heldData, written, !finished));
  QL_RETURN_IF_FAILED(entry.pBuffer->SetLength(written));

  entry.dwStatus = 0;
  if (timeValid) {
    const DWORD bytesPerSecond = pcmFormatOf(outputType.get()).avgBytesPerSec;
    const REFERENCE_TIME length = blockTimeLength(written, bytesPerSecond);
    entry.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIME | DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH;
    entry.rtTimestamp = nextTime;
    entry.rtTimelength = length;
    nextTime += length;
  }
  if (finished) {
    clearInput();
  } else {
    entry.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
    heldData += written;
    heldLength -= written;
  }
  return S_OK;
}

HRESULT KestrelPlugin::processChunk(BYTE* destination, const BYTE* source, DWORD& length,
                                    bool wholeFramesOnly) noexcept {
  if (!inputType.isSet()) {
    // The input type was cleared while a buffer was held.
    length = 0;
    return kTypeNotSet;
  }
  const PcmFormat format = pcmFormatOf(inputType.get());
  const FrameShape& shape = format.shape;
  const auto frameBytes = static_cast<DWORD>(shape.bytesPerFrame);

  // Read once: the settings UI and the player flip these at any time.
  const bool passThrough = enabled.load() == 0 || bypass.load() != 0;
  if (passThrough) {
    if (wholeFramesOnly) length -= length % frameBytes;
    if (length != 0) std::memcpy(destination, source, length);
    return S_OK;
  }

  const DWORD frames = length / frameBytes;
  length = frames * frameBytes;
  if (frames == 0) return S_OK;
  if (effect == nullptr) {
    length = 0;
    return E_UNEXPECTED;
  }
  if (!isSupportedLayout(shape.layout)) {
    length = 0;
    return E_FAIL;
  }

  const DWORD blockFrames = frames < kMaxEffectBlockFrames ? frames : kMaxEffectBlockFrames;
  if (FAILED(ensureFloatCapacity(blockFrames))) {
    length = 0;
    return E_OUTOFMEMORY;
  }
  prepareEffect(format.samplesPerSec);
  if (blockFrames != effectBlock) {
    dispatch(effSetBlockSize, static_cast<VstIntPtr>(blockFrames));
    effectBlock = blockFrames;
  }

  // Channels beyond the first two pass through, delayed as the effect
  // delays the front pair.
  if (shape.channels > 2) {
    std::memcpy(destination, source, length);
    const std::size_t frontBytes = 2 * std::size_t{shape.layout.containerBits / 8};
    const std::size_t extraBytes = shape.bytesPerFrame - frontBytes;
    const auto latency = static_cast<std::size_t>(effect->initialDelay > 0 ? effect->initialDelay : 0);
    if (channelDelayStale || !channelDelay.configuredFor(extraBytes, latency)) {
      const std::uint8_t silence = shape.layout.containerBits == 8 ? 0x80 : 0x00;
      if (FAILED(channelDelay.configure(extraBytes, latency, silence))) {
        length = 0;
        return E_OUTOFMEMORY;
      }
      channelDelayStale = false;
    }
    channelDelay.apply(destination + frontBytes, frames, frameBytes);
  }
  for (DWORD done = 0; done < frames;) {
    const DWORD piece = frames - done < blockFrames ? frames - done : blockFrames;
    const std::size_t offset = static_cast<std::size_t>(done) * frameBytes;
    readFrames(source + offset, piece, shape, floatIn.left.get(), floatIn.right.get());
    effect->processReplacing(effect, floatIn.channels, floatOut.channels, static_cast<VstInt32>(piece));
    writeFrames(floatOut.left.get(), floatOut.right.get(), piece, shape, destination + offset);
    done += piece;
  }
  return S_OK;
}

}  // namespace qlumen
