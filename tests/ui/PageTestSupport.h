// What the page tests need beside windows: plug-in objects from the built
// DLL, a private registry root with a clean settings key, a page site, and
// the page's class served from this program.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "com/ComPtr.h"
#include "tests/support/WindowsUi.h"
#include "plugin/IKestrelControl.h"

namespace qlumen::ui::test {

using com::ComPtr;

// A plug-in object of the loaded DLL, as the player creates it.
struct Plugin {
    ComPtr<IUnknown> object;
    ComPtr<IKestrelControl> control;
    AEffect* effect = nullptr;
    PresetEntry* presets = nullptr;
};
Plugin makePlugin();
// A page as the DLL serves it, not this program's build of it.
HRESULT createModulePage(REFIID riid, void** object);

// A page site that answers only what a page may ask.
class FakeSite final : public IPropertyPageSite {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(InterlockedIncrement(&references)); }
    ULONG STDMETHODCALLTYPE Release() noexcept override;
    HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) noexcept override;
    HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) noexcept override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) noexcept override { return S_FALSE; }
    LONG references = 0;  // kept by the test; never deletes itself
};

// An object with no interface but IUnknown.
class PlainObject final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(InterlockedIncrement(&references)); }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        return static_cast<ULONG>(InterlockedDecrement(&references));
    }
    LONG references = 0;
};

// The settings value as stored.
struct RawValue {
    DWORD type = 0;
    std::string data;
    [[nodiscard]] DWORD dword() const;
};
std::optional<RawValue> readSettingsValue(const char* name);
bool settingsKeyExists();
void removeSettingsKey();

// Loads the DLL, redirects the current user's registry root to a private
// key, and starts each test with no settings key.
class PageTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// Serves the page's class (this program's build of it) to COM while alive.
class PageClassRegistration {
public:
    PageClassRegistration();
    ~PageClassRegistration();
    [[nodiscard]] bool registered() const { return cookie_ != 0; }

private:
    DWORD cookie_ = 0;
};

using qlumen::test::countProcessThreads;
using qlumen::test::countThreadWindows;

}  // namespace qlumen::ui::test
