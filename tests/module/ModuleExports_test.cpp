// DOZUZUVUD.dll through its own exports, loaded as a host loads it.
#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <mediaobj.h>

#include <gtest/gtest.h>

#include <string>

#include "com/ComPtr.h"
#include "com/Handles.h"
#include "plugin/Identifiers.h"
#include "tests/support/CountingOuter.h"
#include "wmp/WmpInterfaces.h"

namespace {

using qlumen::com::ComPtr;
using qlumen::testing::CountingOuter;

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

// Gives null when the module has no export of that name, which the suite's setup checks. The cast
// checks nothing, so Function must match the export's real signature and calling convention.
template <class Function>
Function exportOf(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A class the module doesn't serve, for the refusal test.
constexpr CLSID unknownClass = {0x0badc0de, 0x1234, 0x5678, {0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78}};

// The DLL stays loaded for the whole program: a module the process once
// loaded is what hosts see too.
class ModuleExportsTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. An ASSERT that fails here only leaves this
    // function, which is why SetUp() looks at the module again before it calls through the
    // pointers.
    static void SetUpTestSuite() {
        // S_OK and not merely success: S_FALSE would mean that COM was already initialised on this
        // thread.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        module.reset(LoadLibraryW(L"DOZUZUVUD.dll"));
        ASSERT_TRUE(module) << "DOZUZUVUD.dll next to the test: " << GetLastError();
        getClassObject = exportOf<GetClassObjectFunction>(module.get(), "DllGetClassObject");
        canUnloadNow = exportOf<CanUnloadNowFunction>(module.get(), "DllCanUnloadNow");
        ASSERT_NE(getClassObject, nullptr);
        ASSERT_NE(canUnloadNow, nullptr);
    }
    // The module goes before COM is shut down. The two function pointers keep their old addresses
    // afterwards, so nothing may call them from here on.
    static void TearDownTestSuite() {
        module.reset();
        CoUninitialize();
    }

    // All tests share one loaded module and so one lock count. Starting from S_OK keeps a
    // reference leaked by one test from being blamed on the next.
    void SetUp() override {
        ASSERT_TRUE(module);
        ASSERT_EQ(canUnloadNow(), S_OK) << "a test before left something alive";
    }
    // The locals of the test body are destroyed before this runs, so a ComPtr still held at the
    // end of a test is already released and doesn't count as a leak.
    void TearDown() override { EXPECT_EQ(canUnloadNow(), S_OK) << "everything released"; }

    // Uses EXPECT because an ASSERT can't be used in a function that returns a value. On failure
    // the pointer comes back empty, and callers that go on to use it should check it first.
    static ComPtr<IClassFactory> factoryOf(REFCLSID clsid) {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, factory.putVoid()), S_OK);
        return factory;
    }

    // Static, because a new fixture object is made for each test while the module has to outlast
    // them all.
    static inline qlumen::com::UniqueHModule module;
    static inline GetClassObjectFunction getClassObject = nullptr;
    static inline CanUnloadNowFunction canUnloadNow = nullptr;
};

TEST_F(ModuleExportsTest, ServesBothClassesWithOneCachedFactoryEach) {
    for (const CLSID* clsid : {&CLSID_KestrelPlugin, &CLSID_KestrelPropertyPage}) {
        ComPtr<IClassFactory> first = factoryOf(*clsid);
        ASSERT_TRUE(first);
        // COM identity is defined on IUnknown alone: pointers to other interfaces of one object
        // may differ. So both sides are asked for IUnknown before they are compared.
        ComPtr<IUnknown> again;
        ASSERT_EQ(getClassObject(*clsid, IID_IUnknown, again.putVoid()), S_OK);
        ComPtr<IUnknown> identity;
        ASSERT_EQ(first.queryTo(identity), S_OK);
        EXPECT_EQ(again.get(), identity.get()) << "the cached factory is handed out again";
    }
    // Both temporary pointers live to the end of the statement, so the two factories exist
    // together and can't share an address by reuse.
    EXPECT_NE(factoryOf(CLSID_KestrelPlugin).get(), factoryOf(CLSID_KestrelPropertyPage).get());
}

