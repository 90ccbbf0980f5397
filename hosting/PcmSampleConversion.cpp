/*
 * Converts interleaved little-endian PCM samples to float buffers and back. The public functions
 * switch on the container size and hand over to templates instantiated for that byte count, so the
 * block functions make that choice once per call and not once per sample. Reading goes through
 * toFloat, which lets loadSigned assemble the integer and then scales it; writing clamps, then
 * fromFloat scales and storeBits lays out the bytes. None of the conversions checks its layout, so
 * a caller must have had it accepted by isSupportedLayout first. No state is kept between calls.
 */
#include "hosting/PcmSampleConversion.h"

#include <cmath>

namespace qlumen {
namespace {

// The container's signed value: 8-bit samples are stored offset by 128.
template <unsigned Bytes>
std::int32_t loadSigned(const std::uint8_t* sample) noexcept {
    if constexpr (Bytes == 1) {
        // Byte 0 gives -128, byte 128 gives 0 and byte 255 gives 127.
        return static_cast<std::int32_t>(sample[0]) - 128;
    } else if constexpr (Bytes == 2) {
        // The narrowing to int16_t is what restores the sign: bytes 00 80 form 0x8000 and come out
        // as -32768, not 32768.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(sample[0] | (sample[1] << 8)));
    } else if constexpr (Bytes == 3) {
        const std::uint32_t bits = static_cast<std::uint32_t>(sample[0]) |
                                   (static_cast<std::uint32_t>(sample[1]) << 8) |
                                   (static_cast<std::uint32_t>(sample[2]) << 16);
        // Sign-extend from bit 23.
        return static_cast<std::int32_t>(bits << 8) >> 8;
    } else {
        // Each byte is widened to unsigned before its shift; a plain byte would promote to int,
        // and a top byte of 0x80 or more shifted by 24 would run into the sign bit.
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(sample[0]) | (static_cast<std::uint32_t>(sample[1]) << 8) |
            (static_cast<std::uint32_t>(sample[2]) << 16) | (static_cast<std::uint32_t>(sample[3]) << 24));
    }
}

// Stores the low Bytes bytes, least significant first, and drops the rest. A negative value
// survives this because its upper bits are only copies of the sign: -2 in two bytes becomes FE FF.
template <unsigned Bytes>
void storeBits(std::uint32_t bits, std::uint8_t* sample) noexcept {
    sample[0] = static_cast<std::uint8_t>(bits);
    if constexpr (Bytes >= 2) sample[1] = static_cast<std::uint8_t>(bits >> 8);
    if constexpr (Bytes >= 3) sample[2] = static_cast<std::uint8_t>(bits >> 16);
    if constexpr (Bytes >= 4) sample[3] = static_cast<std::uint8_t>(bits >> 24);
}

// validBits counts only for three- and four-byte containers and must not exceed the container's
// width, since the unsigned subtraction for the shift would wrap.
template <unsigned Bytes>
float toFloat(const std::uint8_t* sample, unsigned validBits) noexcept {
    if constexpr (Bytes == 1) {
        const std::int32_t x = loadSigned<1>(sample);
        return static_cast<float>(x < 0 ? x * (1.0 / 128.0) : x * (1.0 / 127.0));
    } else if constexpr (Bytes == 2) {
        const std::int32_t x = loadSigned<2>(sample);
        // The two steps differ slightly: -16384 gives exactly -0.5, while 16384 gives about
        // 0.500015.
        return static_cast<float>(x < 0 ? x * (1.0 / 32768.0) : x * (1.0 / 32767.0));
    } else {
        // The valid bits sit at the top; the arithmetic shift drops the rest.
        const std::int32_t x = loadSigned<Bytes>(sample) >> (Bytes * 8 - validBits);
        // 2^(validBits - 1), the size of the most negative value. With 20 valid bits in three
        // bytes, F0 FF 7F loads as 0x7FFFF0, shifts down to 524287 and is divided by 524288 - 1,
        // giving 1.0.
        const double fullScale = std::ldexp(1.0, static_cast<int>(validBits) - 1);
        return static_cast<float>(x < 0 ? x / fullScale : x / (fullScale - 1.0));
    }
}

// Expects y within -1.0 to 1.0 and does not check it; the float-to-integer casts below rely on
// that range.
template <unsigned Bytes>
void fromFloat(float y, std::uint8_t* sample, unsigned validBits) noexcept {
    const double value = y;
    if constexpr (Bytes == 1) {
        // 0.5 scales to 63.5, is cut to 63 and stored as 191; -0.5 scales to -64 and is stored as
        // 64.
        const double scaled = value < 0.0 ? std::trunc(value * 128.0) : std::trunc(value * 127.0);
        sample[0] = static_cast<std::uint8_t>(static_cast<std::int32_t>(scaled) + 128);
    } else if constexpr (Bytes == 2) {
        const double scaled = value < 0.0 ? std::trunc(value * 32768.0) : std::trunc(value * 32767.0);
        storeBits<2>(static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled)), sample);
    } else {
        const double fullScale = std::ldexp(1.0, static_cast<int>(validBits) - 1);
        // The half step is added away from zero before the cut. It cannot leave the range: with 24
        // valid bits -1.0 becomes -8388608.5 and is cut back to -8388608. Double is needed here,
        // as float cannot hold 2147483647 for 32 valid bits.
        const double rounded =
            value < 0.0 ? std::trunc(fullScale * value - 0.5) : std::trunc((fullScale - 1.0) * value + 0.5);
        // Unsigned shift: the sign bit of a negative sample moves up without
        // the undefined behaviour of shifting a negative int.
        const std::uint32_t bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded))
                                   << (Bytes * 8 - validBits);
        // For 1.0 with 20 valid bits in three bytes, 524287 has been shifted up by 4 to 0x7FFFF0,
        // so F0 FF 7F is stored and the four unused bits are zero.
        storeBits<Bytes>(bits, sample);
    }
}

