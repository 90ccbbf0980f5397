// Delays the channels beyond the front pair by the effect's latency, so a
// multichannel stream leaves its host with all its channels aligned: the
// effect delays the front pair by its look-ahead, the others pass through.
// Works on bytes, so one delay serves every sample format: the player's PCM
// containers and the tool's floats alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qlumen {

class ChannelDelay {
public:
    // [streaming thread] A FIFO of delayFrames frames of extraBytes bytes each,
    // filled with `silence` (0x80 for unsigned 8-bit samples, else 0, which is
    // also a float's 0.0).
    // Allocates only when the size grows; false when that fails, with the
    // delay left as it was.
    [[nodiscard]] bool configure(std::size_t extraBytes, std::size_t delayFrames, std::uint8_t silence) noexcept;
    [[nodiscard]] bool configuredFor(std::size_t extraBytes, std::size_t delayFrames,
                                     std::uint8_t silence) const noexcept {
        return extraBytes == frameBytes_ && delayFrames == delay_ && silence == fill_;
    }

    // [streaming thread] For each of `frames` frames (stride bytes apart),
    // swaps the extraBytes at `first` with the oldest frame of the FIFO.
    void apply(std::uint8_t* first, std::size_t frames, std::size_t stride) noexcept;

private:
    std::unique_ptr<std::uint8_t[]> fifo_;
    std::size_t capacity_ = 0;  // bytes
    std::size_t frameBytes_ = 0;
    std::size_t delay_ = 0;     // frames
    std::size_t position_ = 0;  // oldest frame
    std::uint8_t fill_ = 0;
};

}  // namespace qlumen
