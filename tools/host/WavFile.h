// A small RIFF WAVE reader and writer for integer PCM, plain and extensible.
// Portable C++: it only moves bytes, so the host tools hand the data to the
// plug-in exactly as it lies in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qlumen::host {

// The PCM layout of a stream: what a WAVEFORMATEX or WAVEFORMATEXTENSIBLE
// says about integer samples.
struct PcmFormat {
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t containerBits = 0;  // 8, 16, 24 or 32
    std::uint16_t validBits = 0;      // at most containerBits; the top bits of the container
    std::uint32_t channelMask = 0;    // speaker positions; 0 when the file gives none
    bool extensible = false;          // described as WAVE_FORMAT_EXTENSIBLE

    [[nodiscard]] std::uint32_t blockAlign() const noexcept {
        return static_cast<std::uint32_t>(channels) * (containerBits / 8u);
    }
    [[nodiscard]] std::uint32_t bytesPerSecond() const noexcept { return blockAlign() * sampleRate; }

    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

// Whether a format is one this reader and the plug-in's streams can carry:
// 1 or more channels, a non-zero rate, a container of 8, 16, 24 or 32 bits
// and 1 to containerBits valid bits. Empty text when it is; otherwise why not.
[[nodiscard]] std::string checkPcmFormat(const PcmFormat& format);

// "16-bit PCM, 2 channels, 44100 Hz" (with the valid bits when they differ).
[[nodiscard]] std::string describeFormat(const PcmFormat& format);

// The description a player would give the format: WAVE_FORMAT_PCM for 8 and
// 16 bits with one or two channels, WAVE_FORMAT_EXTENSIBLE otherwise.
[[nodiscard]] bool needsExtensibleDescription(const PcmFormat& format) noexcept;

struct WavAudio {
    PcmFormat format;
    std::vector<std::uint8_t> data;  // whole frames, as they lie in the file

    [[nodiscard]] std::size_t frames() const noexcept {
        const std::uint32_t align = format.blockAlign();
        return align == 0 ? 0 : data.size() / align;
    }
};

// Parses a RIFF WAVE image. On failure returns false and error holds a
// one-line reason. A data chunk that claims more bytes than the image holds
// (a file whose writer never came back to fill in the size) is read as far
// as it goes; a trailing partial frame is dropped.
[[nodiscard]] bool parseWav(const std::uint8_t* image, std::size_t size, WavAudio& audio, std::string& error);
[[nodiscard]] bool readWav(const std::string& path, WavAudio& audio, std::string& error);

// The RIFF WAVE image of audio: a PCM header when the format needs no
// extensible description and was not given one, WAVE_FORMAT_EXTENSIBLE
// otherwise. Fails (false, error) for a format checkPcmFormat refuses or
// data larger than a RIFF file can hold.
[[nodiscard]] bool buildWav(const WavAudio& audio, std::vector<std::uint8_t>& image, std::string& error);
[[nodiscard]] bool writeWav(const std::string& path, const WavAudio& audio, std::string& error);

}  // namespace qlumen::host
