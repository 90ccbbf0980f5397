#include "PageTestSupport.h"

#include "plugin/Identifiers.h"
#include "plugin/SettingsStore.h"
#include "ui/KestrelPropertyPage.h"

namespace qlumen::ui::test {
namespace {

using GetClassObjectProc = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

HMODULE pluginModule = nullptr;
GetClassObjectProc getClassObject = nullptr;
HKEY privateRoot = nullptr;
constexpr char kPrivateRootPath[] = "Software\\Qlumen ui tests";

// One static object serves the whole program, so AddRef and Release return constants and
// QueryInterface hands out the pointer without counting.
class PageClassFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept override {
        return createKestrelPropertyPage(outer, riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }
};
PageClassFactory pageFactory;

}  // namespace

// Each step needs the one before: factory, object, control interface, then effect and presets. A
// failure is recorded but does not stop the calling test, which may get a partly empty Plugin and
// must check the members it uses.
Plugin makePlugin() {
    Plugin plugin;
    ComPtr<IClassFactory> factory;
    // EXPECT_ is needed here because a fatal ASSERT_ returns void and cannot compile in a function
    // with a result.
    EXPECT_NE(getClassObject, nullptr);
    if (getClassObject == nullptr ||
        FAILED(getClassObject(CLSID_KestrelPlugin, IID_IClassFactory, factory.putVoid()))) {
        ADD_FAILURE() << "no class factory for the plug-in";
        return plugin;
    }
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, plugin.object.putVoid()), S_OK);
    if (!plugin.object) {
        return plugin;
    }
    EXPECT_EQ(plugin.object->QueryInterface(IID_IKestrelControl, plugin.control.putVoid()), S_OK);
    if (plugin.control) {
        EXPECT_EQ(plugin.control->GetEffect(&plugin.effect), S_OK);
        EXPECT_EQ(plugin.control->GetPresetTable(&plugin.presets), S_OK);
    }
    return plugin;
}

// Unlike makePlugin, records no test failure; the caller gets the HRESULT and judges it.
HRESULT createModulePage(REFIID riid, void** object) {
    if (getClassObject == nullptr) {
        return E_UNEXPECTED;
    }
    ComPtr<IClassFactory> factory;
    const HRESULT got = getClassObject(CLSID_KestrelPropertyPage, IID_IClassFactory, factory.putVoid());
    if (FAILED(got)) {
        return got;
    }
    return factory->CreateInstance(nullptr, riid, object);
}

HRESULT FakeSite::QueryInterface(REFIID riid, void** object) noexcept {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPageSite)) {
        *object = static_cast<IPropertyPageSite*>(this);
        // The caller owes a Release for this; a balanced pair takes references from 0 to 1 and
        // back to 0.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG FakeSite::Release() noexcept {
    return static_cast<ULONG>(InterlockedDecrement(&references));
}

HRESULT FakeSite::GetLocaleID(LCID* locale) noexcept {
    if (locale == nullptr) {
        return E_POINTER;
    }
    *locale = LOCALE_USER_DEFAULT;
    return S_OK;
}

HRESULT FakeSite::GetPageContainer(IUnknown** container) noexcept {
    if (container == nullptr) {
        return E_POINTER;
    }
    *container = nullptr;
    return E_NOTIMPL;
}

HRESULT PlainObject::QueryInterface(REFIID riid, void** object) noexcept {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Converts only when exactly four bytes are stored, without looking at type. Bytes 2C 01 00 00
// give 300; three or five bytes give 0, the same as a stored zero, so check the size where that
// matters.
DWORD RawValue::dword() const {
    DWORD value = 0;
    if (data.size() == sizeof value) {
        memcpy(&value, data.data(), sizeof value);
    }
    return value;
}

// A missing key, a missing value and data longer than the 1024-byte buffer all come back as
// nullopt.
std::optional<RawValue> readSettingsValue(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settings::kKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    RawValue value;
    char data[1024];
    DWORD size = sizeof data;
    const LSTATUS status = RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The query has set size to the stored byte count, so a string saved with its terminator keeps
    // it: "ab" gives three bytes.
    value.data.assign(data, size);
    return value;
}

bool settingsKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settings::kKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// Results are ignored, so an absent key is fine. Call it only while the redirection is in place,
// or it deletes from the user's real registry.
void removeSettingsKey() {
    RegDeleteTreeA(HKEY_CURRENT_USER, settings::kKeyPath);
    RegDeleteKeyA(HKEY_CURRENT_USER, settings::kKeyPath);
}

void PageTestEnvironment::SetUp() {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    pluginModule = LoadLibraryA(QLUMEN_PLUGIN_DLL_NAME);
    ASSERT_NE(pluginModule, nullptr) << "cannot load " QLUMEN_PLUGIN_DLL_NAME;
    getClassObject = reinterpret_cast<GetClassObjectProc>(
        reinterpret_cast<void*>(GetProcAddress(pluginModule, "DllGetClassObject")));
    ASSERT_NE(getClassObject, nullptr);
    // Parallel test programs in the one prefix never meet in the registry.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kPrivateRootPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &privateRoot,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, privateRoot), ERROR_SUCCESS);
}

void PageTestEnvironment::TearDown() {
    // Must come first: with the redirection still on, the deletions below would look for the path
    // inside the private key and leave the branch behind.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(privateRoot);
    RegDeleteTreeA(HKEY_CURRENT_USER, kPrivateRootPath);
    RegDeleteKeyA(HKEY_CURRENT_USER, kPrivateRootPath);
    // The DLL stays loaded: objects of its classes may still be cached by COM.
    CoUninitialize();
}

PageClassRegistration::PageClassRegistration() {
    if (FAILED(CoRegisterClassObject(CLSID_KestrelPropertyPage, &pageFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                     &cookie_))) {
        cookie_ = 0;
    }
}

PageClassRegistration::~PageClassRegistration() {
    if (cookie_ != 0) {
        CoRevokeClassObject(cookie_);
    }
}

// One environment for the whole test program: every test that makes
// plug-in objects or reads the settings key runs inside it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new PageTestEnvironment);

}  // namespace qlumen::ui::test
