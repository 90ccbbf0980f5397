#include "plugin/MediaTypes.h"

#include <cstdint>
#include <cstring>

#include "com/MediaType.h"

namespace qlumen {
namespace {

const HRESULT kInvalidType = static_cast<HRESULT>(DMO_E_INVALIDTYPE);

// The extensible layout rules by container width.
bool validBitsFitContainer(WORD validBits, WORD containerBits) noexcept {
    if (validBits == 0 || validBits > containerBits) return false;
    return isSupportedLayout(PcmLayout{containerBits, validBits});
}

}  // namespace

HRESULT checkPcmType(const DMO_MEDIA_TYPE& proposed, const DMO_MEDIA_TYPE& other) noexcept {
    if (!IsEqualGUID(proposed.majortype, MEDIATYPE_Audio)) return kInvalidType;
    if (!IsEqualGUID(proposed.formattype, FORMAT_WaveFormatEx)) return kInvalidType;
    if (proposed.cbFormat < sizeof(WAVEFORMATEX) || proposed.pbFormat == nullptr) return kInvalidType;

    WAVEFORMATEX format;
    std::memcpy(&format, proposed.pbFormat, sizeof format);
    if (format.nChannels == 0 || format.nSamplesPerSec == 0 || format.nAvgBytesPerSec == 0 || format.nBlockAlign == 0 ||
        format.wBitsPerSample == 0) {
        return kInvalidType;
    }
    const WORD bits = format.wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return kInvalidType;

    switch (format.wFormatTag) {
        case WAVE_FORMAT_PCM:
            if (bits != 8 && bits != 16) return kInvalidType;
            break;
        case WAVE_FORMAT_EXTENSIBLE: {
            // The extensible fields lie beyond the first 18 bytes.
            if (proposed.cbFormat < sizeof(WAVEFORMATEXTENSIBLE)) return kInvalidType;
            WAVEFORMATEXTENSIBLE extensible;
            std::memcpy(&extensible, proposed.pbFormat, sizeof extensible);
            if (!IsEqualGUID(extensible.SubFormat, kSubFormatPcm)) return kInvalidType;
            if (!validBitsFitContainer(extensible.Samples.wValidBitsPerSample, bits)) return kInvalidType;
            break;
        }
        default:
            return kInvalidType;
    }

    // The conversion walks frames by nBlockAlign and times blocks by
    // nAvgBytesPerSec: both must say what the rest of the format says.
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(format.nChannels) * (bits / 8u);
    if (format.nBlockAlign != frameBytes) return kInvalidType;
    if (static_cast<std::uint64_t>(format.nSamplesPerSec) * format.nBlockAlign != format.nAvgBytesPerSec) {
        return kInvalidType;
    }
    if (format.nSamplesPerSec < kMinStreamRateHz || format.nSamplesPerSec > kMaxStreamRateHz) return kInvalidType;

    if (!com::isMediaTypeSet(other)) return S_OK;

    if (!IsEqualGUID(proposed.majortype, other.majortype) || !IsEqualGUID(proposed.subtype, other.subtype)) {
        return kInvalidType;
    }
    // The other type passed this check when it was stored, so its block holds
    // at least a WAVEFORMATEX.
    WAVEFORMATEX otherFormat;
    std::memcpy(&otherFormat, other.pbFormat, sizeof otherFormat);
    if (format.nChannels != otherFormat.nChannels || format.nSamplesPerSec != otherFormat.nSamplesPerSec ||
        format.nAvgBytesPerSec != otherFormat.nAvgBytesPerSec || format.nBlockAlign != otherFormat.nBlockAlign ||
        format.wBitsPerSample != otherFormat.wBitsPerSample || format.wFormatTag != otherFormat.wFormatTag) {
        return kInvalidType;
    }
    return S_OK;
}

PcmFormat pcmFormatOf(const DMO_MEDIA_TYPE& checkedType) noexcept {
    WAVEFORMATEX format;
    std::memcpy(&format, checkedType.pbFormat, sizeof format);
    PcmLayout layout{format.wBitsPerSample, format.wBitsPerSample};
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        WAVEFORMATEXTENSIBLE extensible;
        std::memcpy(&extensible, checkedType.pbFormat, sizeof extensible);
        layout.validBits = extensible.Samples.wValidBitsPerSample;
    }
    return PcmFormat{format.nSamplesPerSec, format.nAvgBytesPerSec,
                     FrameShape{format.nChannels, format.nBlockAlign, layout}};
}

}  // namespace qlumen
