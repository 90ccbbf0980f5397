/*
 * Loads an audio DirectX Media Object, agrees one PCM type for both its sides and pumps a whole
 * buffer of samples through it. The calls build on each other: create obtains the object,
 * negotiate stores the format and the output size, and stream relies on both. For each input block
 * stream calls ProcessInput and then drain, which appends what the object delivers and compares
 * its time stamps with the running expectation kept in the session. Before each COM call
 * failedCall is set to its name, so an early return leaves the name of the step that failed.
 */
#include "tools/host/DmoSession.h"

#include <mediaerr.h>

#include <algorithm>
#include <cstring>

#include "com/Result.h"
#include "tools/host/MediaBuffer.h"
#include "tools/host/PcmMediaType.h"
#include "wmp/WmpInterfaces.h"

extern "C" {
#include <dmort.h>
}

namespace qlumen::host {
namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;

// Output time stamps are rounded by the plug-in per block; one unit of
// slack keeps that from counting as a gap.
constexpr REFERENCE_TIME kTimeSlack = 1;

}  // namespace

REFERENCE_TIME timeOfFrame(std::uint64_t frame, std::uint32_t sampleRate) noexcept {
    // Without a rate there is no time line, and the division below would fault.
    if (sampleRate == 0) return 0;
    // Seconds and remainder apart, so long streams do not overflow.
    const std::uint64_t seconds = frame / sampleRate;
    const std::uint64_t rest = frame % sampleRate;
    // The remainder stays below the 32-bit rate, so its product with ten million fits in 64 bits.
    // Fractions are cut off: frame 44101 at 44100 Hz is 1 second and 1 frame, 10,000,000 + 226 =
    // 10,000,226.
    return static_cast<REFERENCE_TIME>(seconds * kUnitsPerSecond + rest * kUnitsPerSecond / sampleRate);
}

HRESULT DmoSession::create(REFCLSID clsid, const char*& failedCall) noexcept {
    failedCall = "CoCreateInstance";
    QL_RETURN_IF_FAILED(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject, mediaObject_.putVoid()));
    com::ComPtr<IWMPPluginEnable> enable;
    failedCall = "QueryInterface(IWMPPluginEnable)";
    QL_RETURN_IF_FAILED(mediaObject_.queryTo(enable));
    failedCall = "IWMPPluginEnable::SetEnable";
    QL_RETURN_IF_FAILED(enable->SetEnable(TRUE));
    // A missing control interface is no failure; the pointer is left null and create still
    // succeeds.
    if (FAILED(mediaObject_.queryTo(control_))) control_.reset();
    return S_OK;
}

HRESULT DmoSession::negotiate(const PcmFormat& format, const char*& failedCall) noexcept {
    if (!mediaObject_) return E_UNEXPECTED;
    IMediaObject& dmo = *mediaObject_.get();
    DWORD inputs = 0;
    DWORD outputs = 0;
    failedCall = "GetStreamCount";
    QL_RETURN_IF_FAILED(dmo.GetStreamCount(&inputs, &outputs));
    if (inputs != 1 || outputs != 1) return E_UNEXPECTED;

    // Players look at what is offered first; the answer does not bind them.
    OwnedMediaType offered;
    failedCall = "GetInputType";
    QL_RETURN_IF_FAILED(dmo.GetInputType(0, 0, offered.put()));

    OwnedMediaType type;
    failedCall = "building the media type";
    QL_RETURN_IF_FAILED(makePcmMediaType(format, type));

    failedCall = "SetInputType (test)";
    HRESULT hr = dmo.SetInputType(0, &type.get(), DMO_SET_TYPEF_TEST_ONLY);
    // S_FALSE is a success code that means "type refused", so the failure macro would let it pass;
    // it becomes a real error here.
    if (hr != S_OK) return hr == S_FALSE ? static_cast<HRESULT>(DMO_E_TYPE_NOT_ACCEPTED) : hr;
    failedCall = "SetInputType";
    QL_RETURN_IF_FAILED(dmo.SetInputType(0, &type.get(), 0));
    failedCall = "SetOutputType (test)";
    // The output is tested only after the input is set, because a DMO may make its output types
    // depend on the input type.
    hr = dmo.SetOutputType(0, &type.get(), DMO_SET_TYPEF_TEST_ONLY);
    if (hr != S_OK) return hr == S_FALSE ? static_cast<HRESULT>(DMO_E_TYPE_NOT_ACCEPTED) : hr;
    failedCall = "SetOutputType";
    QL_RETURN_IF_FAILED(dmo.SetOutputType(0, &type.get(), 0));

    DWORD size = 0;
    DWORD alignment = 0;
    failedCall = "GetOutputSizeInfo";
    QL_RETURN_IF_FAILED(dmo.GetOutputSizeInfo(0, &size, &alignment));
    // Stored only after every call has succeeded, so a failed negotiation leaves the earlier
    // values in place.
    format_ = format;
    outputCapacity_ = size;
    sizeHint_ = size;
    alignment_ = alignment;
    return S_OK;
}

