// Changes the sample rate of the render's output on its way into the file,
// for a container that cannot hold the input's rate (Opus: 8, 12, 16, 24
// or 48 kHz). libsoxr does the work, at its high quality (20-bit accuracy,
// flat to 91 % of the lower Nyquist frequency), as opus encoders resample
// their input too.
#pragma once

#include <soxr.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/qlumen/SoundFile.h"
#include "tools/qlumen/Status.h"

namespace qlumen::cli {

class Resampler {
public:
    Resampler() = default;
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Float frames of `channels` interleaved channels, from inputRateHz to
    // outputRateHz, at most maxInputFrames per write.
    [[nodiscard]] Status open(double inputRateHz, double outputRateHz, int channels, std::size_t maxInputFrames);

    // Resamples interleaved frames and writes what is ready.
    [[nodiscard]] Status write(SoundFile& file, const float* interleaved, std::size_t frames);
    // Writes what the filter still holds; after the last write.
    [[nodiscard]] Status finish(SoundFile& file);

    // Frames handed to the file so far.
    std::int64_t framesWritten() const noexcept { return framesWritten_; }

private:
    struct Deleter {
        void operator()(soxr* resampler) const noexcept { soxr_delete(resampler); }
    };
    [[nodiscard]] Status pass(SoundFile& file, const float* interleaved, std::size_t frames);

    std::unique_ptr<soxr, Deleter> resampler_;
    int channels_ = 0;
    std::vector<float> output_;
    std::size_t outputFrames_ = 0;
    std::int64_t framesWritten_ = 0;
};

}  // namespace qlumen::cli
