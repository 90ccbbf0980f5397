// A stand-in for the media player's plug-in registrar, for test prefixes
// that have no player. It records every call it receives in the file named
// by QLUMEN_REGISTRAR_LOG (appending, UTF-8), and answers
// QLUMEN_REGISTRAR_REGISTER_RESULT / QLUMEN_REGISTRAR_UNREGISTER_RESULT
// (an HRESULT in hexadecimal, 0x…) or S_OK.
#include <windows.h>
#include <objbase.h>
#include <olectl.h>
#include <mediaobj.h>
#include <dmoreg.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "com/ClassFactory.h"
#include "com/ComObject.h"
#include "com/Handles.h"
#include "com/ModuleLock.h"
#include "com/RegistryScriptRunner.h"
#include "wmp/WmpInterfaces.h"

namespace {

using qlumen::com::ComObjectRoot;

// Set when the DLL is attached. The registration exports need it to find the script among this
// DLL's own resources.
HINSTANCE moduleInstance = nullptr;
// Made by the first DllGetClassObject call for the served class and kept, with one reference held
// here until the DLL is detached.
qlumen::com::CachedClassFactory* factory = nullptr;

constexpr UINT registryScript = 1;

// Returns an empty string when the variable is unset, empty or too long. For a value that doesn't
// fit, Windows returns the size needed, which is at least 1024 here, and the buffer must not be
// read then.
std::wstring environment(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
    return length == 0 || length >= 1024 ? std::wstring() : std::wstring(buffer, length);
}

// Base 16 accepts the number with or without 0x: "0x80004005" becomes the HRESULT 0x80004005, a
// failure. Text that doesn't begin with a hexadecimal number gives 0, which is S_OK.
HRESULT configuredResult(const wchar_t* name) {
    const std::wstring text = environment(name);
    return text.empty() ? S_OK : static_cast<HRESULT>(std::wcstoul(text.c_str(), nullptr, 16));
}

// The braced text form takes 38 characters and a terminator, so 64 are enough.
std::wstring guidText(const GUID& guid) {
    wchar_t buffer[64] = {};
    StringFromGUID2(guid, buffer, 64);
    return buffer;
}

// The quotes keep an empty string, logged as '', apart from a null pointer, logged as (null).
std::wstring textOrNull(const wchar_t* text) {
    return text == nullptr ? L"(null)" : L"'" + std::wstring(text) + L"'";
}

// Without a log path nothing is written, and a file that can't be opened is passed over silently,
// so logging never changes the answer by a returned error. Building the strings can throw,
// however, so callers need a catch.
void record(const std::wstring& lines) {
    const std::wstring path = environment(L"QLUMEN_REGISTRAR_LOG");
    if (path.empty()) {
        return;
    }
    // The first call only measures, the second converts. The length is passed explicitly, so no
    // terminator is counted and none gets into the log.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, lines.c_str(), static_cast<int>(lines.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, lines.c_str(), static_cast<int>(lines.size()), utf8.data(), bytes, nullptr,
                        nullptr);
    // With append access alone, each write lands at the end of the file, and OPEN_ALWAYS creates
    // the file on the first call. Others may read meanwhile, but not open it for writing.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
}

class StandInRegistrar : public ComObjectRoot, public IWMPMediaPluginRegistrar {
public:
    StandInRegistrar() noexcept = default;

    // Adds no reference to the pointer it returns. The cast picks the interface base explicitly,
    // because the class has two bases and a void pointer keeps no type to adjust later. IUnknown
    // gives the same pointer as the registrar interface.
    void* interfaceFor(REFIID riid) noexcept {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(IWMPMediaPluginRegistrar))) {
            return static_cast<IWMPMediaPluginRegistrar*>(this);
        }
        return nullptr;
    }

    // Logs first and answers afterwards, so a call that is set to fail still appears in the log.
    // No exception may cross a COM call, hence the catch.
    HRESULT STDMETHODCALLTYPE WMPRegisterPlayerPlugin(LPWSTR friendlyName, LPWSTR description, LPWSTR uninstallString,
                                                      DWORD priority, GUID pluginType, CLSID clsid, UINT cMediaTypes,
                                                      LPVOID pMediaTypes) noexcept override {
        try {
            std::wstring lines = L"WMPRegisterPlayerPlugin\n";
            lines += L"friendlyName=" + textOrNull(friendlyName) + L"\n";
            lines += L"description=" + textOrNull(description) + L"\n";
            lines += L"uninstallString=" + textOrNull(uninstallString) + L"\n";
            lines += L"priority=" + std::to_wstring(priority) + L"\n";
            lines += L"pluginType=" + guidText(pluginType) + L"\n";
            lines += L"clsid=" + guidText(clsid) + L"\n";
            lines += L"mediaTypeCount=" + std::to_wstring(cMediaTypes) + L"\n";
            const auto* types = static_cast<const DMO_PARTIAL_MEDIATYPE*>(pMediaTypes);
            // Lists at most 16 types, and none for a null pointer, while mediaTypeCount shows the
            // number as it was passed: for 20 types the log says 20, followed by 16 lines.
            for (UINT i = 0; types != nullptr && i < cMediaTypes && i < 16; ++i) {
                lines += L"mediaType=" + guidText(types[i].type) + L" " + guidText(types[i].subtype) + L"\n";
            }
            record(lines);
            return configuredResult(L"QLUMEN_REGISTRAR_REGISTER_RESULT");
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT STDMETHODCALLTYPE WMPUnRegisterPlayerPlugin(GUID pluginType, CLSID clsid) noexcept override {
        try {
            record(L"WMPUnRegisterPlayerPlugin\npluginType=" + guidText(pluginType) + L"\nclsid=" + guidText(clsid) +
                   L"\n");
            return configuredResult(L"QLUMEN_REGISTRAR_UNREGISTER_RESULT");
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
};

// The creation function that the class factory is given below.
HRESULT createStandInRegistrar(IUnknown* outer, REFIID riid, void** object) noexcept {
    return qlumen::com::createComObject<StandInRegistrar>(outer, riid, object);
}

}  // namespace

// The cached factory's reference is given back on detach, and only if a client ever asked for the
// class.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        moduleInstance = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && factory != nullptr) {
        factory->Release();
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_WMPMediaPluginRegistrar)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // Test-only: calls from several threads at once do not happen here.
    if (factory == nullptr) {
        // On success the factory variable holds the DLL's own reference, and later calls skip this
        // step. On failure the caller's pointer is already null.
        const HRESULT created = qlumen::com::CachedClassFactory::create(&createStandInRegistrar, &factory);
        if (FAILED(created)) {
            return created;
        }
    }
    // Gives the caller a reference of its own, apart from the cached one, or an error when the
    // factory lacks the interface.
    return factory->QueryInterface(riid, object);
}

// Answers from the module's lock count alone, without a look at the cached factory.
STDAPI DllCanUnloadNow() {
    return qlumen::com::moduleLockCount() == 0 ? S_OK : S_FALSE;
}

// Registering and unregistering run the same script resource in opposite modes, so an entry is
// described in one place only.
STDAPI DllRegisterServer() {
    return qlumen::com::runRegistryScriptResource(moduleInstance, registryScript,
                                                  qlumen::com::RegistryScriptMode::registering);
}

STDAPI DllUnregisterServer() {
    return qlumen::com::runRegistryScriptResource(moduleInstance, registryScript,
                                                  qlumen::com::RegistryScriptMode::unregistering);
}
