// A DirectShow filter that re-describes 24- and 32-bit PCM as
// WAVEFORMATEXTENSIBLE, making up for a way in which Wine's DirectShow
// differs from the player's, so that a graph under Wine hosts the plug-in
// with the media types a player would give it. It hands its
// input samples on unchanged (only the type they announce is re-described),
// with end of stream, flushes and segments, on the upstream's thread.
#pragma once

#include <windows.h>
#include <strmif.h>

namespace qlumen::host {

// [ui thread] Goes between the WAVE parser and the DMO Wrapper. A WAV file
// of 24- or 32-bit samples carries an extensible format, and that is what a
// player gives its DSP plug-ins; Wine's WAVE parser re-describes such audio
// as plain WAVE_FORMAT_PCM, which no longer says how many bits are valid,
// and the plug-in refuses it. The filter accepts MEDIATYPE_Audio /
// MEDIASUBTYPE_PCM with a WAVEFORMATEX block of integer samples and offers
// downstream the WAVEFORMATEXTENSIBLE form of the same format (an
// extensible type is passed on as it is). A new filter with one reference,
// or E_OUTOFMEMORY.
[[nodiscard]] HRESULT createExtensibleFormatFilter(IBaseFilter** filter) noexcept;

}  // namespace qlumen::host
