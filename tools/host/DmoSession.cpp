/*
 * Hosts one in-process media object and pushes a block of PCM through it, checking the time line
 * on the way. The calls build on each other: create obtains and enables the object, negotiate
 * fixes the format and buffer sizes, and stream needs both to have succeeded. stream stamps each
 * input block with a time from timeOfFrame, and drain appends what comes back to the caller's
 * vector. expectedTime_ carries the end of the last stamped block from one drain to the next.
 * failedCall is set before a step runs, so an early return already names that step.
 */
#include "tools/host/DmoSession.h"

#include <mediaerr.h>

#include <algorithm>
#include <cstring>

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

// Rounds down to a whole unit. At 44100 Hz frame 66150 is 1 second and 22050 frames over, giving
// 10,000,000 + 5,000,000 = 15,000,000; frame 1 gives 226. A rate of 0 gives 0 instead of a
// division by zero.
REFERENCE_TIME timeOfFrame(std::uint64_t frame, std::uint32_t sampleRate) noexcept {
  if (sampleRate == 0) return 0;
  // Seconds and remainder apart, so long streams do not overflow.
  const std::uint64_t seconds = frame / sampleRate;
  const std::uint64_t rest = frame % sampleRate;
  return static_cast<REFERENCE_TIME>(seconds * kUnitsPerSecond + rest * kUnitsPerSecond / sampleRate);
}

HRESULT DmoSession::create(REFCLSID clsid, const char*& failedCall) noexcept {
  failedCall = "CoCreateInstance";
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject, mediaObject_.putVoid());
  if (FAILED(hr)) return hr;
  com::ComPtr<IWMPPluginEnable> enable;
  failedCall = "QueryInterface(IWMPPluginEnable)";
  hr = mediaObject_.queryTo(enable);
  if (FAILED(hr)) return hr;
  failedCall = "IWMPPluginEnable::SetEnable";
  hr = enable->SetEnable(TRUE);
  if (FAILED(hr)) return hr;
  // A missing control interface is not an error: control_ is emptied and the session goes on
  // without it.
  if (FAILED(mediaObject_.queryTo(control_))) control_.reset();
  return S_OK;
}

HRESULT DmoSession::negotiate(const PcmFormat& format, const char*& failedCall) noexcept {
  if (!mediaObject_) return E_UNEXPECTED;
  IMediaObject& dmo = *mediaObject_.get();
  DWORD inputs = 0;
  DWORD outputs = 0;
  failedCall = "GetStreamCount";
  HRESULT hr = dmo.GetStreamCount(&inputs, &outputs);
  if (FAILED(hr)) return hr;
  if (inputs != 1 || outputs != 1) return E_UNEXPECTED;

  // Players look at what is offered first; the answer does not bind them.
  OwnedMediaType offered;
  failedCall = "GetInputType";
  hr = dmo.GetInputType(0, 0, offered.put());
  if (FAILED(hr)) return hr;

  OwnedMediaType type;
  failedCall = "building the media type";
  hr = makePcmMediaType(format, type);
  if (FAILED(hr)) return hr;

  failedCall = "SetInputType (test)";
  hr = dmo.SetInputType(0, &type.get(), DMO_SET_TYPEF_TEST_ONLY);
  // S_FALSE is how a test-only call says no, and FAILED would let it through as success, so it is
  // turned into a real error code.
  if (hr != S_OK) return hr == S_FALSE ? static_cast<HRESULT>(DMO_E_TYPE_NOT_ACCEPTED) : hr;
  failedCall = "SetInputType";
  hr = dmo.SetInputType(0, &type.get(), 0);
  if (FAILED(hr)) return hr;
  failedCall = "SetOutputType (test)";
  hr = dmo.SetOutputType(0, &type.get(), DMO_SET_TYPEF_TEST_ONLY);
  if (hr != S_OK) return hr == S_FALSE ? static_cast<HRESULT>(DMO_E_TYPE_NOT_ACCEPTED) : hr;
  failedCall = "SetOutputType";
  hr = dmo.SetOutputType(0, &type.get(), 0);
  if (FAILED(hr)) return hr;

  DWORD size = 0;
  DWORD alignment = 0;
  failedCall = "GetOutputSizeInfo";
  hr = dmo.GetOutputSizeInfo(0, &size, &alignment);
  if (FAILED(hr)) return hr;
  // Stored only once the object has agreed to both types and given its sizes, so a failed
  // negotiation leaves the earlier values in place.
  format_ = format;
  outputCapacity_ = size;
  sizeHint_ = size;
  alignment_ = alignment;
  return S_OK;
}