TEST_F(ModuleExportsTest, RefusesUnknownClassesAndNullOutPointers) {
    // A non-null start value shows that the call itself clears the pointer on failure. With null
    // here, an untouched pointer would pass as well.
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(getClassObject(unknownClass, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);

    EXPECT_EQ(getClassObject(CLSID_KestrelPlugin, IID_IClassFactory, nullptr), E_POINTER);

    // Set again, since the first refusal has cleared it. This time the class is known but its
    // factory doesn't offer the interface asked for.
    object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(getClassObject(CLSID_KestrelPlugin, __uuidof(IMediaObject), &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

// Takes the two kinds of lock one after the other, a held factory reference and LockServer, and
// shows that either one alone is enough to keep the module loaded.
TEST_F(ModuleExportsTest, HeldFactoryAndLockServerKeepTheModuleLoaded) {
    ComPtr<IClassFactory> factory = factoryOf(CLSID_KestrelPlugin);
    ASSERT_TRUE(factory);
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "a factory held outside the class table is a lock";
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "LockServer(TRUE) outlives the factory reference";

    // The lock is given back through a newly fetched factory pointer, so it belongs to the module
    // and not to the pointer that took it. The new reference is itself a lock, hence S_FALSE until
    // it is reset.
    factory = factoryOf(CLSID_KestrelPlugin);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    factory.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(ModuleExportsTest, LivingPluginObjectKeepsTheModuleLoaded) {
    // Declared outside the block so that it outlives the factory, whose reference ends at the
    // closing brace.
    ComPtr<IMediaObject> plugin;
    {
        ComPtr<IClassFactory> factory = factoryOf(CLSID_KestrelPlugin);
        ASSERT_TRUE(factory);
        ASSERT_EQ(factory->CreateInstance(nullptr, __uuidof(IMediaObject), plugin.putVoid()), S_OK);
    }
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "with the factory released, the object alone keeps the lock";

    ComPtr<IWMPPluginEnable> enable;
    EXPECT_EQ(plugin.queryTo(enable), S_OK);
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(plugin.queryTo(pages), S_OK);
    // GetPages allocates the array and the caller owns it, so it must be freed with CoTaskMemFree
    // below.
    CAUUID pageList{};
    ASSERT_EQ(pages->GetPages(&pageList), S_OK);
    ASSERT_EQ(pageList.cElems, 1u);
    EXPECT_TRUE(IsEqualCLSID(pageList.pElems[0], CLSID_KestrelPropertyPage))
        << "the page the player is sent to is the one this module serves";
    CoTaskMemFree(pageList.pElems);

    // The extra interfaces go first: the module must still be locked while the plugin pointer is
    // left, and free as soon as that last reference is gone.
    enable.reset();
    pages.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    plugin.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(ModuleExportsTest, FactoryRefusesNullOutPointerAndUnknownInterfaces) {
    ComPtr<IClassFactory> factory = factoryOf(CLSID_KestrelPlugin);
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->CreateInstance(nullptr, __uuidof(IMediaObject), nullptr), E_POINTER);
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // The test's own factory reference is a lock too. It has to go before the question, or it
    // would hide whether the refused object had left one behind.
    factory.reset();
    EXPECT_EQ(canUnloadNow(), S_OK) << "the refused object was torn down";
}

// Both classes: an outer object may ask for IUnknown only.
TEST_F(ModuleExportsTest, OuterObjectMayAskForIUnknownOnly) {
    const struct {
        const CLSID* clsid;
        IID asked;
    } cases[] = {{&CLSID_KestrelPlugin, __uuidof(IMediaObject)},
                 {&CLSID_KestrelPlugin, __uuidof(IWMPPluginEnable)},
                 {&CLSID_KestrelPropertyPage, __uuidof(IPropertyPage)}};
    for (const auto& refused : cases) {
        ComPtr<IClassFactory> factory = factoryOf(*refused.clsid);
        ASSERT_TRUE(factory);
        // A new outer object for each case. Its count must be 1 again after the refusal: a
        // reference that the failed creation had kept would show here.
        CountingOuter outer;
        void* object = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(factory->CreateInstance(&outer, refused.asked, &object), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(outer.references, 1);
    }
}

TEST_F(ModuleExportsTest, AggregatedPluginKeepsTheOuterIdentity) {
    ComPtr<IClassFactory> factory = factoryOf(CLSID_KestrelPlugin);
    ASSERT_TRUE(factory);
    CountingOuter outer;
    IUnknown* inner = nullptr;
    // An aggregated object may only be created through IUnknown. The pointer returned is the inner
    // object's own IUnknown, which answers for itself and keeps its own count, unlike the
    // interfaces obtained through it.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    ASSERT_NE(inner, nullptr);
    // Needed before the queries below: a query on an interface of the inner object goes to the
    // outer one, which has to reach the inner object to answer for IWMPPluginEnable.
    outer.inner = inner;
    factory.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);

    IMediaObject* media = nullptr;
    ASSERT_EQ(inner->QueryInterface(__uuidof(IMediaObject), reinterpret_cast<void**>(&media)), S_OK);
    EXPECT_EQ(outer.references, 2) << "interfaces of the inner object count on the outer one";

    // Asked through the inner object's interface, IUnknown must still lead to the outer object, or
    // clients would see two identities for one object.
    IUnknown* identity = nullptr;
    ASSERT_EQ(media->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();

    IWMPPluginEnable* enable = nullptr;
    ASSERT_EQ(media->QueryInterface(__uuidof(IWMPPluginEnable), reinterpret_cast<void**>(&enable)), S_OK);
    enable->Release();
    media->Release();
    EXPECT_EQ(outer.references, 1);

    // Zero means that the creation reference was the only one counted on the inner object itself.
    // The outer count stays at 1, as it was before the creation.
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(outer.references, 1);
}

// The page is served by its own class; until the page exists, creating one
// must fail cleanly rather than hand out anything.
TEST_F(ModuleExportsTest, PropertyPageFactoryCreatesThePage) {
    ComPtr<IClassFactory> factory = factoryOf(CLSID_KestrelPropertyPage);
    ASSERT_TRUE(factory);
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(factory->CreateInstance(nullptr, __uuidof(IPropertyPage), page.putVoid()), S_OK);
    EXPECT_TRUE(page);
    factory.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "a live page keeps the module loaded";
    page.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

// The resources as built into the DLL: the registry scripts byte for byte
// (CR LF and tabs survive the tool chain and version control), the strings
// the player and the page show.
TEST_F(ModuleExportsTest, CarriesItsRegistryScriptsAndStrings) {
    // Builds the full expected script from a class identifier and a name, the only two parts in
    // which the scripts differ.
    const auto scriptFor = [](const char* clsid, const char* name) {
        return std::string("HKCR\r\n{\r\n\tNoRemove CLSID\r\n\t{\r\n\t\tForceRemove ") + clsid + " = s '" + name +
               "'\r\n\t\t{\r\n\t\t\tInprocServer32 = s '%MODULE%'\r\n\t\t\t{\r\n"
               "\t\t\t\tval ThreadingModel = s 'Apartment'\r\n\t\t\t}\r\n\t\t}\r\n\t}\r\n}\r\n";
    };
    const struct {
        UINT id;
        std::string text;
    } scripts[] = {{101, scriptFor(QLUMEN_CLSID_KESTREL_PLUGIN_TEXT, "Kestrel Class")},
                   {107, scriptFor(QLUMEN_CLSID_KESTREL_PROPERTY_PAGE_TEXT, "Kestrel PropertyPage Class")}};
    for (const auto& script : scripts) {
        HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(script.id), L"REGISTRY");
        ASSERT_NE(resource, nullptr) << script.id;
        // The pointer leads into the loaded module, so it needs no freeing and is valid only as
        // long as the module stays loaded.
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module.get(), resource)));
        ASSERT_NE(bytes, nullptr);
        // A resource is not null-terminated, so the length comes from SizeofResource. This also
        // makes additional bytes at the end count as a difference.
        EXPECT_EQ(std::string(bytes, SizeofResource(module.get(), resource)), script.text) << script.id;
    }

    const struct {
        UINT id;
        const char* text;
    } strings[] = {{102, "TORVEL Soft Q-lumen"},
                   {103, "Lumen Enricher"},
                   {104, "Q-lumen Properties"},
                   {105, "qlumen.pdf"},
                   {106, "Q-lumen Settings"}};
    for (const auto& expected : strings) {
        char buffer[512] = {};
        // LoadStringA returns the number of characters copied and 0 when the string is missing, so
        // a missing entry is reported by its number before the texts are compared.
        ASSERT_GT(LoadStringA(module.get(), expected.id, buffer, sizeof buffer), 0) << expected.id;
        EXPECT_STREQ(buffer, expected.text);
    }
}

}  // namespace
