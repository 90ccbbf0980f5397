// Pass-through DirectShow filters that make up for two ways in which Wine's
// DirectShow differs from the player's, so that a graph under Wine hosts
// the plug-in with the media types and buffers a player would give it.
// Both hand their input samples on unchanged, with end of stream, flushes
// and segments, on the upstream's thread.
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
[[nodiscard]] HRESULT createExtensibleRedescriber(IBaseFilter** filter) noexcept;

// [ui thread] Goes after the DMO Wrapper. The wrapper sizes its output
// buffers with the alignment the plug-in reports (its frame size); Wine's
// memory allocator refuses an alignment that is not a power of two (6 bytes
// for 24-bit stereo) and the wrapper then streams nothing, where the
// player's allocators accept it. The filter's input offers an allocator
// that rounds the requested alignment up to a power of two. It accepts any
// audio type and passes it on unchanged. A new filter with one reference,
// or E_OUTOFMEMORY.
[[nodiscard]] HRESULT createAllocatorAligner(IBaseFilter** filter) noexcept;

// Whether a DMO output alignment of this many bytes gets Wine's allocator
// to refuse its buffers.
[[nodiscard]] constexpr bool needsAlignedAllocator(unsigned long alignment) noexcept {
  return alignment == 0 || (alignment & (alignment - 1)) != 0;
}

}  // namespace qlumen::host
