// The audio DSP plug-in object the media player creates ("Kestrel Class"):
// a DirectX Media Object with one PCM input and one identical PCM output
// stream, hosting one enhancer effect through its VST 2 record, with a
// private control interface for this module's settings UI.
//
// Threads. The player's streaming thread runs the IMediaObject operations
// and thereby the effect's processing. The settings UI changes parameters
// and programs through the effect record and calls IKestrelControl from its
// own threads; the effect publishes parameter changes wait-free, so no lock
// surrounds processing. `bypass` and `enabled` are atomics read once per
// chunk; the preset name is guarded by the object's lock, which is never
// held across a call into the effect or a window.
#pragma once

#include "com/DmoHeaders.h"

#include <ocidl.h>

#include <atomic>
#include <memory>

#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "com/MediaType.h"
#include "plugin/ChannelDelay.h"
#include "plugin/IKestrelControl.h"
#include "plugin/MediaTypes.h"
#include "wmp/WmpInterfaces.h"

// [any thread] Creates a plug-in object, alone (outer null) or aggregated
// in outer, brought up and answering riid. The module's class table calls it.
[[nodiscard]] HRESULT createKestrelPlugin(IUnknown* outer, REFIID riid, void** object) noexcept;

namespace qlumen {

// Frames given to the effect in one processReplacing call at most; longer
// chunks are processed in pieces, so no output buffer, however large,
// makes the streaming thread allocate more than this many frames.
inline constexpr DWORD kMaxEffectBlockFrames = 65536;

class KestrelPlugin : public IKestrelControl,
                      public IMediaObject,
                      public IWMPPluginEnable,
                      public ISpecifyPropertyPages,
                      public com::ComObjectRoot {
 public:
  KestrelPlugin() noexcept;
  virtual ~KestrelPlugin();

  // --- Object life cycle (used by the creation forms) ----------------------
  [[nodiscard]] void* interfaceFor(REFIID riid) noexcept;
  // [any thread] Creates, opens and resumes the effect, builds the
  // process's preset table if it is the first object, restores the stored
  // settings. E_OUTOFMEMORY when the effect or the table cannot be made.
  [[nodiscard]] HRESULT finalConstruct() noexcept;
  // [any thread] Frees streaming resources, suspends and closes the effect.
  void finalRelease() noexcept;

  // --- IKestrelControl -----------------------------------------------------
  // [any thread]
  HRESULT STDMETHODCALLTYPE GetEffect(AEffect** effectRecord) noexcept override;
  // [any thread]
  HRESULT STDMETHODCALLTYPE GetBypass(LONG* value) noexcept override;
  // [any thread]
  HRESULT STDMETHODCALLTYPE SetBypass(LONG value) noexcept override;
  // [any thread]
  HRESULT STDMETHODCALLTYPE GetPresetTable(PresetEntry** table) noexcept override;
  // [any thread]
  HRESULT STDMETHODCALLTYPE GetPresetName(char** name) noexcept override;
  // [any thread]
  HRESULT STDMETHODCALLTYPE SetPresetName(const char* name) noexcept override;
  // [ui thread]
  HRESULT STDMETHODCALLTYPE SetEditorWindow(HWND window) noexcept override;

  // --- IMediaObject: streams and types [streaming thread] ------------------
  HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* inputs, DWORD* outputs) noexcept override;
  HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD stream, DWORD* flags) noexcept override;
  HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD stream, DWORD* flags) noexcept override;
  HRESULT STDMETHODCALLTYPE GetInputType(DWORD stream, DWORD typeIndex, DMO_MEDIA_TYPE* type) noexcept override;
  HRESULT STDMETHODCALLTYPE GetOutputType(DWORD stream, DWORD typeIndex, DMO_MEDIA_TYPE* type) noexcept override;
  HRESULT STDMETHODCALLTYPE SetInputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) noexcept override;
  HRESULT STDMETHODCALLTYPE SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) noexcept override;
  HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) noexcept override;
  HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) noexcept override;
  HRESULT STDMETHODCALLTYPE GetInputSizeInfo(DWORD stream, DWORD* size, DWORD* lookahead,
                                             DWORD* alignment) noexcept override;
  HRESULT STDMETHODCALLTYPE GetOutputSizeInfo(DWORD stream, DWORD* size, DWORD* alignment) noexcept override;
  HRESULT STDMETHODCALLTYPE GetInputMaxLatency(DWORD stream, REFERENCE_TIME* latency) noexcept override;
  HRESULT STDMETHODCALLTYPE SetInputMaxLatency(DWORD stream, REFERENCE_TIME latency) noexcept override;

  // --- IMediaObject: streaming [streaming thread] --------------------------
  HRESULT STDMETHODCALLTYPE Flush() noexcept override;
  HRESULT STDMETHODCALLTYPE Discontinuity(DWORD stream) noexcept override;
  HRESULT STDMETHODCALLTYPE AllocateStreamingResources() noexcept override;
  HRESULT STDMETHODCALLTYPE FreeStreamingResources() noexcept override;
  HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD stream, DWORD* flags) noexcept override;
  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME timeStamp,
                                         REFERENCE_TIME timeLength) noexcept override;
  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD bufferCount, DMO_OUTPUT_DATA_BUFFER* buffers,
                                          DWORD* status) noexcept override;
  HRESULT STDMETHODCALLTYPE Lock(LONG lock) noexcept override;

  // --- IWMPPluginEnable [any thread] ---------------------------------------
  HRESULT STDMETHODCALLTYPE SetEnable(BOOL enable) noexcept override;
  HRESULT STDMETHODCALLTYPE GetEnable(BOOL* enable) noexcept override;

  // --- ISpecifyPropertyPages [ui thread] -----------------------------------
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) noexcept override;

 private:
  // Two channel buffers of 32-bit floats, zero-filled when allocated.
  struct FloatPair {
    std::unique_ptr<float[]> left;
    std::unique_ptr<float[]> right;
    float* channels[2] = {nullptr, nullptr};
  };

  // [whichever thread the effect calls from] The effect's host callback.
  static VstIntPtr VSTCALLBACK hostCallback(AEffect* effectRecord, VstInt32 opcode, VstInt32 index,
                                            VstIntPtr value, void* ptr, float opt) noexcept;
  // [editor thread] A control was moved: "Custom" follows the effect.
  // Reads the parameters from the record that reported the change.
  void onAutomate(AEffect* effectRecord, VstInt32 index, float value) noexcept;

  void restoreSettings() noexcept;
  [[nodiscard]] HRESULT setType(com::OwnedMediaType& target, const com::OwnedMediaType& other, const DMO_MEDIA_TYPE* type,
                                DWORD flags) noexcept;
  void clearInput() noexcept;
  void freeFloatBuffers() noexcept;
  // Grows (never shrinks) the four float buffers to hold `frames`.
  [[nodiscard]] HRESULT ensureFloatCapacity(DWORD frames) noexcept;
  // Resumes the effect at the stream's rate if it is not already there.
  void prepareEffect(DWORD rateHz) noexcept;
  // Converts, processes and converts back `length` bytes (in: available,
  // out: written). With `wholeFramesOnly` a pass-through copy stops at the
  // last whole frame too, so the rest of a frame waits for the next buffer.
  [[nodiscard]] HRESULT processChunk(BYTE* destination, const BYTE* source, DWORD& length,
                                     bool wholeFramesOnly) noexcept;
  VstIntPtr dispatch(VstInt32 opcode, VstIntPtr value = 0, float opt = 0.0f) noexcept;
  void resumeEffect() noexcept;

  // Media types.
  com::OwnedMediaType inputType;
  com::OwnedMediaType outputType;

  // Input side [streaming thread].
  com::ComPtr<IMediaBuffer> heldBuffer;
  BYTE* heldData = nullptr;
  DWORD heldLength = 0;
  bool timeValid = false;
  REFERENCE_TIME nextTime = 0;

  std::atomic<BOOL> enabled{TRUE};
  AEffect* effect = nullptr;
  std::atomic<LONG> bypass{0};
  // Guarded by objectLock() for writers; readers of the raw field (the
  // settings UI) always find it terminated.
  char presetName[kPresetNameCapacity] = {};
  std::atomic<HWND> editorWindow{nullptr};

  // Effect side [streaming thread].
  FloatPair floatIn;
  FloatPair floatOut;
  DWORD floatCapacity = 0;  // frames each float buffer holds
  DWORD effectRate = 44100;
  DWORD effectBlock = 64;
  bool effectResumed = false;
  ChannelDelay channelDelay;  // channels beyond the front pair
  bool channelDelayStale = true;
};

}  // namespace qlumen
