/*
 * Converts interleaved float frames to another sample rate with libsoxr and writes the result to a
 * sound file. Open comes first, then the writes, then one finish, which brings out the frames the
 * filter still holds. Writes and finish share one loop, pass, which calls libsoxr with a single
 * output buffer sized in open.
 */
#include "tools/qlumen/Resampler.h"

#include <cmath>
#include <string>

namespace qlumen::cli {

Status Resampler::open(double inputRateHz, double outputRateHz, int channels, std::size_t maxInputFrames) {
    channels_ = channels;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    resampler_.reset(
        soxr_create(inputRateHz, outputRateHz, static_cast<unsigned>(channels), &error, &io, &quality, nullptr));
    if (error != nullptr || resampler_ == nullptr)
        return Status::failure(std::string("cannot resample to the output's rate: ") +
                               (error != nullptr ? error : "no memory"));
    // Room for one write's worth at the new rate, and the filter's margin.
    outputFrames_ =
        static_cast<std::size_t>(std::ceil(static_cast<double>(maxInputFrames) * outputRateHz / inputRateHz)) + 1024;
    // For example, 4096 stereo frames from 44100 to 48000 Hz need 4459 frames; with the margin the
    // buffer holds 5483 frames, or 10966 floats.
    output_.assign(outputFrames_ * static_cast<std::size_t>(channels), 0.0f);
    return Status::success();
}

Status Resampler::pass(SoundFile& file, const float* interleaved, std::size_t frames) {
    std::size_t consumed = 0;
    // A null input tells libsoxr the input has ended: it drains its filter.
    for (;;) {
        std::size_t used = 0;
        std::size_t produced = 0;
        const float* from =
            interleaved != nullptr ? interleaved + consumed * static_cast<std::size_t>(channels_) : nullptr;
        if (soxr_error_t error = soxr_process(resampler_.get(), from, frames - consumed, &used, output_.data(),
                                              outputFrames_, &produced);
            error != nullptr)
            return Status::failure(std::string("cannot resample to the output's rate: ") + error);
        consumed += used;
        if (produced > 0) {
            if (Status written = file.writeFrames(output_.data(), static_cast<sf_count_t>(produced)); !written)
                return written;
            framesWritten_ += static_cast<std::int64_t>(produced);
        }
        // When writing, the loop ends once all input is taken, and output still inside libsoxr
        // comes with a later call. When draining, it ends at the first call that yields nothing.
        if (interleaved == nullptr ? produced == 0 : consumed >= frames) return Status::success();
        // Without this, a write whose input is neither taken nor answered would loop forever.
        if (used == 0 && produced == 0) return Status::failure("cannot resample to the output's rate: no progress");
    }
}

Status Resampler::write(SoundFile& file, const float* interleaved, std::size_t frames) {
    // An empty buffer may have a null pointer, which pass would take for the end of the input.
    if (frames == 0) return Status::success();
    return pass(file, interleaved, frames);
}

Status Resampler::finish(SoundFile& file) {
    return pass(file, nullptr, 0);
}

}  // namespace qlumen::cli
