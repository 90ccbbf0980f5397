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

#include "com/ComPtr.h"
#include "plugin/Identifiers.h"
#include "tools/host/ToolSupport.h"

namespace {

constexpr DWORD kPollMs = 50;
constexpr DWORD kGiveUpMs = 120000;

bool fileExists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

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
    std::fprintf(stderr, "qlumen-plugin-holder: CoCreateInstance failed: 0x%08lX\n", static_cast<unsigned long>(hr));
    return 1;
  }
  wchar_t modulePath[MAX_PATH] = L"";
  GetModuleFileNameW(GetModuleHandleW(L"DOZUZUVUD.dll"), modulePath, MAX_PATH);
  std::printf("holding %ls\n", modulePath);
  std::fflush(stdout);

  for (DWORD waited = 0; !fileExists(argv[1]); waited += kPollMs) {
    if (waited >= kGiveUpMs) return 3;
    Sleep(kPollMs);
  }
  return 0;
}
