/*
 * Plays a WAVE file through an audio effect DMO in a DirectShow graph and keeps the PCM that comes
 * out. build() links file source, parser, an optional format re-description, DMO Wrapper, Sample
 * Grabber and Null Renderer, and must succeed before run(). run() streams without a clock while
 * SampleCollector appends each block on the streaming thread, then stops the graph, after which
 * delivery() can be read. Both set failedStep ahead of each stage, so it has meaning only when the
 * returned HRESULT is a failure.
 */
#include "tools/host/AudioGraph.h"

#include <dmodshow.h>
#include <dmoreg.h>
#include <qedit.h>
#include <uuids.h>

#include <mutex>
#include <new>

#include "tools/host/PcmMediaType.h"
#include "tools/host/ExtensibleFormatFilter.h"
#include "com/SingleInterfaceObject.h"
#include "wmp/WmpInterfaces.h"

extern "C" {
#include <dmort.h>
}

// Declared by no mingw-w64 header, defined in libstrmiids.
extern "C" const CLSID CLSID_SampleGrabber;
extern "C" const CLSID CLSID_NullRenderer;

namespace qlumen::host {

using com::ComPtr;

// Collects what the Sample Grabber sees, on the graph's streaming thread.
class SampleCollector final : public com::SingleInterfaceObject<SampleCollector, ISampleGrabberCB, IID_ISampleGrabberCB> {
 public:
  // [streaming thread]
  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) noexcept override {
    if (sample == nullptr) return E_POINTER;
    BYTE* bytes = nullptr;
    const HRESULT hr = sample->GetPointer(&bytes);
    if (FAILED(hr)) return hr;
    const LONG length = sample->GetActualDataLength();
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
    // Guards against concurrent callbacks only; the accessors below take no lock and rely on the
    // graph being stopped.
    std::lock_guard lock(mutex_);
    // An exception must not leave a noexcept COM callback. The flag outlives this call, and run()
    // turns it into its own result.
    try {
      if (length > 0) delivery_.pcm.insert(delivery_.pcm.end(), bytes, bytes + length);
    } catch (...) {
      outOfMemory_ = true;
      return E_OUTOFMEMORY;
    }
    ++delivery_.samples;
    if (length > 0 && static_cast<std::size_t>(length) > delivery_.largestSampleBytes)
      delivery_.largestSampleBytes = static_cast<std::size_t>(length);
    // With a last stop of 1000, a start of 999 to 1001 is continuous, while 998 or 1002 clears the
    // flag for good. Samples without a time add their data but are left out of this check.
    if (timed) {
      // One unit of slack: each block's length is rounded on its own.
      if (haveStop_ && (start > lastStop_ + 1 || start < lastStop_ - 1)) delivery_.timeLineContinuous = false;
      lastStop_ = stop;
      haveStop_ = true;
    }
    return S_OK;
  }
  // [streaming thread] Not asked for (SetCallback selects SampleCB).
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, LONG) noexcept override { return E_NOTIMPL; }

  // [graph thread, graph stopped]
  [[nodiscard]] GraphDelivery& delivery() noexcept { return delivery_; }
  [[nodiscard]] bool outOfMemory() const noexcept { return outOfMemory_; }

 private:
  friend SingleInterfaceObject;
  // Private with the base as friend, so other code can neither delete the collector nor put it on
  // the stack.
  ~SampleCollector() = default;
  std::mutex mutex_;
  GraphDelivery delivery_;
  bool outOfMemory_ = false;
  // False until the first timed sample, which has no earlier stop to be compared with.
  bool haveStop_ = false;
  REFERENCE_TIME lastStop_ = 0;
};

