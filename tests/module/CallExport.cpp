// Test helper: loads a DLL, calls one of its argument-less COM exports
// (DllRegisterServer, DllUnregisterServer, DllCanUnloadNow) with OLE
// initialised, as regsvr32 does, and prints the HRESULT as 0xXXXXXXXX.
// Exit status: 0 when the export was called, 2 when it could not be.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: CallExport DLL EXPORT\n");
        return 2;
    }
    if (FAILED(OleInitialize(nullptr))) {
        std::fprintf(stderr, "OleInitialize failed\n");
        return 2;
    }
    HMODULE module = LoadLibraryW(argv[1]);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load the DLL: %lu\n", GetLastError());
        return 2;
    }
    char exportName[128] = {};
    WideCharToMultiByte(CP_ACP, 0, argv[2], -1, exportName, sizeof exportName, nullptr, nullptr);
    using Export = HRESULT(STDAPICALLTYPE*)();
    auto function = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(module, exportName)));
    if (function == nullptr) {
        std::fprintf(stderr, "no export %s\n", exportName);
        return 2;
    }
    const HRESULT result = function();
    std::printf("0x%08lX\n", static_cast<unsigned long>(result));
    std::fflush(stdout);
    FreeLibrary(module);
    OleUninitialize();
    return 0;
}
