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
  return *buffer == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT MediaBuffer::QueryInterface(REFIID riid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMediaBuffer) {
    *object = static_cast<IMediaBuffer*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG MediaBuffer::AddRef() noexcept { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG MediaBuffer::Release() noexcept {
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT MediaBuffer::SetLength(DWORD length) noexcept {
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
