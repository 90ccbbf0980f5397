/*
 * Builds a DirectShow graph that sends a WAV file through a DMO, runs it to the end and gathers
 * the PCM that comes out. build walks a table of named steps that share one struct of parts and
 * stops at the first failure, leaving that step's name for the caller. run removes the clock,
 * starts the graph and waits on its event queue while pumping window messages. Meanwhile the
 * streaming thread fills the collector through the Sample Grabber's callback, and delivery hands
 * out the result once the graph has stopped. build has to succeed before run, which needs the
 * graph and the collector it makes.
 */
#include "tools/host/AudioGraph.h"

#include <dmodshow.h>
#include <dmoreg.h>
#include <qedit.h>
#include <uuids.h>

#include <mutex>
#include <new>

#include "com/Result.h"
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
class SampleCollector final
    : public com::SingleInterfaceObject<SampleCollector, ISampleGrabberCB, IID_ISampleGrabberCB> {
public:
    // [streaming thread]
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) noexcept override {
        if (sample == nullptr) return E_POINTER;
        BYTE* bytes = nullptr;
        QL_RETURN_IF_FAILED(sample->GetPointer(&bytes));
        // The count of valid bytes, which can be smaller than the size of the sample's buffer.
        const LONG length = sample->GetActualDataLength();
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        // A sample without time stamps still adds its bytes but takes no part in the continuity
        // check.
        const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
        std::lock_guard lock(mutex_);
        // The method is noexcept, so an exception from the growing vector would end the process if
        // it got out. The flag keeps the failure for run to report.
        try {
            if (length > 0) delivery_.pcm.insert(delivery_.pcm.end(), bytes, bytes + length);
        } catch (...) {
            outOfMemory_ = true;
            return E_OUTOFMEMORY;
        }
        // Empty samples count here as well, although they add no bytes.
        ++delivery_.samples;
        if (length > 0 && static_cast<std::size_t>(length) > delivery_.largestSampleBytes)
            delivery_.largestSampleBytes = static_cast<std::size_t>(length);
        // Times are in units of 100 ns. After a stop at 1000000, starts from 999999 to 1000001
        // pass and 1000002 clears the flag, which stays cleared for the rest of the run. The first
        // timed sample has nothing to be compared with.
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
    // Private, so outside code can neither delete the collector nor place it on the stack; the
    // befriended base still can destroy it.
    ~SampleCollector() = default;
    std::mutex mutex_;
    GraphDelivery delivery_;
    bool outOfMemory_ = false;
    bool haveStop_ = false;
    REFERENCE_TIME lastStop_ = 0;
};