template <unsigned Bytes>
void readFramesOf(const std::uint8_t* source, std::size_t frames, const FrameShape& shape, float* left,
                  float* right) noexcept {
    const unsigned validBits = shape.layout.validBits;
    const std::size_t stride = shape.bytesPerFrame;
    if (shape.channels == 1) {
        for (std::size_t i = 0; i < frames; ++i, source += stride) {
            const float sample = toFloat<Bytes>(source, validBits);
            left[i] = sample;
            right[i] = sample;
        }
        return;
    }
    // The stride covers the whole frame, so further channels are skipped: with six 16-bit channels
    // it is 12 bytes, of which the first four are read.
    for (std::size_t i = 0; i < frames; ++i, source += stride) {
        left[i] = toFloat<Bytes>(source, validBits);
        right[i] = toFloat<Bytes>(source + Bytes, validBits);
    }
}

// Clamping has to come before fromFloat: at 16 bits an unclamped 1.5 would scale to 49150 and be
// stored as the bit pattern of -16386.
template <unsigned Bytes>
void writeFramesOf(float* left, float* right, std::size_t frames, const FrameShape& shape,
                   std::uint8_t* destination) noexcept {
    const unsigned validBits = shape.layout.validBits;
    const std::size_t stride = shape.bytesPerFrame;
    const bool mono = shape.channels == 1;
    for (std::size_t i = 0; i < frames; ++i, destination += stride) {
        // Both outputs are clamped in place even for mono, so the buffers hold
        // what the stream carries.
        left[i] = clampSample(left[i]);
        right[i] = clampSample(right[i]);
        if (mono) {
            fromFloat<Bytes>(right[i], destination, validBits);
        } else {
            fromFloat<Bytes>(left[i], destination, validBits);
            fromFloat<Bytes>(right[i], destination + Bytes, validBits);
        }
    }
}

}  // namespace

// The 8- and 16-bit conversions ignore validBits and use the full container, so a layout with
// fewer valid bits there must be refused.
bool isSupportedLayout(PcmLayout layout) noexcept {
    switch (layout.containerBits) {
        case 8:
        case 16:
            return layout.validBits == layout.containerBits;
        case 24:
            return layout.validBits == 16 || layout.validBits == 20 || layout.validBits == 24;
        case 32:
            return layout.validBits == 16 || layout.validBits == 20 || layout.validBits == 24 || layout.validBits == 32;
        default:
            return false;
    }
}

float clampSample(float y) noexcept {
    // Written as a negated comparison because every ordered comparison with NaN is false; y <
    // -1.0f would let NaN through to the integer cast, where the result is undefined.
    if (!(y >= -1.0f)) return -1.0f;
    if (y > 1.0f) return 1.0f;
    return y;
}

float pcmSampleToFloat(const std::uint8_t* sample, PcmLayout layout) noexcept {
    switch (layout.containerBits) {
        case 8:
            return toFloat<1>(sample, 8);
        case 16:
            return toFloat<2>(sample, 16);
        case 24:
            return toFloat<3>(sample, layout.validBits);
        default:
            // Whatever is not 8, 16 or 24 is taken as four bytes. A new container size needs its
            // own case in all four of these switches.
            return toFloat<4>(sample, layout.validBits);
    }
}

void floatToPcmSample(float y, std::uint8_t* sample, PcmLayout layout) noexcept {
    switch (layout.containerBits) {
        case 8:
            fromFloat<1>(y, sample, 8);
            break;
        case 16:
            fromFloat<2>(y, sample, 16);
            break;
        case 24:
            fromFloat<3>(y, sample, layout.validBits);
            break;
        default:
            fromFloat<4>(y, sample, layout.validBits);
            break;
    }
}

// The source must hold frames × bytesPerFrame bytes; with zero frames nothing is touched.
void readFrames(const std::uint8_t* source, std::size_t frames, const FrameShape& shape, float* left,
                float* right) noexcept {
    switch (shape.layout.containerBits) {
        case 8:
            readFramesOf<1>(source, frames, shape, left, right);
            break;
        case 16:
            readFramesOf<2>(source, frames, shape, left, right);
            break;
        case 24:
            readFramesOf<3>(source, frames, shape, left, right);
            break;
        default:
            readFramesOf<4>(source, frames, shape, left, right);
            break;
    }
}

void writeFrames(float* left, float* right, std::size_t frames, const FrameShape& shape,
                 std::uint8_t* destination) noexcept {
    switch (shape.layout.containerBits) {
        case 8:
            writeFramesOf<1>(left, right, frames, shape, destination);
            break;
        case 16:
            writeFramesOf<2>(left, right, frames, shape, destination);
            break;
        case 24:
            writeFramesOf<3>(left, right, frames, shape, destination);
            break;
        default:
            writeFramesOf<4>(left, right, frames, shape, destination);
            break;
    }
}

}  // namespace qlumen
