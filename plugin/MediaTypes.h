// The PCM media types the plug-in object accepts.
#pragma once

#include "com/DmoHeaders.h"
#include "hosting/PcmPipeline.h"

namespace qlumen {

// Sample rates the effect is designed for; types outside are refused rather
// than processed at a rate the effect would silently clamp.
inline constexpr DWORD kMinStreamRateHz = 1000;
inline constexpr DWORD kMaxStreamRateHz = 1310000;

// KSDATAFORMAT_SUBTYPE_PCM, spelled out so no extra import library is needed.
inline constexpr GUID kSubFormatPcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// [any thread] S_OK when `proposed` is a PCM type the conversion can stream
// soundly and, if `other` is set, describes the same format; otherwise
// DMO_E_INVALIDTYPE.
//
// Beyond the tag and layout rules, the format block must be self-consistent:
// nBlockAlign = nChannels × container bytes (the conversion steps through
// frames by it), nAvgBytesPerSec = nSamplesPerSec × nBlockAlign (time
// lengths are derived from it), the extensible fields are read only from a
// block that holds the whole WAVEFORMATEXTENSIBLE, and the rate lies within
// kMinStreamRateHz .. kMaxStreamRateHz. Any channel count from 1 is
// accepted: mono and the first two channels of a multichannel stream go
// through the effect (see FrameShape).
[[nodiscard]] HRESULT checkPcmType(const DMO_MEDIA_TYPE& proposed, const DMO_MEDIA_TYPE& other) noexcept;

// The numbers the streaming path needs, from a type that passed checkPcmType.
[[nodiscard]] PcmFormat pcmFormatOf(const DMO_MEDIA_TYPE& checkedType) noexcept;

}  // namespace qlumen
