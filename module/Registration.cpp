#include "module/Registration.h"

#include <objbase.h>
#include <mediaobj.h>
#include <dmoreg.h>
#include <uuids.h>

#include <utility>

#include "com/ComPtr.h"
#include "com/Result.h"
#include "module/ObjectMap.h"
#include "plugin/Identifiers.h"
#include "resources/ResourceIds.h"
#include "wmp/WmpInterfaces.h"

namespace qlumen::module {
namespace {

// Lower priorities sit closer to the renderer.
constexpr DWORD pluginPriority = 1;

[[nodiscard]] HRESULT createRegistrar(com::ComPtr<IWMPMediaPluginRegistrar>& registrar) noexcept {
    // A pointer that came back with a failure is released by the holder.
    return CoCreateInstance(CLSID_WMPMediaPluginRegistrar, nullptr, CLSCTX_INPROC_SERVER,
                            __uuidof(IWMPMediaPluginRegistrar), registrar.putVoid());
}

}  // namespace

HRESULT loadStringToBstr(com::UniqueBstr& holder, HINSTANCE instance, UINT id) noexcept {
    char buffer[512];
    const int length = LoadStringA(instance, id, buffer, static_cast<int>(sizeof buffer));
    holder.reset();
    if (length <= 0) {
        return S_FALSE;
    }
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, buffer, length, nullptr, 0);
    QL_RETURN_LAST_ERROR_IF(wideLength <= 0);
    com::UniqueBstr text(SysAllocStringLen(nullptr, static_cast<UINT>(wideLength)));
    QL_RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
    QL_RETURN_LAST_ERROR_IF(MultiByteToWideChar(CP_ACP, 0, buffer, length, text.get(), wideLength) != wideLength);
    holder = std::move(text);
    return S_OK;
}

HRESULT registerServer() noexcept {
    com::ComPtr<IWMPMediaPluginRegistrar> registrar;
    QL_RETURN_IF_FAILED(createRegistrar(registrar));

    // A missing string is passed on as null.
    com::UniqueBstr friendlyName;
    com::UniqueBstr description;
    QL_RETURN_IF_FAILED(loadStringToBstr(friendlyName, moduleInstance(), IDS_PLUGIN_FRIENDLY_NAME));
    QL_RETURN_IF_FAILED(loadStringToBstr(description, moduleInstance(), IDS_PLUGIN_DESCRIPTION));

    DMO_PARTIAL_MEDIATYPE mediaTypes[] = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
    QL_RETURN_IF_FAILED(registrar->WMPRegisterPlayerPlugin(friendlyName.get(), description.get(), nullptr,
                                                           pluginPriority, WMP_PLUGINTYPE_DSP, CLSID_KestrelPlugin, 1,
                                                           mediaTypes));

    // Past this point the player's registration stays, whatever COM says.
    return runObjectMapScripts(com::RegistryScriptMode::registering);
}

HRESULT unregisterServer() noexcept {
    com::ComPtr<IWMPMediaPluginRegistrar> registrar;
    QL_RETURN_IF_FAILED(createRegistrar(registrar));

    // The player may not know the plug-in (never registered, or removed by
    // the user): that must not stop the class keys from going.
    (void)registrar->WMPUnRegisterPlayerPlugin(WMP_PLUGINTYPE_DSP, CLSID_KestrelPlugin);

    return runObjectMapScripts(com::RegistryScriptMode::unregistering);
}

}  // namespace qlumen::module