namespace {

// The first pin of the filter in that direction that is not connected yet.
HRESULT findFreePin(IBaseFilter& filter, PIN_DIRECTION direction, ComPtr<IPin>& pin) noexcept {
    ComPtr<IEnumPins> pins;
    QL_RETURN_IF_FAILED(filter.EnumPins(pins.put()));
    ComPtr<IPin> candidate;
    while (pins->Next(1, candidate.put(), nullptr) == S_OK) {
        PIN_DIRECTION candidateDirection;
        // A pin that cannot tell its direction is passed over rather than failing the search.
        if (FAILED(candidate->QueryDirection(&candidateDirection)) || candidateDirection != direction) continue;
        ComPtr<IPin> peer;
        // Success means the pin is taken, and the peer it returned is released at the end of the
        // iteration. Any other error also rules the pin out.
        if (candidate->ConnectedTo(peer.put()) == VFW_E_NOT_CONNECTED) {
            pin = std::move(candidate);
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT addFilter(IGraphBuilder& graph, REFCLSID filterClass, const wchar_t* name,
                  ComPtr<IBaseFilter>& filter) noexcept {
    QL_RETURN_IF_FAILED(
        CoCreateInstance(filterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.putVoid()));
    return graph.AddFilter(filter.get(), name);
}

// Direct connections only: the graph must not slip converters in between.
HRESULT connect(IGraphBuilder& graph, IBaseFilter& upstream, IBaseFilter& downstream) noexcept {
    ComPtr<IPin> output;
    QL_RETURN_IF_FAILED(findFreePin(upstream, PINDIR_OUTPUT, output));
    ComPtr<IPin> input;
    QL_RETURN_IF_FAILED(findFreePin(downstream, PINDIR_INPUT, input));
    // ConnectDirect adds no filters of its own, and the null type leaves the two pins to agree on
    // a format themselves.
    return graph.ConnectDirect(output.get(), input.get(), nullptr);
}

// The type the filter's free output pin offers first.
HRESULT firstOfferedFormat(IBaseFilter& filter, PcmFormat& format) noexcept {
    ComPtr<IPin> output;
    QL_RETURN_IF_FAILED(findFreePin(filter, PINDIR_OUTPUT, output));
    ComPtr<IEnumMediaTypes> types;
    QL_RETURN_IF_FAILED(output->EnumMediaTypes(types.put()));
    AM_MEDIA_TYPE* type = nullptr;
    // Next returns S_FALSE when the pin offers no type, so success alone would not be enough here.
    if (types->Next(1, &type, nullptr) != S_OK || type == nullptr) return VFW_E_NO_TYPES;
    bool parsed = false;
    // Parsing may throw while it builds its text. Catching that here leaves parsed false and still
    // reaches the release of the media type below.
    try {
        std::string ignored;
        parsed = pcmFormatOfMediaType(*type, format, ignored);
    } catch (...) {
    }
    // DMO_MEDIA_TYPE has the same layout as AM_MEDIA_TYPE, so the DMO runtime can free both the
    // format block and the structure.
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
    QL_RETURN_IF_FAILED(
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph_.putVoid()));

    // What the steps below make and hand on to the steps after them.
    struct Parts {
        Parts(AudioGraph& builder, IGraphBuilder& builderGraph, const std::wstring& file, const CLSID& dmo) noexcept
            : self(builder), graph(builderGraph), path(file), dmoClass(dmo) {}
        AudioGraph& self;
        IGraphBuilder& graph;
        const std::wstring& path;
        const CLSID& dmoClass;
        ComPtr<IBaseFilter> source;
        ComPtr<IBaseFilter> parser;
        ComPtr<IBaseFilter> formatFilter;
        // Borrowed: points at the parser or the format filter, whichever ends up in front of the
        // wrapper; Parts holds the reference to both.
        IBaseFilter* beforeWrapper = nullptr;
        ComPtr<IBaseFilter> grabberFilter;
        ComPtr<ISampleGrabber> grabber;
        ComPtr<IBaseFilter> renderer;
    };
    // Lives until build returns. The graph keeps its own references to the filters added to it, so
    // they outlast these pointers.
    Parts parts{*this, *graph_.get(), path, dmoClass};
    using Step = HRESULT (*)(Parts&) noexcept;
    // Lambdas without captures convert to plain function pointers, which lets the table be
    // constexpr. A step therefore reaches the builder and the earlier filters through Parts alone.
    struct NamedStep {
        const char* what;  // for the report when it fails
        Step run;
    };
    // The graph, filter by filter from the file to the renderer, each added
    // and set up before it is connected to the one before it.
    static constexpr NamedStep kSteps[] = {
        {"adding the File Source (Async)",
         [](Parts& p) noexcept {
             return addFilter(p.graph, CLSID_AsyncReader, L"File Source", p.source);
         }},
        {"opening the input file",
         [](Parts& p) noexcept -> HRESULT {
             // Must come before the parser is connected, because the reader has an output pin only
             // once it has a file.
             ComPtr<IFileSourceFilter> file;
             QL_RETURN_IF_FAILED(p.source.queryTo(file));
             return file->Load(p.path.c_str(), nullptr);
         }},
        {"adding the WAVE parser",
         [](Parts& p) noexcept {
             return addFilter(p.graph, CLSID_WAVEParser, L"WAVE Parser", p.parser);
         }},
        {"connecting the WAVE parser",
         [](Parts& p) noexcept {
             return connect(p.graph, *p.source.get(), *p.parser.get());
         }},
        {"reading the parser's output format",
         [](Parts& p) noexcept {
             // Placed between two connections on purpose: the parser learns the format from its
             // connected input, while its output must still be free for firstOfferedFormat to find
             // it.
             return firstOfferedFormat(*p.parser.get(), p.self.parsedFormat_);
         }},
        {"adding the DMO Wrapper",
         [](Parts& p) noexcept {
             return addFilter(p.graph, CLSID_DMOWrapperFilter, L"DMO Wrapper", p.self.wrapper_);
         }},
        {"loading the plug-in into the DMO Wrapper",
         [](Parts& p) noexcept -> HRESULT {
             // The wrapper takes its pins from the DMO, so the DMO has to be loaded before
             // anything can be connected to it.
             ComPtr<IDMOWrapperFilter> wrapperSetup;
             QL_RETURN_IF_FAILED(p.self.wrapper_.queryTo(wrapperSetup));
             return wrapperSetup->Init(p.dmoClass, DMOCATEGORY_AUDIO_EFFECT);
         }},
        {"adding the extensible re-description",
         [](Parts& p) noexcept -> HRESULT {
             p.beforeWrapper = p.parser.get();
             // A type that is already extensible needs no extra filter. In that case the step ends
             // at once and beforeWrapper stays on the parser, which the next step joins directly
             // to the wrapper.
             p.self.redescribed_ = !p.self.parsedFormat_.extensible && needsExtensibleDescription(p.self.parsedFormat_);
             if (!p.self.redescribed_) return S_OK;
             QL_RETURN_IF_FAILED(createExtensibleFormatFilter(p.formatFilter.put()));
             QL_RETURN_IF_FAILED(p.graph.AddFilter(p.formatFilter.get(), L"PCM Re-description"));
             QL_RETURN_IF_FAILED(connect(p.graph, *p.parser.get(), *p.formatFilter.get()));
             p.beforeWrapper = p.formatFilter.get();
             return S_OK;
         }},
        {"connecting the plug-in (media type negotiation)",
         [](Parts& p) noexcept {
             return connect(p.graph, *p.beforeWrapper, *p.self.wrapper_.get());
         }},
        {"adding the Sample Grabber",
         [](Parts& p) noexcept -> HRESULT {
             QL_RETURN_IF_FAILED(addFilter(p.graph, CLSID_SampleGrabber, L"Sample Grabber", p.grabberFilter));
             QL_RETURN_IF_FAILED(p.grabberFilter.queryTo(p.grabber));
             p.self.collector_.attach(new (std::nothrow) SampleCollector());
             // The nothrow form gives null instead of throwing, which this noexcept step could not
             // let through.
             if (!p.self.collector_) return E_OUTOFMEMORY;
             AM_MEDIA_TYPE audio{};
             // Only the major type is set, so the grabber accepts whatever audio format the DMO
             // puts out. It must be set before the grabber is connected.
             audio.majortype = MEDIATYPE_Audio;
             QL_RETURN_IF_FAILED(p.grabber->SetMediaType(&audio));
             // The callback copies each sample itself, so the grabber need not keep a buffer of
             // its own.
             QL_RETURN_IF_FAILED(p.grabber->SetBufferSamples(FALSE));
             // One-shot mode would end the stream after the first sample.
             QL_RETURN_IF_FAILED(p.grabber->SetOneShot(FALSE));
             // Method 0 delivers whole media samples; their time stamps are what the continuity
             // check works on.
             return p.grabber->SetCallback(p.self.collector_.get(), 0);
         }},
        {"connecting the Sample Grabber",
         [](Parts& p) noexcept {
             return connect(p.graph, *p.self.wrapper_.get(), *p.grabberFilter.get());
         }},
        {"adding the Null Renderer",
         [](Parts& p) noexcept {
             return addFilter(p.graph, CLSID_NullRenderer, L"Null Renderer", p.renderer);
         }},
        {"connecting the Null Renderer",
         [](Parts& p) noexcept {
             return connect(p.graph, *p.grabberFilter.get(), *p.renderer.get());
         }},
        {"reading the delivered format",
         [](Parts& p) noexcept -> HRESULT {
             // The type is settled only by the connections made above. Nothing is streaming yet,
             // so the collector's delivery can be written here without its lock.
             OwnedMediaType delivered;
             QL_RETURN_IF_FAILED(p.grabber->GetConnectedMediaType(delivered.putAmMediaType()));
             try {
                 std::string ignored;
                 if (!pcmFormatOfMediaType(delivered.asAmMediaType(), p.self.collector_->delivery().format, ignored))
                     return VFW_E_INVALIDMEDIATYPE;
             } catch (...) {
                 return E_OUTOFMEMORY;
             }
             return S_OK;
         }},
    };
    for (const NamedStep& step : kSteps) {
        // Set before the step runs, so an early return leaves the right name behind. After a
        // successful build it still names the last step.
        failedStep = step.what;
        QL_RETURN_IF_FAILED(step.run(parts));
    }

    // A DMO without this interface is no build failure; control then returns null.
    if (FAILED(wrapper_.queryTo(control_))) control_.reset();
    return S_OK;
}

HRESULT AudioGraph::run(DWORD timeoutMs, const char*& failedStep) noexcept {
    failedStep = "preparing to run";
    // Refuses to run when build was not called or stopped before it made the collector.
    if (!graph_ || !collector_) return E_UNEXPECTED;
    ComPtr<IMediaFilter> timing;
    QL_RETURN_IF_FAILED(graph_.queryTo(timing));
    failedStep = "removing the reference clock";
    QL_RETURN_IF_FAILED(timing->SetSyncSource(nullptr));  // unpaced: as fast as the filters go
    ComPtr<IMediaEventEx> events;
    ComPtr<IMediaControl> control;
    // control.h declares no __uuidof for IMediaEventEx.
    QL_RETURN_IF_FAILED(graph_->QueryInterface(IID_IMediaEventEx, events.putVoid()));
    QL_RETURN_IF_FAILED(graph_.queryTo(control));
    OAEVENT eventHandle = 0;
    // The handle belongs to the graph, so it is not closed here.
    QL_RETURN_IF_FAILED(events->GetEventHandle(&eventHandle));

    failedStep = "running the graph";
    QL_RETURN_IF_FAILED(control->Run());
    running_ = true;

    failedStep = "waiting for the end of the stream";
    // The result unless an event replaces it, so a wait that itself fails is reported as a timeout
    // too.
    HRESULT outcome = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    const HANDLE handles[] = {reinterpret_cast<HANDLE>(eventHandle)};
    bool finished = false;
    while (!finished) {
        const ULONGLONG now = GetTickCount64();
        // Also keeps the unsigned subtraction below from wrapping. With a timeout of 5000 and a
        // start at tick 100000 the deadline is 105000, so at tick 101200 the wait lasts at most
        // 3800 ms.
        if (now >= deadline) break;
        // This thread is a single-threaded apartment: keep its messages flowing.
        const DWORD woke =
            MsgWaitForMultipleObjects(1, handles, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
        // With one handle, this value means that messages arrived. The queue is emptied
        // completely, because the wait does not wake again for messages it has already reported.
        // The time left is then worked out anew.
        if (woke == WAIT_OBJECT_0 + 1) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            continue;
        }
        // Timeout or a failed wait: leave with the outcome set above.
        if (woke != WAIT_OBJECT_0) break;
        long code = 0;
        LONG_PTR first = 0;
        LONG_PTR second = 0;
        // One signal can stand for several queued events, so they are read until none is left or
        // one ends the run. The zero timeout keeps GetEvent from blocking, and each event's
        // parameters are freed after use because they may own memory.
        while (!finished && events->GetEvent(&code, &first, &second, 0) == S_OK) {
            if (code == EC_COMPLETE) {
                outcome = S_OK;
                finished = true;
            } else if (code == EC_ERRORABORT || code == EC_ERRORABORTEX) {
                // For both error events the first parameter carries the HRESULT.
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
    // Done for every outcome, timeouts included, and before the collector is read, since its
    // accessors take no lock.
    const HRESULT stopped = control->Stop();
    running_ = false;
    // A failed run matters more than a failed stop, so its error is returned and the step name is
    // put back to the wait.
    if (FAILED(outcome)) {
        failedStep = "waiting for the end of the stream";
        return outcome;
    }
    QL_RETURN_IF_FAILED(stopped);
    failedStep = "collecting the samples";
    // Running out of memory in the callback need not show up as an error event, so a stream that
    // seemed to end normally is checked here.
    return collector_->outOfMemory() ? E_OUTOFMEMORY : S_OK;
}

const GraphDelivery& AudioGraph::delivery() const noexcept {
    // Static, so the returned reference stays valid when there is no collector; it shows zero
    // samples and no PCM.
    static const GraphDelivery kNothing{};
    return collector_ ? collector_->delivery() : kNothing;
}

}  // namespace qlumen::host
