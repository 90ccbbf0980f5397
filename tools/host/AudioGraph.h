// Plays a WAV file through an audio DSP plug-in inside a real DirectShow
// graph, the way a player's DirectShow chain hosts it:
//
//   File Source (Async) -> WAVE parser -> DMO Wrapper (the plug-in)
//     -> Sample Grabber (collects the PCM) -> Null Renderer
//
// run unpaced (no reference clock) to the end of the stream.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "com/ComPtr.h"
#include "plugin/IKestrelControl.h"
#include "tools/host/WavFile.h"

namespace qlumen::host {

class SampleCollector;

// What reached the Sample Grabber.
struct GraphDelivery {
    PcmFormat format;               // as the grabber's input connection describes it
    std::vector<std::uint8_t> pcm;  // every sample's bytes, in order
    std::size_t samples = 0;        // media samples delivered
    std::size_t largestSampleBytes = 0;
    bool timeLineContinuous = true;  // each sample starts where the one before ended
};

// Every operation runs on the thread that built the graph, in a
// single-threaded apartment; the graph's own threads deliver the samples.
class AudioGraph {
public:
    AudioGraph() noexcept;
    ~AudioGraph();
    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    // Builds and connects the graph for the file at path, with the DMO of
    // class dmoClass (category audio effect) in the wrapper. Where Wine's
    // parser describes wide samples as plain PCM, a filter of ours
    // between parser and wrapper restores their extensible description
    // (ExtensibleFormatFilter.h). On failure failedStep names the step.
    [[nodiscard]] HRESULT build(const std::wstring& path, REFCLSID dmoClass, const char*& failedStep) noexcept;

    // The plug-in inside the wrapper, reached through the wrapper's
    // forwarded queries; null before build or when the DMO has none.
    [[nodiscard]] IKestrelControl* control() const noexcept { return control_.get(); }
    // The PCM layout the parser delivers (valid after build).
    [[nodiscard]] const PcmFormat& parsedFormat() const noexcept { return parsedFormat_; }
    // Whether the re-describing filter sits in the graph.
    [[nodiscard]] bool redescribed() const noexcept { return redescribed_; }

    // Runs the graph until EC_COMPLETE, an error event or timeoutMs, then
    // stops it. An error event returns the error it carries; the timeout
    // returns HRESULT_FROM_WIN32(ERROR_TIMEOUT).
    [[nodiscard]] HRESULT run(DWORD timeoutMs, const char*& failedStep) noexcept;

    // After run: what the Sample Grabber received.
    [[nodiscard]] const GraphDelivery& delivery() const noexcept;

private:
    com::ComPtr<IGraphBuilder> graph_;
    com::ComPtr<IBaseFilter> wrapper_;
    com::ComPtr<IKestrelControl> control_;
    com::ComPtr<SampleCollector> collector_;
    PcmFormat parsedFormat_{};
    bool redescribed_ = false;
    bool running_ = false;
};

}  // namespace qlumen::host
