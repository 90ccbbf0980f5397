/*
 * Gathers levels of interleaved float audio in running totals per channel, from which the getters
 * work out peak and RMS on demand. add may be called any number of times, and the getters may be
 * asked between calls. Non-finite samples are counted but kept out of the totals, so the RMS
 * getters subtract them from the sample count.
 */
#include "tools/qlumen/AudioStats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qlumen::cli {

// At least one channel is kept even for 0 or less, so peak() has an element to look at.
AudioStats::AudioStats(int channels)
    : peaks_(static_cast<std::size_t>(std::max(channels, 1)), 0.0),
      sumsOfSquares_(static_cast<std::size_t>(std::max(channels, 1)), 0.0),
      nonFinite_(static_cast<std::size_t>(std::max(channels, 1)), 0) {}

// interleaved must hold count times channels() samples.
void AudioStats::add(const float* interleaved, std::int64_t count) noexcept {
    const std::size_t channelCount = peaks_.size();
    for (std::int64_t frame = 0; frame < count; ++frame) {
        const float* sample = interleaved + frame * static_cast<std::int64_t>(channelCount);
        for (std::size_t channel = 0; channel < channelCount; ++channel) {
            const double value = sample[channel];
            // One NaN or infinity in the sum of squares would spoil the RMS for good.
            if (!std::isfinite(value)) {
                ++nonFinite_[channel];
                continue;
            }
            peaks_[channel] = std::max(peaks_[channel], std::fabs(value));
            sumsOfSquares_[channel] += value * value;
        }
    }
    frames_ += count;
}

double AudioStats::peak() const noexcept {
    return *std::max_element(peaks_.begin(), peaks_.end());
}

double AudioStats::rms() const noexcept {
    // Two channels of 100 frames with 3 non-finite samples leave 197 to divide by.
    const std::int64_t finite = frames_ * static_cast<std::int64_t>(sumsOfSquares_.size()) - nonFiniteSamples();
    if (finite <= 0) return 0.0;
    double sum = 0.0;
    for (double channelSum : sumsOfSquares_)
        sum += channelSum;
    return std::sqrt(sum / static_cast<double>(finite));
}

std::int64_t AudioStats::nonFiniteSamples(int channel) const noexcept {
    if (channel < 0 || channel >= channels()) return 0;
    return nonFinite_[static_cast<std::size_t>(channel)];
}

std::int64_t AudioStats::nonFiniteSamples() const noexcept {
    std::int64_t count = 0;
    for (std::int64_t channelCount : nonFinite_)
        count += channelCount;
    return count;
}

double AudioStats::channelPeak(int channel) const noexcept {
    if (channel < 0 || channel >= channels()) return 0.0;
    return peaks_[static_cast<std::size_t>(channel)];
}

double AudioStats::channelRms(int channel) const noexcept {
    if (channel < 0 || channel >= channels()) return 0.0;
    const std::int64_t finite = frames_ - nonFinite_[static_cast<std::size_t>(channel)];
    if (finite <= 0) return 0.0;
    return std::sqrt(sumsOfSquares_[static_cast<std::size_t>(channel)] / static_cast<double>(finite));
}

std::string decibelText(double level) {
    // Written as a negation so that NaN ends up here too, along with 0 and negative levels. A
    // level of 0.5 gives "-6.02".
    if (!(level > 0.0)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 20.0 * std::log10(level));
    return text;
}

}  // namespace qlumen::cli
