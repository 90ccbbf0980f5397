// PCM media types as a player builds them for its DSP plug-ins, and the way
// back from a connected type to the PCM layout.
#pragma once

#include <windows.h>
#include <mediaobj.h>
#include <strmif.h>

#include <string>

#include "com/MediaType.h"
#include "tools/host/WavFile.h"

namespace qlumen::host {

using com::OwnedMediaType;

// MEDIATYPE_Audio / MEDIASUBTYPE_PCM / FORMAT_WaveFormatEx for format: a
// WAVEFORMATEX (cbFormat 18) for 8- and 16-bit samples in one or two
// channels, a WAVEFORMATEXTENSIBLE (cbFormat 40) for wider samples, fewer
// valid bits than the container or more channels.
[[nodiscard]] HRESULT makePcmMediaType(const PcmFormat& format, OwnedMediaType& type) noexcept;
// The same, always as WAVEFORMATEXTENSIBLE.
[[nodiscard]] HRESULT makeExtensiblePcmMediaType(const PcmFormat& format, OwnedMediaType& type) noexcept;

// The PCM layout a connected audio type describes; false with a reason for
// anything but integer PCM in a WAVEFORMATEX or WAVEFORMATEXTENSIBLE block.
[[nodiscard]] bool pcmFormatOfMediaType(const AM_MEDIA_TYPE& type, PcmFormat& format, std::string& error);

// "0x80040207 (No combination of intermediate filters could be found...)".
[[nodiscard]] std::string hresultText(HRESULT hr);

}  // namespace qlumen::host
