// MPEG audio (MP3, and layers I and II) decoded with libmpg123 itself, quiet,
// through the same readers libsndfile reads other inputs through. The
// decoder is set up as libsndfile's own MPEG reader sets it up (float
// samples, gapless, a stream that stops where its header says it ends), so
// the samples are the ones libsndfile would give; what the decoder met on
// the way (damaged data it skipped) is the tool's to report.
#pragma once

#include <sndfile.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/qlumen/Status.h"

struct mpg123_handle_struct;

namespace qlumen::cli {

// Bytes read through libsndfile's kind of callbacks.
struct VirtualSource {
    SF_VIRTUAL_IO* io = nullptr;
    void* user = nullptr;
};

// Whether libsndfile takes the bytes read through io for MPEG audio: an
// MPEG frame header at the start, after any ID3v2 tags. No other container
// libsndfile knows starts with such a header. Reads from the start and
// leaves the position there.
bool startsAsMpeg(SF_VIRTUAL_IO& io, void* source) noexcept;

class MpegDecoder {
public:
    MpegDecoder() = default;
    ~MpegDecoder();
    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;

    // Opens the stream read through io, from its start; the source outlives
    // the decoder. On failure the status says why, after "cannot read NAME: ".
    [[nodiscard]] Status open(SF_VIRTUAL_IO& io, void* source);

    // Channels, rate, format (SF_FORMAT_MPEG and its layer) and frames: the
    // stream header's count, an estimate from the length, or SF_COUNT_MAX
    // when neither is known.
    const SF_INFO& info() const noexcept { return info_; }
    // Interleaved samples, full scale 1.0; a short read is the end of the
    // stream or a failure (failure() tells which).
    [[nodiscard]] sf_count_t readFrames(float* interleaved, sf_count_t frames) noexcept;
    // Why reading stopped early, empty when it did not.
    const std::string& failure() const noexcept { return failure_; }
    // The failure was the bytes running out in the middle of a frame (or a
    // read error the source knows about).
    bool endedInFrame() const noexcept { return endedInFrame_; }
    // The decoder skipped bytes between two frames to find the next one:
    // damaged or foreign data inside the stream.
    bool skippedData() const noexcept { return skippedData_; }
    // The stream's tag of libsndfile's kind `id` (SF_STR_TITLE...), or null.
    const char* tag(int id) const noexcept;

private:
    void readTags() noexcept;
    void setTag(int id, const char* text, std::size_t largestBytes = std::string::npos);

    struct Closer {
        void operator()(mpg123_handle_struct* handle) const noexcept;
    };
    // What the decoder's read and seek callbacks hand on to.
    VirtualSource source_;
    std::unique_ptr<mpg123_handle_struct, Closer> handle_;
    SF_INFO info_{};
    bool ended_ = false;
    // Decoded samples of the current frame not handed out yet.
    const float* pending_ = nullptr;
    std::size_t pendingSamples_ = 0;
    // Where the frame after the last decoded one should begin.
    std::int64_t nextFrameOffset_ = -1;
    bool skippedData_ = false;
    bool endedInFrame_ = false;
    std::string failure_;
    std::array<std::string, SF_STR_LAST + 1> tags_{};
    std::array<bool, SF_STR_LAST + 1> hasTag_{};
};

}  // namespace qlumen::cli
