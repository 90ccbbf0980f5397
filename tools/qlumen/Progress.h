// Progress of renders. A render reports frames done through a
// ProgressObserver; one RenderProgress display on stderr shows all the files
// of a run, however many render at once. It appears only when stderr is a
// terminal and the run has already taken a while, so short runs and
// scripts see nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qlumen::cli {

// [any thread] Called by the render's own thread; must be cheap.
class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;
    // totalFrames <= 0: the length is unknown.
    virtual void started(std::int64_t totalFrames, double sampleRateHz) noexcept = 0;
    virtual void advanced(std::int64_t framesDone) noexcept = 0;
};

// One line on stderr for a run of files: the share of the work done, files
// finished and failed; for a single file, the seconds of audio done. Redrawn by a thread of its own; messages printed
// through it go above the line.
class RenderProgress {
public:
    // weights: the relative size of each file's work (their byte sizes do).
    // The display draws only when enabled and stderr is a terminal.
    RenderProgress(std::vector<double> weights, bool enabled);
    // Stops the redrawing and erases the line.
    ~RenderProgress();
    RenderProgress(const RenderProgress&) = delete;
    RenderProgress& operator=(const RenderProgress&) = delete;

    // [any thread] The observer of file `index`'s render.
    ProgressObserver& observer(std::size_t index) noexcept { return *files_[index]; }
    // [any thread] The file is done, well or not.
    void finished(std::size_t index, bool failed) noexcept;
    // [any thread] Writes text (whole lines) to stream without tearing the line.
    void print(std::FILE* stream, const std::string& text);

private:
    struct File final : ProgressObserver {
        void started(std::int64_t frames, double rateHz) noexcept override {
            sampleRateHz.store(rateHz, std::memory_order_relaxed);
            total.store(frames, std::memory_order_relaxed);
        }
        void advanced(std::int64_t frames) noexcept override { done.store(frames, std::memory_order_relaxed); }
        double fraction() const noexcept;
        std::atomic<std::int64_t> total{0};
        std::atomic<std::int64_t> done{0};
        std::atomic<bool> over{false};
        std::atomic<double> sampleRateHz{0.0};
    };

    void redrawLoop();
    void drawLocked();
    void eraseLocked();

    std::vector<std::unique_ptr<File>> files_;
    std::vector<double> weights_;
    double totalWeight_ = 0.0;
    std::atomic<int> finishedCount_{0};
    std::atomic<int> failedCount_{0};
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread redrawer_;
};

}  // namespace qlumen::cli