namespace {

// The first pin of the filter in that direction that is not connected yet.
HRESULT findFreePin(IBaseFilter& filter, PIN_DIRECTION direction, ComPtr<IPin>& pin) noexcept {
  ComPtr<IEnumPins> pins;
  HRESULT hr = filter.EnumPins(pins.put());
  if (FAILED(hr)) return hr;
  ComPtr<IPin> candidate;
  while (pins->Next(1, candidate.put(), nullptr) == S_OK) {
    PIN_DIRECTION candidateDirection;
    if (FAILED(candidate->QueryDirection(&candidateDirection)) || candidateDirection != direction) continue;
    ComPtr<IPin> peer;
    // Only this exact code marks a pin as free; a connected pin or one that fails otherwise is
    // passed over. Since connected pins drop out, build() can ask the same filter again as the
    // chain grows.
    if (candidate->ConnectedTo(peer.put()) == VFW_E_NOT_CONNECTED) {
      pin = std::move(candidate);
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT addFilter(IGraphBuilder& graph, REFCLSID filterClass, const wchar_t* name,
                  ComPtr<IBaseFilter>& filter) noexcept {
  HRESULT hr = CoCreateInstance(filterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.putVoid());
  if (FAILED(hr)) return hr;
  // The graph holds its own reference to an added filter, so build() may let its local pointers
  // go. Pins can be connected only once both filters are in the graph.
  return graph.AddFilter(filter.get(), name);
}

// Direct connections only: the graph must not slip converters in between.
HRESULT connect(IGraphBuilder& graph, IBaseFilter& upstream, IBaseFilter& downstream) noexcept {
  ComPtr<IPin> output;
  HRESULT hr = findFreePin(upstream, PINDIR_OUTPUT, output);
  if (FAILED(hr)) return hr;
  ComPtr<IPin> input;
  hr = findFreePin(downstream, PINDIR_INPUT, input);
  if (FAILED(hr)) return hr;
  // The null media type leaves the two pins to agree on a format themselves.
  return graph.ConnectDirect(output.get(), input.get(), nullptr);
}

// The type the filter's free output pin offers first.
HRESULT firstOfferedFormat(IBaseFilter& filter, PcmFormat& format) noexcept {
  ComPtr<IPin> output;
  HRESULT hr = findFreePin(filter, PINDIR_OUTPUT, output);
  if (FAILED(hr)) return hr;
  ComPtr<IEnumMediaTypes> types;
  hr = output->EnumMediaTypes(types.put());
  if (FAILED(hr)) return hr;
  AM_MEDIA_TYPE* type = nullptr;
  if (types->Next(1, &type, nullptr) != S_OK || type == nullptr) return VFW_E_NO_TYPES;
  // Stays false if parsing throws, so an exception ends as VFW_E_INVALIDMEDIATYPE and the type is
  // still freed below.
  bool parsed = false;
  try {
    std::string ignored;
    parsed = pcmFormatOfMediaType(*type, format, ignored);
  } catch (...) {
  }
  // Frees both the format block and the structure. The cast works because the DMO and DirectShow
  // media types have the same layout.
  MoDeleteMediaType(reinterpret_cast<DMO_MEDIA_TYPE*>(type));
  return parsed ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

}  // namespace

AudioGraph::AudioGraph() noexcept = default;

AudioGraph::~AudioGraph() {
  if (running_) {
    ComPtr<IMediaControl> control;
    if (SUCCEEDED(graph_.queryTo(control))) (void)control->Stop();
  }
}

HRESULT AudioGraph::build(const std::wstring& path, REFCLSID dmoClass, const char*& failedStep) noexcept {
  failedStep = "creating the filter graph";
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph_.putVoid());
  if (FAILED(hr)) return hr;
  IGraphBuilder& graph = *graph_.get();

  ComPtr<IBaseFilter> source;
  failedStep = "adding the File Source (Async)";
  hr = addFilter(graph, CLSID_AsyncReader, L"File Source", source);
  if (FAILED(hr)) return hr;
  ComPtr<IFileSourceFilter> file;
  hr = source.queryTo(file);
  if (FAILED(hr)) return hr;
  failedStep = "opening the input file";
  hr = file->Load(path.c_str(), nullptr);
  if (FAILED(hr)) return hr;

  ComPtr<IBaseFilter> parser;
  failedStep = "adding the WAVE parser";
  hr = addFilter(graph, CLSID_WAVEParser, L"WAVE Parser", parser);
  if (FAILED(hr)) return hr;
  failedStep = "connecting the WAVE parser";
  // The parser has to be connected first: it learns the format from the file and has no output to
  // offer before that.
  hr = connect(graph, *source.get(), *parser.get());
  if (FAILED(hr)) return hr;
  failedStep = "reading the parser's output format";
  hr = firstOfferedFormat(*parser.get(), parsedFormat_);
  if (FAILED(hr)) return hr;

  failedStep = "adding the DMO Wrapper";
  hr = addFilter(graph, CLSID_DMOWrapperFilter, L"DMO Wrapper", wrapper_);
  if (FAILED(hr)) return hr;
  ComPtr<IDMOWrapperFilter> wrapperSetup;
  hr = wrapper_.queryTo(wrapperSetup);
  if (FAILED(hr)) return hr;
  failedStep = "loading the plug-in into the DMO Wrapper";
  // Must come before any connection to the wrapper, whose pins follow from the streams of the DMO
  // loaded here.
  hr = wrapperSetup->Init(dmoClass, DMOCATEGORY_AUDIO_EFFECT);
  if (FAILED(hr)) return hr;

  // Borrowed, not owned. formatFilter is declared outside the branch so that it still holds the
  // filter when the wrapper is connected.
  IBaseFilter* beforeWrapper = parser.get();
  ComPtr<IBaseFilter> formatFilter;
  // A format that is already extensible goes straight to the wrapper. Otherwise
  // needsExtensibleDescription() decides whether the extra filter sits between parser and wrapper.
  redescribed_ = !parsedFormat_.extensible && needsExtensibleDescription(parsedFormat_);
  if (redescribed_) {
    failedStep = "adding the extensible re-description";
    hr = createExtensibleFormatFilter(formatFilter.put());
    if (FAILED(hr)) return hr;
    hr = graph.AddFilter(formatFilter.get(), L"PCM Re-description");
    if (FAILED(hr)) return hr;
    hr = connect(graph, *parser.get(), *formatFilter.get());
    if (FAILED(hr)) return hr;
    beforeWrapper = formatFilter.get();
  }
  failedStep = "connecting the plug-in (media type negotiation)";
  hr = connect(graph, *beforeWrapper, *wrapper_.get());
  if (FAILED(hr)) return hr;

  ComPtr<IBaseFilter> grabberFilter;
  failedStep = "adding the Sample Grabber";
  hr = addFilter(graph, CLSID_SampleGrabber, L"Sample Grabber", grabberFilter);
  if (FAILED(hr)) return hr;
  ComPtr<ISampleGrabber> grabber;
  hr = grabberFilter.queryTo(grabber);
  if (FAILED(hr)) return hr;
  // The nothrow form reports failure as null, since an exception would end the program in this
  // noexcept method.
  collector_.attach(new (std::nothrow) SampleCollector());
  if (!collector_) return E_OUTOFMEMORY;
  // Only the major type is set; the empty fields match anything, so the grabber takes whatever
  // audio format the plug-in settles on. It has to be set before the grabber is connected.
  AM_MEDIA_TYPE audio{};
  audio.majortype = MEDIATYPE_Audio;
  hr = grabber->SetMediaType(&audio);
  // The grabber keeps no copy of its own, as the callback collects the data, and it does not stop
  // after the first sample.
  if (SUCCEEDED(hr)) hr = grabber->SetBufferSamples(FALSE);
  if (SUCCEEDED(hr)) hr = grabber->SetOneShot(FALSE);
  if (SUCCEEDED(hr)) hr = grabber->SetCallback(collector_.get(), 0);
  if (FAILED(hr)) return hr;
  failedStep = "connecting the Sample Grabber";
  hr = connect(graph, *wrapper_.get(), *grabberFilter.get());
  if (FAILED(hr)) return hr;

  ComPtr<IBaseFilter> renderer;
  failedStep = "adding the Null Renderer";
  // Discards the samples, but as the graph's renderer it reports the end of the stream, which
  // run() waits for as EC_COMPLETE.
  hr = addFilter(graph, CLSID_NullRenderer, L"Null Renderer", renderer);
  if (FAILED(hr)) return hr;
  failedStep = "connecting the Null Renderer";
  hr = connect(graph, *grabberFilter.get(), *renderer.get());
  if (FAILED(hr)) return hr;

  failedStep = "reading the delivered format";
  OwnedMediaType delivered;
  // This type exists only once the grabber is connected. It is stored beside the PCM, so
  // delivery() has the format even before run().
  hr = grabber->GetConnectedMediaType(delivered.putAmMediaType());
  if (FAILED(hr)) return hr;
  try {
    std::string ignored;
    if (!pcmFormatOfMediaType(delivered.asAmMediaType(), collector_->delivery().format, ignored))
      return VFW_E_INVALIDMEDIATYPE;
  } catch (...) {
    return E_OUTOFMEMORY;
  }

  // Optional: a wrapper without this interface leaves control_ empty and build() still succeeds.
  if (FAILED(wrapper_.queryTo(control_))) control_.reset();
  return S_OK;
}

HRESULT AudioGraph::run(DWORD timeoutMs, const char*& failedStep) noexcept {
  failedStep = "preparing to run";
  if (!graph_ || !collector_) return E_UNEXPECTED;
  ComPtr<IMediaFilter> timing;
  HRESULT hr = graph_.queryTo(timing);
  if (FAILED(hr)) return hr;
  failedStep = "removing the reference clock";
  hr = timing->SetSyncSource(nullptr);  // unpaced: as fast as the filters go
  if (FAILED(hr)) return hr;
  ComPtr<IMediaEventEx> events;
  ComPtr<IMediaControl> control;
  // control.h declares no __uuidof for IMediaEventEx.
  hr = graph_->QueryInterface(IID_IMediaEventEx, events.putVoid());
  if (SUCCEEDED(hr)) hr = graph_.queryTo(control);
  if (FAILED(hr)) return hr;
  OAEVENT eventHandle = 0;
  // The handle belongs to the graph and must not be closed here.
  hr = events->GetEventHandle(&eventHandle);
  if (FAILED(hr)) return hr;

  failedStep = "running the graph";
  hr = control->Run();
  if (FAILED(hr)) return hr;
  running_ = true;

  failedStep = "waiting for the end of the stream";
  // Stands unless an event replaces it, so leaving the loop at the deadline or on a failed wait
  // reports a timeout.
  HRESULT outcome = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
  // Fixed once, so messages and other events cannot stretch the wait: with 5000 ms from tick
  // 10000, a wake at 12000 leaves at most 3000.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  const HANDLE handles[] = {reinterpret_cast<HANDLE>(eventHandle)};
  bool finished = false;
  while (!finished) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    // This thread is a single-threaded apartment: keep its messages flowing.
    const DWORD woke = MsgWaitForMultipleObjects(1, handles, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    // With one handle, this value means window messages. The queue is emptied in full because the
    // next wait may not wake for messages it has already reported.
    if (woke == WAIT_OBJECT_0 + 1) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      continue;
    }
    if (woke != WAIT_OBJECT_0) break;
    long code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    // One signal can stand for several queued events, so they are read until none is left or one
    // ends the run. Other codes are ignored, but their parameters are freed too.
    while (!finished && events->GetEvent(&code, &first, &second, 0) == S_OK) {
      if (code == EC_COMPLETE) {
        outcome = S_OK;
        finished = true;
      } else if (code == EC_ERRORABORT || code == EC_ERRORABORTEX) {
        // For both abort codes the first parameter carries the HRESULT that stopped the stream.
        outcome = static_cast<HRESULT>(first);
        finished = true;
      } else if (code == EC_USERABORT) {
        outcome = E_ABORT;
        finished = true;
      }
      (void)events->FreeEventParams(code, first, second);
    }
  }

  failedStep = "stopping the graph";
  // Runs after a timeout or an error as well. Once the graph has stopped no more samples arrive,
  // which makes the unlocked reads of the collector valid.
  hr = control->Stop();
  running_ = false;
  // A failed stream outranks the result of Stop(), so failedStep is set back to the wait.
  if (FAILED(outcome)) {
    failedStep = "waiting for the end of the stream";
    return outcome;
  }
  if (FAILED(hr)) return hr;
  failedStep = "collecting the samples";
  return collector_->outOfMemory() ? E_OUTOFMEMORY : S_OK;
}

const GraphDelivery& AudioGraph::delivery() const noexcept {
  static const GraphDelivery kNothing{};
  // Before build() has made a collector, callers get a static empty delivery; otherwise the
  // reference is into the collector and lasts only as long as that does.
  return collector_ ? collector_->delivery() : kNothing;
}

}  // namespace qlumen::host
