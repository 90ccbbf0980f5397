/*
 * Allocates a fixed block together with the COM object that owns it, and tracks how many of its
 * bytes are in use, never more than the capacity.
 */
#include "tools/host/MediaBuffer.h"

#include <new>

namespace qlumen::host {

HRESULT MediaBuffer::create(DWORD capacity, MediaBuffer** buffer) noexcept {
    if (buffer == nullptr) return E_POINTER;
    *buffer = nullptr;
    // One byte at least, so that data() is never null.
    std::unique_ptr<BYTE[]> storage(new (std::nothrow) BYTE[capacity == 0 ? 1 : capacity]);
    if (!storage) return E_OUTOFMEMORY;
    *buffer = new (std::nothrow) MediaBuffer(std::move(storage), capacity);
    // If the object cannot be allocated, the unique_ptr still frees the storage.
    return *buffer == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT MediaBuffer::SetLength(DWORD length) noexcept {
    // A refused length leaves the previous one in place.
    if (length > capacity_) return E_INVALIDARG;
    length_ = length;
    return S_OK;
}

HRESULT MediaBuffer::GetMaxLength(DWORD* maxLength) noexcept {
    if (maxLength == nullptr) return E_POINTER;
    *maxLength = capacity_;
    return S_OK;
}

HRESULT MediaBuffer::GetBufferAndLength(BYTE** buffer, DWORD* length) noexcept {
    if (buffer == nullptr && length == nullptr) return E_POINTER;
    if (buffer != nullptr) *buffer = storage_.get();
    if (length != nullptr) *length = length_;
    return S_OK;
}

}  // namespace qlumen::host
