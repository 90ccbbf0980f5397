// The module's entry point and its four exports.
#include <windows.h>
#include <objbase.h>
#include <olectl.h>

#include "com/ModuleLock.h"
#include "module/ObjectMap.h"
#include "module/Registration.h"

// [any thread, under the loader lock] Thread notifications are switched
// off: nothing here keeps per-thread state.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            qlumen::module::initialiseModule(instance);
            DisableThreadLibraryCalls(instance);
            break;
        case DLL_PROCESS_DETACH:
            qlumen::module::terminateModule();
            break;
        default:
            break;
    }
    return TRUE;
}

// [any thread]
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    return qlumen::module::getClassObject(clsid, riid, object);
}

// [any thread]
STDAPI DllCanUnloadNow() {
    return qlumen::com::moduleLockCount() == 0 ? S_OK : S_FALSE;
}

// [any thread, COM initialised by the caller]
STDAPI DllRegisterServer() {
    return qlumen::module::registerServer();
}

// [any thread, COM initialised by the caller]
STDAPI DllUnregisterServer() {
    return qlumen::module::unregisterServer();
}
