// Drives an audio DSP plug-in the way a media player does: creation with
// the enable switch, type negotiation, and the ProcessInput/ProcessOutput
// loop over player-sized buffers with time stamps.
#pragma once

#include <windows.h>
#include <mediaobj.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "com/ComPtr.h"
#include "plugin/IKestrelControl.h"
#include "tools/host/WavFile.h"

namespace qlumen::host {

struct StreamStatistics {
    DWORD outputSizeHint = 0;   // GetOutputSizeInfo
    DWORD outputAlignment = 0;  // GetOutputSizeInfo
    std::size_t inputBuffers = 0;
    std::size_t outputBlocks = 0;    // ProcessOutput calls that delivered a buffer
    bool timeLineContinuous = true;  // every output time stamp where the previous block ended
};

// All operations run on the thread that created the session (a player's
// streaming thread serialises its calls the same way). On failure they
// return the HRESULT and name the call that failed in failedCall.
class DmoSession {
public:
    // CoCreateInstance of clsid asking for IMediaObject, then
    // IWMPPluginEnable::SetEnable(TRUE). The control interface is optional.
    [[nodiscard]] HRESULT create(REFCLSID clsid, const char*& failedCall) noexcept;

    [[nodiscard]] IMediaObject* mediaObject() const noexcept { return mediaObject_.get(); }
    // Null when the object has no private control interface.
    [[nodiscard]] IKestrelControl* control() const noexcept { return control_.get(); }

    // GetStreamCount (one in, one out), GetInputType, then identical input and
    // output types for format, each tested before it is set, and the output
    // size information.
    [[nodiscard]] HRESULT negotiate(const PcmFormat& format, const char*& failedCall) noexcept;

    // AllocateStreamingResources and Discontinuity; then blocks of
    // blockFrames frames (the last one shorter) through ProcessInput, each
    // drained with ProcessOutput into output buffers of the same size; then
    // Discontinuity, a last drain, Flush and FreeStreamingResources. output
    // receives every byte delivered.
    [[nodiscard]] HRESULT stream(const std::uint8_t* data, std::size_t bytes, std::size_t blockFrames,
                                 std::vector<std::uint8_t>& output, StreamStatistics& statistics,
                                 const char*& failedCall) noexcept;

private:
    [[nodiscard]] HRESULT drain(IMediaBuffer* buffer, std::vector<std::uint8_t>& output, std::size_t outputLimit,
                                StreamStatistics& statistics, const char*& failedCall) noexcept;

    com::ComPtr<IMediaObject> mediaObject_;
    com::ComPtr<IKestrelControl> control_;
    PcmFormat format_{};
    DWORD outputCapacity_ = 0;
    DWORD sizeHint_ = 0;
    DWORD alignment_ = 0;
    bool expectingTime_ = false;
    REFERENCE_TIME expectedTime_ = 0;
};

// 100-ns units from the start of the stream to frame.
[[nodiscard]] REFERENCE_TIME timeOfFrame(std::uint64_t frame, std::uint32_t sampleRate) noexcept;

}  // namespace qlumen::host
