// qlumen-plugin-holder: keeps one plug-in object, and so its DLL, loaded the
// way a playing media player does, until told to let go. The installer test
// runs setup against it.
//
//   qlumen-plugin-holder RELEASE_FILE
//
// Prints "holding PATH" (the DLL that COM loaded) once the object exists,
// then waits for RELEASE_FILE to appear. Exit status: 0 after releasing the
// object, 1 when it cannot be created, 2 for wrong usage, 3 when no release
// file appears within two minutes.
#include <windows.h>

#include <cstdio>
#include <string>

#include "com/ComPtr.h"
#include "plugin/Identifiers.h"
#include "tools/host/ToolSupport.h"

namespace {

constexpr ULONGLONG kGiveUpMs = 120000;
// A change notice that never comes costs at most this much.
constexpr ULONGLONG kLongestSleepMs = 1000;

bool fileExists(const wchar_t* path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Waits until the file exists, woken by name changes in its folder, or
// until timeoutMs have passed by the clock.
bool waitForFile(const wchar_t* path, ULONGLONG timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    std::wstring folder = path;
    const std::size_t slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? std::wstring(L".") : folder.substr(0, slash);
    const HANDLE change = FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    bool found = fileExists(path);
    while (!found) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        const DWORD wait = static_cast<DWORD>(deadline - now < kLongestSleepMs ? deadline - now : kLongestSleepMs);
        if (change == INVALID_HANDLE_VALUE) {
            Sleep(wait);
        } else if (WaitForSingleObject(change, wait) == WAIT_OBJECT_0) {
            FindNextChangeNotification(change);
        }
        found = fileExists(path);
    }
    if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
    return found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qlumen-plugin-holder RELEASE_FILE\n");
        return 2;
    }
    qlumen::host::ComApartment apartment;
    if (FAILED(apartment.result())) {
        std::fprintf(stderr, "qlumen-plugin-holder: CoInitializeEx failed: 0x%08lX\n",
                     static_cast<unsigned long>(apartment.result()));
        return 1;
    }
    qlumen::com::ComPtr<IUnknown> plugin;
    const HRESULT hr =
        CoCreateInstance(CLSID_KestrelPlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, plugin.putVoid());
    if (FAILED(hr)) {
        std::fprintf(stderr, "qlumen-plugin-holder: CoCreateInstance failed: 0x%08lX\n",
                     static_cast<unsigned long>(hr));
        return 1;
    }
    wchar_t modulePath[MAX_PATH] = L"";
    GetModuleFileNameW(GetModuleHandleW(L"DOZUZUVUD.dll"), modulePath, MAX_PATH);
    std::printf("holding %ls\n", modulePath);
    std::fflush(stdout);

    return waitForFile(argv[1], kGiveUpMs) ? 0 : 3;
}
