#include "com/MediaType.h"

namespace qlumen::com {

bool isMediaTypeSet(const DMO_MEDIA_TYPE& type) noexcept {
    return !IsEqualGUID(type.majortype, GUID_NULL);
}

DMO_MEDIA_TYPE* OwnedMediaType::put() noexcept {
    clear();
    return &type_;
}

HRESULT OwnedMediaType::assign(const DMO_MEDIA_TYPE& source) noexcept {
    const HRESULT copied = MoCopyMediaType(put(), &source);
    if (FAILED(copied)) {
        // A failed copy holds no format block and took no reference on pUnk,
        // so there is nothing to free.
        type_ = DMO_MEDIA_TYPE{};
    }
    return copied;
}

void OwnedMediaType::clear() noexcept {
    if (type_.pbFormat != nullptr || type_.pUnk != nullptr) {
        MoFreeMediaType(&type_);
    }
    type_ = DMO_MEDIA_TYPE{};
}

}  // namespace qlumen::com
