/*
 * Wraps one libebur128 state in a start, add, query sequence: one successful start creates the
 * state, add feeds it interleaved frames, and the queries read what has accumulated so far. Before
 * a successful start, add accepts and drops its input, and the queries report silence.
 */
#include "tools/qlumen/Loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qlumen::cli {
LoudnessMeter::~LoudnessMeter() {
    if (state_ != nullptr) ebur128_destroy(&state_);
}

Status LoudnessMeter::start(int channels, int sampleRateHz) {
    // A second init would overwrite the only pointer to the first state and leak it.
    if (state_ != nullptr) return Status::failure("loudness meter started twice");
    constexpr int kMode = EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;
    // Checked before the casts below, which would turn -1 into a huge unsigned count.
    if (channels < 1 || sampleRateHz < 1) return Status::failure("no channels to measure");
    state_ = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRateHz), kMode);
    if (state_ == nullptr)
        return Status::failure("cannot measure loudness of " + std::to_string(channels) + " channels at " +
                               std::to_string(sampleRateHz) + " Hz");
    // Set only once the state exists, so after a failed start the overall peak loops over no
    // channels and gives 0.0.
    channelCount_ = channels;
    return Status::success();
}

Status LoudnessMeter::add(const float* interleaved, std::int64_t frames) noexcept {
    if (state_ == nullptr || frames <= 0) return Status::success();
    if (ebur128_add_frames_float(state_, interleaved, static_cast<std::size_t>(frames)) != EBUR128_SUCCESS)
        return Status::failure("loudness measurement ran out of memory");
    return Status::success();
}

double LoudnessMeter::integratedLufs() const noexcept {
    double lufs = -HUGE_VAL;
    if (state_ == nullptr || ebur128_loudness_global(state_, &lufs) != EBUR128_SUCCESS) return -HUGE_VAL;
    return lufs;
}

double LoudnessMeter::truePeak(int channel) const noexcept {
    double peak = 0.0;
    if (state_ == nullptr || channel < 0 || channel >= channelCount_ ||
        ebur128_true_peak(state_, static_cast<unsigned>(channel), &peak) != EBUR128_SUCCESS)
        return 0.0;
    return peak;
}

double LoudnessMeter::truePeak() const noexcept {
    double peak = 0.0;
    for (int channel = 0; channel < channelCount_; ++channel)
        peak = std::max(peak, truePeak(channel));
    return peak;
}

std::string lufsText(double lufs) {
    // Catches the meter's -HUGE_VAL, but also NaN and +infinity.
    if (!std::isfinite(lufs)) return "-inf LUFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f LUFS", lufs);
    return text;
}

}  // namespace qlumen::cli
