// The host's own IMediaBuffer: a fixed block of memory with a length, as a
// player hands its DSP plug-ins for input and output.
#pragma once

#include <windows.h>
#include <mediaobj.h>

#include <memory>

#include "com/SingleInterfaceObject.h"

namespace qlumen::host {

class MediaBuffer final : public com::SingleInterfaceObject<MediaBuffer, IMediaBuffer, IID_IMediaBuffer> {
public:
    // [any thread] A buffer of capacity bytes, holding 0 bytes. E_OUTOFMEMORY
    // when the memory cannot be had; the caller owns the one reference.
    [[nodiscard]] static HRESULT create(DWORD capacity, MediaBuffer** buffer) noexcept;

    // [any thread] E_INVALIDARG beyond the capacity.
    HRESULT STDMETHODCALLTYPE SetLength(DWORD length) noexcept override;
    // [any thread]
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* maxLength) noexcept override;
    // [any thread] Either pointer may be null, not both.
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** buffer, DWORD* length) noexcept override;

    [[nodiscard]] BYTE* data() noexcept { return storage_.get(); }
    [[nodiscard]] DWORD length() const noexcept { return length_; }
    [[nodiscard]] DWORD capacity() const noexcept { return capacity_; }

private:
    MediaBuffer(std::unique_ptr<BYTE[]> storage, DWORD capacity) noexcept
        : storage_(std::move(storage)), capacity_(capacity) {}
    friend SingleInterfaceObject;
    ~MediaBuffer() = default;

    std::unique_ptr<BYTE[]> storage_;
    DWORD capacity_;
    DWORD length_ = 0;
};

}  // namespace qlumen::host
