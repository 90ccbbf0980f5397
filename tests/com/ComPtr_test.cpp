/*
 * Checks by counting that ComPtr, the unique resource wrappers and the module lock acquire and
 * release exactly as often as they should. A stack object with a visible reference count shows the
 * effect of each copy, move, put, attach and query at once. The wrapper test works on a real
 * string and a real registry key instead.
 */
#include "com/ComPtr.h"

#include <gtest/gtest.h>

#include <utility>

#include "com/Handles.h"
#include "com/ModuleLock.h"

namespace {

using qlumen::com::ComPtr;

// Counts references; answers IUnknown only.
class CountedUnknown final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (IsEqualIID(riid, IID_IUnknown)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    // Does not delete at zero, because the objects live on the stack and the tests read the count
    // after the last release.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

    // Starts at zero, so the count equals the number of ComPtrs holding the object.
    LONG references = 0;
};

TEST(ComPtr, CopiesCountAndMovesDoNot) {
    CountedUnknown object;
    {
        ComPtr<IUnknown> first(&object);
        EXPECT_EQ(object.references, 1);
        ComPtr<IUnknown> copy = first;
        EXPECT_EQ(object.references, 2);
        ComPtr<IUnknown> moved = std::move(copy);
        EXPECT_EQ(object.references, 2);
        // If the moved-from pointer were still set, its destructor would release as well and the
        // count would end at −1 instead of 0.
        EXPECT_FALSE(copy);
        EXPECT_TRUE(moved);
        moved = first;  // same object: one reference still per holder
        EXPECT_EQ(object.references, 2);
        moved = nullptr;
        EXPECT_EQ(object.references, 1);
    }
    EXPECT_EQ(object.references, 0);
}

TEST(ComPtr, PutReleasesWhatItHeld) {
    CountedUnknown old;
    CountedUnknown fresh;
    ComPtr<IUnknown> pointer(&old);
    // The old reference goes as soon as the slot is handed out, whether or not anything is written
    // to it later.
    IUnknown** slot = pointer.put();
    EXPECT_EQ(old.references, 0);
    EXPECT_EQ(*slot, nullptr);
    // The reference QueryInterface takes becomes the pointer's own; a second AddRef would leave
    // the count at 2.
    ASSERT_EQ(fresh.QueryInterface(IID_IUnknown, pointer.putVoid()), S_OK);
    EXPECT_EQ(pointer.get(), &fresh);
    EXPECT_EQ(fresh.references, 1);
    pointer.reset();
    EXPECT_EQ(fresh.references, 0);
}

TEST(ComPtr, AttachAndDetachHandOverWithoutCounting) {
    CountedUnknown object;
    object.references = 1;  // the reference the caller owns
    ComPtr<IUnknown> pointer;
    pointer.attach(&object);
    EXPECT_EQ(object.references, 1);
    // After detach the reference belongs to the caller again, and the pointer's destructor
    // releases nothing.
    IUnknown* raw = pointer.detach();
    EXPECT_EQ(raw, &object);
    EXPECT_FALSE(pointer);
    EXPECT_EQ(object.references, 1);
}

TEST(ComPtr, QueryToFillsOrClearsTheTarget) {
    CountedUnknown object;
    ComPtr<IUnknown> source(&object);
    ComPtr<IUnknown> identity;
    EXPECT_EQ(source.queryTo(identity), S_OK);
    EXPECT_EQ(identity.get(), &object);
    EXPECT_EQ(object.references, 2);

    ComPtr<IClassFactory> factory;
    EXPECT_EQ(source.queryTo(factory), E_NOINTERFACE);
    EXPECT_FALSE(factory);

    ComPtr<IUnknown> empty;
    // identity still held a reference from the first query. The failed query clears it all the
    // same, which takes the count from 2 to 1.
    EXPECT_EQ(empty.queryTo(identity), E_POINTER);
    EXPECT_FALSE(identity);
    EXPECT_EQ(object.references, 1);
}

TEST(UniqueResource, MovesOwnershipAndReleasesOnce) {
    qlumen::com::UniqueBstr text(SysAllocString(L"text"));
    ASSERT_TRUE(text);
    qlumen::com::UniqueBstr moved = std::move(text);
    EXPECT_FALSE(text);
    ASSERT_TRUE(moved);
    EXPECT_EQ(SysStringLen(moved.get()), 4u);
    // release gives up ownership without freeing, so the test has to free the string itself.
    BSTR raw = moved.release();
    EXPECT_FALSE(moved);
    SysFreeString(raw);

    qlumen::com::UniqueRegKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()), ERROR_SUCCESS);
    EXPECT_TRUE(key);
    key.reset();
    EXPECT_FALSE(key);
}

TEST(ModuleLock, CountsLocksAndUnlocks) {
    const LONG before = qlumen::com::moduleLockCount();
    qlumen::com::lockModule();
    qlumen::com::lockModule();
    EXPECT_EQ(qlumen::com::moduleLockCount(), before + 2);
    qlumen::com::unlockModule();
    qlumen::com::unlockModule();
    EXPECT_EQ(qlumen::com::moduleLockCount(), before);
}

}  // namespace
