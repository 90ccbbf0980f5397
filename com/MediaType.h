// The one owner of a DMO_MEDIA_TYPE (which has the layout of DirectShow's
// AM_MEDIA_TYPE): it frees the format block and the IUnknown with
// MoFreeMediaType, and is all zero (not set) when empty.
#pragma once

#include "com/DmoHeaders.h"

#include <strmif.h>

namespace qlumen::com {

// A type counts as set when its major type is not the null GUID.
[[nodiscard]] bool isMediaTypeSet(const DMO_MEDIA_TYPE& type) noexcept;

class OwnedMediaType {
public:
    OwnedMediaType() noexcept = default;
    ~OwnedMediaType() { clear(); }
    OwnedMediaType(const OwnedMediaType&) = delete;
    OwnedMediaType& operator=(const OwnedMediaType&) = delete;

    [[nodiscard]] const DMO_MEDIA_TYPE& get() const noexcept { return type_; }
    // The same bytes seen as a DirectShow type, for pins.
    [[nodiscard]] const AM_MEDIA_TYPE& asAmMediaType() const noexcept {
        return reinterpret_cast<const AM_MEDIA_TYPE&>(type_);
    }
    [[nodiscard]] bool isSet() const noexcept { return isMediaTypeSet(type_); }

    // Frees what is held and hands out the empty type for an out parameter
    // that fills it (GetInputType, MoInitMediaType, ...).
    [[nodiscard]] DMO_MEDIA_TYPE* put() noexcept;
    [[nodiscard]] AM_MEDIA_TYPE* putAmMediaType() noexcept { return reinterpret_cast<AM_MEDIA_TYPE*>(put()); }

    // Frees what is held, then stores a deep copy of source. On failure the
    // old copy is already gone and the type is left unset.
    [[nodiscard]] HRESULT assign(const DMO_MEDIA_TYPE& source) noexcept;
    void clear() noexcept;

private:
    DMO_MEDIA_TYPE type_{};
};

}  // namespace qlumen::com
