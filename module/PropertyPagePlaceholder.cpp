#include "module/PropertyPagePlaceholder.h"

namespace qlumen::module {

// The property page is not built yet: its class is registered and served so
// that its identifier, script and row are final, but creating an instance
// answers that the class is not available until the page itself arrives.
HRESULT createKestrelPropertyPage(IUnknown* /*outer*/, REFIID /*riid*/, void** object) noexcept {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace qlumen::module
