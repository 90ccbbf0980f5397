// The audio DSP plug-in object the media player creates ("Kestrel Class"):
// a DirectX Media Object with one PCM input and one identical PCM output
// stream, hosting one enhancer effect through its VST 2 record, with a
// private control interface for this module's settings UI.
//
// The object itself is COM identity, argument checks, the two media types
// and the held input buffer. It delegates the effect's life cycle, rate,
// block size and host callback to an EffectHost, the conversion pass to a
// PcmPipeline (both standard C++, see hosting/), and the preset name
// with the frame's Preset button to a PresetFollower.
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

#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "com/MediaType.h"
#include "hosting/EffectHost.h"
#include "hosting/PcmPipeline.h"
#include "plugin/IKestrelControl.h"
#include "plugin/PresetFollower.h"
#include "wmp/WmpInterfaces.h"

// [any thread] Creates a plug-in object, alone (outer null) or aggregated
// in outer, brought up and answering riid. The module's class table calls it.
[[nodiscard]] HRESULT createKestrelPlugin(IUnknown* outer, REFIID riid, void** object) noexcept;

namespace qlumen {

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
    // Only AllocateStreamingResources and ProcessOutput allocate. The first
    // sizes the float buffers for the current block off the audio path; Wine's
    // DMO Wrapper never calls it, so ProcessOutput allocates too, for the first
    // chunk of each larger size (at most kMaxEffectBlockFrames) and for the
    // extra channels' delay after a new format or rate (see PcmPipeline).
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
    void restoreSettings() noexcept;
    [[nodiscard]] HRESULT setType(com::OwnedMediaType& target, const com::OwnedMediaType& other,
                                  const DMO_MEDIA_TYPE* type, DWORD flags) noexcept;
    void clearInput() noexcept;
    // [streaming thread] The pipeline's pass over `length` bytes (in:
    // available, out: written) in the input format, as an HRESULT.
    [[nodiscard]] HRESULT processChunk(BYTE* destination, const BYTE* source, DWORD& length,
                                       bool wholeFramesOnly) noexcept;

    // Media types.
    com::OwnedMediaType inputType_;
    com::OwnedMediaType outputType_;

    // Input side [streaming thread].
    com::ComPtr<IMediaBuffer> heldBuffer_;
    BYTE* heldData_ = nullptr;
    DWORD heldLength_ = 0;
    bool timeValid_ = false;
    REFERENCE_TIME nextTime_ = 0;

    std::atomic<BOOL> enabled_{TRUE};
    std::atomic<LONG> bypass_{0};
    PresetFollower preset_{objectLock()};
    EffectHost host_{&preset_};
    PcmPipeline pipeline_;  // [streaming thread]
};

}  // namespace qlumen
