/*
 * Converts between the tools' PcmFormat and DirectShow or DMO media types, and turns HRESULTs into
 * readable text. Both builders share fillPcmMediaType and differ in how they choose between a
 * plain and an extensible block. Reading a type back accepts either form, and both directions run
 * checkPcmFormat, so a format it rejects is refused whichever way it travels.
 */
#include "tools/host/PcmMediaType.h"

#include <mmreg.h>
#include <uuids.h>

#include <cstdio>
#include <cstring>

extern "C" {
#include <dmort.h>
}

#include "com/Result.h"

namespace qlumen::host {
namespace {

// KSDATAFORMAT_SUBTYPE_PCM, spelled out so no extra import library is needed.
constexpr GUID kSubFormatPcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

HRESULT fillPcmMediaType(const PcmFormat& format, bool extensible, OwnedMediaType& owned) noexcept {
    // An empty string from checkPcmFormat means the format is acceptable; this runs before
    // anything is allocated.
    if (!checkPcmFormat(format).empty()) return E_INVALIDARG;
    DMO_MEDIA_TYPE& type = *owned.put();
    const DWORD formatBytes = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    // Allocates the format block at the size the chosen structure needs, so pbFormat can be
    // written below.
    QL_RETURN_IF_FAILED(MoInitMediaType(&type, formatBytes));
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = TRUE;
    type.bTemporalCompression = FALSE;
    type.lSampleSize = format.blockAlign();
    type.formattype = FORMAT_WaveFormatEx;
    type.pUnk = nullptr;
    std::memset(type.pbFormat, 0, formatBytes);

    auto* wave = reinterpret_cast<WAVEFORMATEX*>(type.pbFormat);
    wave->wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    wave->nChannels = format.channels;
    wave->nSamplesPerSec = format.sampleRate;
    wave->nAvgBytesPerSec = format.bytesPerSecond();
    wave->nBlockAlign = static_cast<WORD>(format.blockAlign());
    // Holds the container width, for example 32 for 24 valid bits; the valid width is stored
    // separately in the extensible tail.
    wave->wBitsPerSample = format.containerBits;
    // Counts the bytes that follow the basic structure: 40 - 18 = 22 for the extensible form.
    wave->cbSize = extensible ? sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX) : 0;
    if (extensible) {
        auto* tail = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(type.pbFormat);
        tail->Samples.wValidBitsPerSample = format.validBits;
        DWORD mask = format.channelMask;
        // Mono and stereo without a mask get the usual speaker positions. With more channels a
        // zero mask stays zero, which leaves the positions unspecified.
        if (mask == 0 && format.channels == 1) mask = SPEAKER_FRONT_CENTER;
        if (mask == 0 && format.channels == 2) mask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
        tail->dwChannelMask = mask;
        tail->SubFormat = kSubFormatPcm;
    }
    return S_OK;
}

}  // namespace

HRESULT makePcmMediaType(const PcmFormat& format, OwnedMediaType& type) noexcept {
    return fillPcmMediaType(format, needsExtensibleDescription(format), type);
}

HRESULT makeExtensiblePcmMediaType(const PcmFormat& format, OwnedMediaType& type) noexcept {
    // Forces the extensible form even where needsExtensibleDescription would settle for the plain
    // one.
    return fillPcmMediaType(format, true, type);
}

bool pcmFormatOfMediaType(const AM_MEDIA_TYPE& type, PcmFormat& format, std::string& error) {
    if (type.majortype != MEDIATYPE_Audio) {
        error = "not an audio type";
        return false;
    }
    // The minimum is the 16-byte PCMWAVEFORMAT, which lacks the cbSize field, so plain PCM blocks
    // without it pass. Nothing below reads cbSize.
    if (type.formattype != FORMAT_WaveFormatEx || type.pbFormat == nullptr || type.cbFormat < sizeof(PCMWAVEFORMAT)) {
        error = "audio type without a wave format block";
        return false;
    }
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    format = PcmFormat{};
    format.channels = wave->nChannels;
    format.sampleRate = wave->nSamplesPerSec;
    format.containerBits = wave->wBitsPerSample;
    // Plain PCM has no separate valid width, so the container width stands for both until an
    // extensible block says otherwise.
    format.validBits = wave->wBitsPerSample;
    if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // Checked before the cast, since the extensible fields lie beyond a shorter block.
        if (type.cbFormat < sizeof(WAVEFORMATEXTENSIBLE)) {
            error = "extensible wave format block is too short";
            return false;
        }
        const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(type.pbFormat);
        if (extensible->SubFormat != kSubFormatPcm) {
            error = "extensible sub-format is not integer PCM";
            return false;
        }
        format.extensible = true;
        // A zero here keeps the container width set above as the valid width.
        if (extensible->Samples.wValidBitsPerSample != 0) format.validBits = extensible->Samples.wValidBitsPerSample;
        format.channelMask = extensible->dwChannelMask;
    } else if (wave->wFormatTag != WAVE_FORMAT_PCM) {
        char text[64];
        std::snprintf(text, sizeof text, "wave format 0x%04X is not integer PCM", wave->wFormatTag);
        error = text;
        return false;
    }
    if (std::string problem = checkPcmFormat(format); !problem.empty()) {
        error = std::move(problem);
        return false;
    }
    // Compares the block's own frame size with the one computed from channels and container:
    // 24-bit stereo must say 6. On this and the other late failures, format has already been
    // overwritten.
    if (wave->nBlockAlign != format.blockAlign()) {
        error = "wave format block with an inconsistent block align";
        return false;
    }
    return true;
}

std::string hresultText(HRESULT hr) {
    char code[16];
    // The cast to unsigned prints a failure code as its usual eight hex digits, such as
    // 0x80004005.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    std::string text = code;
    char* message = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in message, which
    // is why a pointer to the pointer is passed. IGNORE_INSERTS leaves placeholders alone, as no
    // arguments are supplied.
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(&message), 0, nullptr);
    if (length > 0 && message != nullptr) {
        std::string description(message, length);
        // System messages usually end in a full stop and a line break, which would look wrong
        // inside the parentheses.
        while (!description.empty() && (description.back() == '\n' || description.back() == '\r' ||
                                        description.back() == ' ' || description.back() == '.'))
            description.pop_back();
        if (!description.empty()) text += " (" + description + ")";
    }
    // Frees the system's buffer; LocalFree accepts the null left when no message was found.
    LocalFree(message);
    return text;
}

}  // namespace qlumen::host