// Empties the object into output, one ProcessOutput call per round, until it has nothing more or
// stops flagging its data as incomplete. The one buffer is reused, so its bytes are copied out
// before the next round.
HRESULT DmoSession::drain(IMediaBuffer* buffer, std::vector<std::uint8_t>& output, std::size_t outputLimit,
                          StreamStatistics& statistics, const char*& failedCall) noexcept {
  IMediaObject& dmo = *mediaObject_.get();
  int emptyIncompleteBlocks = 0;
  for (;;) {
    failedCall = "IMediaBuffer::SetLength";
    HRESULT hr = buffer->SetLength(0);
    if (FAILED(hr)) return hr;
    DMO_OUTPUT_DATA_BUFFER entry{};
    entry.pBuffer = buffer;
    DWORD status = 0;
    failedCall = "ProcessOutput";
    hr = dmo.ProcessOutput(0, 1, &entry, &status);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return S_OK;  // nothing held: the input is used up

    BYTE* bytes = nullptr;
    DWORD length = 0;
    failedCall = "IMediaBuffer::GetBufferAndLength";
    hr = buffer->GetBufferAndLength(&bytes, &length);
    if (FAILED(hr)) return hr;
    failedCall = "ProcessOutput (more output than input)";
    // This check keeps output.size() at or below outputLimit, so the subtraction cannot wrap. With
    // a limit of 1000 and 900 bytes collected, a block of 101 is refused.
    if (length > outputLimit - output.size()) return E_UNEXPECTED;
    output.insert(output.end(), bytes, bytes + length);  // within the reserved capacity
    ++statistics.outputBlocks;

    // A block without a time stamp is not checked and does not move expectedTime_.
    if (entry.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIME) {
      if (expectingTime_ &&
          (entry.rtTimestamp > expectedTime_ + kTimeSlack || entry.rtTimestamp < expectedTime_ - kTimeSlack))
        statistics.timeLineContinuous = false;
      // Without a length from the plug-in, the byte count supplies it: 441 frames at 44100 Hz last
      // 100,000 units, so after a block stamped 0 the next stamp may be 99,999 to 100,001.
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
    // Two empty incomplete blocks in a row are tolerated and the third ends the drain; a block
    // with data starts the count again.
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
  // Guards the cast to DWORD below: with 4-byte frames a block holds at most 1,073,741,823 of
  // them.
  if (blockFrames > MAXDWORD / align) return E_INVALIDARG;
  const DWORD blockBytes = static_cast<DWORD>(blockFrames * align);
  statistics = StreamStatistics{};
  statistics.outputSizeHint = sizeHint_;
  statistics.outputAlignment = alignment_;
  // The time line is expected to begin at 0, so the first stamped output block is checked as well.
  expectingTime_ = true;
  expectedTime_ = 0;

  // The plug-in returns as many bytes as it is given; reserving them keeps
  // the loop free of allocation.
  failedCall = "reserving the output";
  output.clear();
  try {
    output.reserve(bytes);
  } catch (...) {
    return E_OUTOFMEMORY;
  }

  com::ComPtr<MediaBuffer> outputBuffer;
  failedCall = "creating the output buffer";
  // The larger of the two sizes, so there is room even when the object asks for more than one
  // input block.
  HRESULT hr = MediaBuffer::create(std::max<DWORD>(blockBytes, outputCapacity_), outputBuffer.put());
  if (FAILED(hr)) return hr;

  failedCall = "AllocateStreamingResources";
  hr = dmo.AllocateStreamingResources();
  if (FAILED(hr)) return hr;
  failedCall = "Discontinuity";
  hr = dmo.Discontinuity(0);
  if (FAILED(hr)) return hr;

  std::uint64_t frame = 0;
  for (std::size_t offset = 0; offset < bytes; offset += blockBytes) {
    const DWORD length = static_cast<DWORD>(std::min<std::size_t>(blockBytes, bytes - offset));
    com::ComPtr<MediaBuffer> inputBuffer;
    failedCall = "creating an input buffer";
    hr = MediaBuffer::create(length, inputBuffer.put());
    if (FAILED(hr)) return hr;
    std::memcpy(inputBuffer->data(), data + offset, length);
    failedCall = "IMediaBuffer::SetLength";
    hr = inputBuffer->SetLength(length);
    if (FAILED(hr)) return hr;

    const std::uint64_t frames = length / align;
    // Both ends come from the absolute frame position, so rounding does not add up over blocks.
    // One-frame blocks at 44100 Hz start at 0, 226 and 453, with lengths 226 and 227.
    const REFERENCE_TIME start = timeOfFrame(frame, format_.sampleRate);
    const REFERENCE_TIME end = timeOfFrame(frame + frames, format_.sampleRate);
    frame += frames;

    DWORD inputStatus = 0;
    failedCall = "GetInputStatus";
    hr = dmo.GetInputStatus(0, &inputStatus);
    if (FAILED(hr)) return hr;
    if (!(inputStatus & DMO_INPUT_STATUSF_ACCEPT_DATA)) {
      hr = drain(outputBuffer.get(), output, bytes, statistics, failedCall);
      if (FAILED(hr)) return hr;
    }
    failedCall = "ProcessInput";
    hr = dmo.ProcessInput(
        0, inputBuffer.get(),
        DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIME | DMO_INPUT_DATA_BUFFERF_TIMELENGTH, start,
        end - start);
    if (FAILED(hr)) return hr;
    ++statistics.inputBuffers;
    if (hr == S_FALSE) continue;  // the plug-in has nothing to deliver for it
    hr = drain(outputBuffer.get(), output, bytes, statistics, failedCall);
    if (FAILED(hr)) return hr;
  }

  failedCall = "Discontinuity";
  // Marks the end of the input, so the last drain can collect what the object held back.
  hr = dmo.Discontinuity(0);
  if (FAILED(hr)) return hr;
  hr = drain(outputBuffer.get(), output, bytes, statistics, failedCall);
  if (FAILED(hr)) return hr;
  failedCall = "Flush";
  hr = dmo.Flush();
  if (FAILED(hr)) return hr;
  failedCall = "FreeStreamingResources";
  return dmo.FreeStreamingResources();
}

}  // namespace qlumen::host