HRESULT DmoSession::drain(IMediaBuffer* buffer, std::vector<std::uint8_t>& output, std::size_t outputLimit,
                          StreamStatistics& statistics, const char*& failedCall) noexcept {
    IMediaObject& dmo = *mediaObject_.get();
    int emptyIncompleteBlocks = 0;
    for (;;) {
        failedCall = "IMediaBuffer::SetLength";
        // One buffer serves all rounds; without the reset the bytes of the previous block would
        // still count as its content.
        QL_RETURN_IF_FAILED(buffer->SetLength(0));
        DMO_OUTPUT_DATA_BUFFER entry{};
        entry.pBuffer = buffer;
        DWORD status = 0;
        failedCall = "ProcessOutput";
        const HRESULT hr = dmo.ProcessOutput(0, 1, &entry, &status);
        QL_RETURN_IF_FAILED(hr);
        if (hr == S_FALSE) return S_OK;  // nothing held: the input is used up

        BYTE* bytes = nullptr;
        DWORD length = 0;
        failedCall = "IMediaBuffer::GetBufferAndLength";
        QL_RETURN_IF_FAILED(buffer->GetBufferAndLength(&bytes, &length));
        failedCall = "ProcessOutput (more output than input)";
        // Cannot wrap: output starts empty and grows only past this check, so its size never
        // exceeds the limit. With a limit of 4096 and 4000 bytes held, a block of 100 is refused.
        // It also keeps the insert from reallocating, which could throw out of a noexcept method.
        if (length > outputLimit - output.size()) return E_UNEXPECTED;
        output.insert(output.end(), bytes, bytes + length);  // within the reserved capacity
        ++statistics.outputBlocks;

        if (entry.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIME) {
            // One gap or overlap beyond the slack clears the flag for the rest of the stream;
            // nothing here sets it again.
            if (expectingTime_ &&
                (entry.rtTimestamp > expectedTime_ + kTimeSlack || entry.rtTimestamp < expectedTime_ - kTimeSlack))
                statistics.timeLineContinuous = false;
            // Without a stated length the byte count supplies it: 1920 bytes at 4 bytes a frame
            // and 48000 Hz are 480 frames, or 100,000 units.
            const REFERENCE_TIME blockLength = (entry.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH)
                                                   ? entry.rtTimelength
                                                   : timeOfFrame(length / format_.blockAlign(), format_.sampleRate);
            expectedTime_ = entry.rtTimestamp + blockLength;
            expectingTime_ = true;
        }
        if (!(entry.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) return S_OK;
        // A plug-in that keeps saying "more" without delivering would spin the
        // host forever.
        failedCall = "ProcessOutput (no progress)";
        // Two empty rounds in a row are tolerated and the third ends the drain; a round with data
        // starts the count anew.
        if (length == 0 && ++emptyIncompleteBlocks > 2) return E_UNEXPECTED;
        if (length != 0) emptyIncompleteBlocks = 0;
    }
}

HRESULT DmoSession::stream(const std::uint8_t* data, std::size_t bytes, std::size_t blockFrames,
                           std::vector<std::uint8_t>& output, StreamStatistics& statistics,
                           const char*& failedCall) noexcept {
    if (!mediaObject_ || format_.blockAlign() == 0 || blockFrames == 0) return E_UNEXPECTED;
    IMediaObject& dmo = *mediaObject_.get();
    const std::size_t align = format_.blockAlign();
    failedCall = "choosing the block size";
    // Keeps the product below within a DWORD: with 4-byte frames up to 1,073,741,823 frames pass.
    if (blockFrames > MAXDWORD / align) return E_INVALIDARG;
    const DWORD blockBytes = static_cast<DWORD>(blockFrames * align);
    statistics = StreamStatistics{};
    statistics.outputSizeHint = sizeHint_;
    statistics.outputAlignment = alignment_;
    // The first input block is stamped 0, so the first stamped output is expected there too.
    expectingTime_ = true;
    expectedTime_ = 0;

    // The plug-in returns as many bytes as it is given; reserving them keeps
    // the loop free of allocation.
    failedCall = "reserving the output";
    output.clear();
    // The method is noexcept, so an allocation failure must become an HRESULT here or it would end
    // the process.
    try {
        output.reserve(bytes);
    } catch (...) {
        return E_OUTOFMEMORY;
    }

    com::ComPtr<MediaBuffer> outputBuffer;
    failedCall = "creating the output buffer";
    QL_RETURN_IF_FAILED(MediaBuffer::create(std::max<DWORD>(blockBytes, outputCapacity_), outputBuffer.put()));

    failedCall = "AllocateStreamingResources";
    QL_RETURN_IF_FAILED(dmo.AllocateStreamingResources());
    failedCall = "Discontinuity";
    QL_RETURN_IF_FAILED(dmo.Discontinuity(0));

    std::uint64_t frame = 0;
    for (std::size_t offset = 0; offset < bytes; offset += blockBytes) {
        const DWORD length = static_cast<DWORD>(std::min<std::size_t>(blockBytes, bytes - offset));
        // A fresh buffer for each block, since a DMO may keep a reference to its input after
        // ProcessInput returns.
        com::ComPtr<MediaBuffer> inputBuffer;
        failedCall = "creating an input buffer";
        QL_RETURN_IF_FAILED(MediaBuffer::create(length, inputBuffer.put()));
        std::memcpy(inputBuffer->data(), data + offset, length);
        failedCall = "IMediaBuffer::SetLength";
        QL_RETURN_IF_FAILED(inputBuffer->SetLength(length));

        const std::uint64_t frames = length / align;
        const REFERENCE_TIME start = timeOfFrame(frame, format_.sampleRate);
        // Both ends come from the running frame total, so rounding does not add up and each end
        // equals the next start. Blocks of 100 frames at 44100 Hz end at 22675 and 45351, giving
        // lengths of 22675 and 22676.
        const REFERENCE_TIME end = timeOfFrame(frame + frames, format_.sampleRate);
        frame += frames;

        DWORD inputStatus = 0;
        failedCall = "GetInputStatus";
        QL_RETURN_IF_FAILED(dmo.GetInputStatus(0, &inputStatus));
        // An object that is still holding data refuses ProcessInput, so its output is taken first
        // to make room.
        if (!(inputStatus & DMO_INPUT_STATUSF_ACCEPT_DATA)) {
            QL_RETURN_IF_FAILED(drain(outputBuffer.get(), output, bytes, statistics, failedCall));
        }
        failedCall = "ProcessInput";
        const HRESULT hr = dmo.ProcessInput(
            0, inputBuffer.get(),
            DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIME | DMO_INPUT_DATA_BUFFERF_TIMELENGTH, start,
            end - start);
        QL_RETURN_IF_FAILED(hr);
        ++statistics.inputBuffers;
        if (hr == S_FALSE) continue;  // the plug-in has nothing to deliver for it
        QL_RETURN_IF_FAILED(drain(outputBuffer.get(), output, bytes, statistics, failedCall));
    }

    failedCall = "Discontinuity";
    // Announces the end of the input, so that the drain after it can collect what the object still
    // holds. Flush has to come later because it discards held data.
    QL_RETURN_IF_FAILED(dmo.Discontinuity(0));
    QL_RETURN_IF_FAILED(drain(outputBuffer.get(), output, bytes, statistics, failedCall));
    failedCall = "Flush";
    QL_RETURN_IF_FAILED(dmo.Flush());
    failedCall = "FreeStreamingResources";
    return dmo.FreeStreamingResources();
}

}  // namespace qlumen::host
