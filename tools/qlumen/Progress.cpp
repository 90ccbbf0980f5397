/*
 * Shows the progress of a render as one line on standard error, redrawn by a background thread.
 * The rendering side only updates atomics in each File, and the redrawing thread sums them up, so
 * rendering does not wait for the terminal. mutex_ covers the drawn line, drawn_ and stopping_;
 * the methods ending in Locked expect it to be held.
 */
#include "tools/qlumen/Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tools/qlumen/InterruptCleanup.h"

namespace qlumen::cli {
namespace {

// A run that ends within this time draws no line at all.
constexpr auto kQuietStart = std::chrono::milliseconds(1500);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;

std::string barText(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Truncates, so 0.37 fills 14 of 40 places and the bar is full only at 1.0. The clamp above
    // keeps fill_n inside the string.
    const int filled = static_cast<int>(fraction * kBarWidth);
    std::string bar(kBarWidth, '.');
    std::fill_n(bar.begin(), filled, '#');
    return bar;
}

}  // namespace

double RenderProgress::File::fraction() const noexcept {
    // A failed file counts as complete too, so the whole bar can still reach its end.
    if (over.load(std::memory_order_relaxed)) return 1.0;
    const std::int64_t frames = total.load(std::memory_order_relaxed);
    // An unknown total counts as no progress and avoids a division by zero.
    if (frames <= 0) return 0.0;
    return std::clamp(static_cast<double>(done.load(std::memory_order_relaxed)) / static_cast<double>(frames), 0.0,
                      1.0);
}

RenderProgress::RenderProgress(std::vector<double> fileWeights, bool enabled)
    : weights_(std::move(fileWeights)),
      enabled_(enabled && isatty(STDERR_FILENO) != 0),
      started_(std::chrono::steady_clock::now()) {
    for (double& weight : weights_) {
        // A file of unknown length still needs a share of the bar.
        weight = weight > 0.0 ? weight : 1.0;
        totalWeight_ += weight;
        files_.push_back(std::make_unique<File>());
    }
    // Started last, because the thread reads files_ and weights_ without a lock of its own for
    // them.
    if (this->enabled_) redrawer_ = std::thread([this] { redrawLoop(); });
}

RenderProgress::~RenderProgress() {
    {
        // The lock is released before join, as the thread must take it again to wake and return;
        // holding it would deadlock.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (redrawer_.joinable()) redrawer_.join();
    const std::lock_guard<std::mutex> lock(mutex_);
    eraseLocked();
}

// Call once for each file, since every call raises the counts.
void RenderProgress::finished(std::size_t index, bool failed) noexcept {
    files_[index]->over.store(true, std::memory_order_relaxed);
    finishedCount_.fetch_add(1, std::memory_order_relaxed);
    if (failed) failedCount_.fetch_add(1, std::memory_order_relaxed);
}

// Text should end with a newline, or the redrawn line starts over it.
void RenderProgress::print(std::FILE* stream, const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const bool wasDrawn = drawn_;
    eraseLocked();
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
    if (wasDrawn) drawLocked();
}

void RenderProgress::redrawLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting releases the mutex, so print can run between redraws.
    if (wake_.wait_for(lock, kQuietStart, [this] { return stopping_; })) return;
    for (;;) {
        drawLocked();
        if (wake_.wait_for(lock, kRedrawInterval, [this] { return stopping_; })) return;
    }
}

void RenderProgress::drawLocked() {
    double done = 0.0;
    for (std::size_t i = 0; i < files_.size(); ++i)
        done += weights_[i] * files_[i]->fraction();
    // With weights 1 and 3, the first file over and the second half done, this is 2.5 / 4 = 0.625,
    // shown as 62%.
    const double fraction = totalWeight_ > 0.0 ? done / totalWeight_ : 0.0;
    std::string line = "\r[" + barText(fraction) + "] ";
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "%3d%%", static_cast<int>(fraction * 100.0));
    line += numbers;
    if (files_.size() == 1) {
        const File& file = *files_.front();
        const double rateHz = file.sampleRateHz.load(std::memory_order_relaxed);
        const std::int64_t total = file.total.load(std::memory_order_relaxed);
        if (rateHz > 0.0) {
            const double done = static_cast<double>(file.done.load(std::memory_order_relaxed)) / rateHz;
            if (total > 0)
                std::snprintf(numbers, sizeof numbers, "  %.1f / %.1f s", done, static_cast<double>(total) / rateHz);
            else
                std::snprintf(numbers, sizeof numbers, "  %.1f s rendered", done);
            line += numbers;
        }
    } else {
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        std::snprintf(numbers, sizeof numbers, "  %d of %zu files, %.1f s",
                      finishedCount_.load(std::memory_order_relaxed), files_.size(), elapsed);
        line += numbers;
        if (const int failed = failedCount_.load(std::memory_order_relaxed); failed > 0) {
            std::snprintf(numbers, sizeof numbers, ", %d failed", failed);
            line += numbers;
        }
    }
    // Clears what a longer earlier line left behind.
    line += "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // An interrupt now must end the line before the shell's prompt.
    if (!drawn_) setProgressLineOpen(true);
    drawn_ = true;
}

void RenderProgress::eraseLocked() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    setProgressLineOpen(false);
    drawn_ = false;
}

}  // namespace qlumen::cli
