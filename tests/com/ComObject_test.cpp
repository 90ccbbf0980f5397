#include "com/ComObject.h"

#include <gtest/gtest.h>

#include "com/ComPtr.h"
#include "tests/support/CountingOuter.h"

namespace {

using qlumen::com::ComObjectRoot;
using qlumen::com::ComPtr;
using qlumen::com::createComObject;
using qlumen::com::moduleLockCount;
using qlumen::testing::CountingOuter;

// Both test interfaces derive from IUnknown separately, so an object implementing the two has two
// IUnknown bases at different addresses. That is what gives the identity checks something to
// prove.
struct ITestFirst : IUnknown {
    virtual int STDMETHODCALLTYPE first() = 0;
};
struct ITestSecond : IUnknown {
    virtual int STDMETHODCALLTYPE second() = 0;
};
struct ITestMissing : IUnknown {};

}  // namespace

// The macro specializes templates of the global namespace so that __uuidof works on these types,
// hence the unnamed namespace is closed before it and reopened after. The three ids differ only in
// their last byte.
__CRT_UUID_DECL(ITestFirst, 0x3a1d7c10, 0x51e2, 0x4d0b, 0x9c, 0x11, 0x20, 0x6f, 0x1a, 0x77, 0x02, 0x01)
__CRT_UUID_DECL(ITestSecond, 0x3a1d7c10, 0x51e2, 0x4d0b, 0x9c, 0x11, 0x20, 0x6f, 0x1a, 0x77, 0x02, 0x02)
__CRT_UUID_DECL(ITestMissing, 0x3a1d7c10, 0x51e2, 0x4d0b, 0x9c, 0x11, 0x20, 0x6f, 0x1a, 0x77, 0x02, 0x03)

namespace {

// What happened to the test objects, in the order it happened.
struct Trace {
    int constructed = 0;
    int finalConstructs = 0;
    int finalReleases = 0;
    int destroyed = 0;
    // Stays at −1 until finalConstruct stores the real lock count, so a bring-up that never ran
    // cannot pass for a count of zero.
    LONG locksDuringBringUp = -1;
};

Trace trace;
// Read by finalConstruct during creation, so a test has to set it before calling createComObject.
HRESULT bringUpResult = S_OK;

class TestObject : public ComObjectRoot, public ITestFirst, public ITestSecond {
public:
    TestObject() noexcept { ++trace.constructed; }
    ~TestObject() { ++trace.destroyed; }

    // Answers IUnknown through the ITestFirst base every time, because COM identity needs one
    // fixed address and a direct cast to IUnknown would be ambiguous here. No reference is taken
    // in this method. Null means the interface is not supported, which callers see as
    // E_NOINTERFACE.
    void* interfaceFor(REFIID riid) noexcept {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(ITestFirst))) {
            return static_cast<ITestFirst*>(this);
        }
        if (IsEqualIID(riid, __uuidof(ITestSecond))) {
            return static_cast<ITestSecond*>(this);
        }
        return nullptr;
    }

    HRESULT finalConstruct() noexcept {
        ++trace.finalConstructs;
        trace.locksDuringBringUp = moduleLockCount();
        // Bring-up that hands itself around must not destroy the object.
        ITestFirst* self = this;
        // If the count stood at zero here, this pair would take it 0, 1, 0 and the Release would
        // look like the last one.
        self->AddRef();
        self->Release();
        return bringUpResult;
    }
    void finalRelease() noexcept {
        // Compares with zero, so it holds only while a test destroys a single object; a second one
        // torn down later in the same test would fail here.
        EXPECT_EQ(trace.destroyed, 0) << "finalRelease runs before the destructor";
        ++trace.finalReleases;
        // Teardown that hands itself around must not destroy the object twice.
        ITestFirst* self = this;
        self->AddRef();
        self->Release();
    }

    int STDMETHODCALLTYPE first() override { return 1; }
    int STDMETHODCALLTYPE second() override { return 2; }
};

class ComObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        trace = {};
        bringUpResult = S_OK;
        locksBefore_ = moduleLockCount();
    }
    void TearDown() override { EXPECT_EQ(moduleLockCount(), locksBefore_) << "every object left the lock count"; }

    LONG locksBefore_ = 0;
};

TEST_F(ComObjectTest, PlainObjectHasOneIdentityAndCountsInTheModuleLock) {
    ComPtr<ITestFirst> first;
    ASSERT_EQ(createComObject<TestObject>(nullptr, __uuidof(ITestFirst), first.putVoid()), S_OK);
    EXPECT_EQ(trace.finalConstructs, 1);
    EXPECT_EQ(trace.locksDuringBringUp, locksBefore_ + 1);
    EXPECT_EQ(moduleLockCount(), locksBefore_ + 1);

    ComPtr<ITestSecond> second;
    ASSERT_EQ(first.queryTo(second), S_OK);
    EXPECT_EQ(second->second(), 2);

    ComPtr<IUnknown> identityFromFirst;
    ComPtr<IUnknown> identityFromSecond;
    ASSERT_EQ(first.queryTo(identityFromFirst), S_OK);
    ASSERT_EQ(second.queryTo(identityFromSecond), S_OK);
    EXPECT_EQ(identityFromFirst.get(), identityFromSecond.get());

    ComPtr<ITestMissing> missing;
    EXPECT_EQ(first.queryTo(missing), E_NOINTERFACE);
    EXPECT_FALSE(missing);

    // Four references: first, second and the two identities.
    EXPECT_EQ(first->AddRef(), 5u);
    EXPECT_EQ(first->Release(), 4u);

    first.reset();
    second.reset();
    identityFromFirst.reset();
    EXPECT_EQ(trace.destroyed, 0);
    identityFromSecond.reset();
    EXPECT_EQ(trace.finalReleases, 1);
    EXPECT_EQ(trace.destroyed, 1);
}

TEST_F(ComObjectTest, NullOutPointerIsRefusedBeforeAnythingIsBuilt) {
    EXPECT_EQ(createComObject<TestObject>(nullptr, __uuidof(ITestFirst), nullptr), E_POINTER);
    CountingOuter outer;
    EXPECT_EQ(createComObject<TestObject>(&outer, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(trace.constructed, 0);
}

TEST_F(ComObjectTest, OuterObjectMayAskForIUnknownOnly) {
    CountingOuter outer;
    // A value other than null shows that the failing call itself writes null into the out pointer.
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(createComObject<TestObject>(&outer, __uuidof(ITestFirst), &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(trace.constructed, 0);
    EXPECT_EQ(outer.references, 1);
}

// Each way creation can fail after construction tears the object down at
// once and returns the failure.
struct FailureCase {
    // Becomes the suffix of the generated test name, so it must be unique and made of letters and
    // digits.
    const char* name;
    bool aggregated;
    HRESULT bringUp;
    bool askForMissingInterface;
    HRESULT expected;
};

class CreationFailureTest : public ComObjectTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CreationFailureTest, TearsDownAndReturnsTheFailure) {
    const FailureCase& failure = GetParam();
    bringUpResult = failure.bringUp;
    CountingOuter outer;
    void* object = reinterpret_cast<void*>(0x1);
    const IID& asked = failure.aggregated               ? IID_IUnknown
                       : failure.askForMissingInterface ? __uuidof(ITestMissing)
                                                        : __uuidof(ITestFirst);

    const HRESULT result = createComObject<TestObject>(failure.aggregated ? &outer : nullptr, asked, &object);

    EXPECT_EQ(result, failure.expected);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(trace.constructed, 1);
    EXPECT_EQ(trace.finalReleases, 1);
    EXPECT_EQ(trace.destroyed, 1);
    EXPECT_EQ(outer.references, 1) << "no reference left on the outer object";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreationFailureTest,
    ::testing::Values(FailureCase{"PlainBringUpFails", false, E_OUTOFMEMORY, false, E_OUTOFMEMORY},
                      FailureCase{"PlainBringUpFailsWithOwnCode", false, E_ACCESSDENIED, false, E_ACCESSDENIED},
                      FailureCase{"PlainQueryFails", false, S_OK, true, E_NOINTERFACE},
                      FailureCase{"AggregatedBringUpFails", true, E_OUTOFMEMORY, false, E_OUTOFMEMORY}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ComObjectTest, AggregatedObjectDelegatesToItsOuterObject) {
    CountingOuter outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(createComObject<TestObject>(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    ASSERT_NE(inner, nullptr);
    outer.inner = inner;
    EXPECT_EQ(outer.references, 1) << "the inner object does not count its outer object";
    EXPECT_EQ(moduleLockCount(), locksBefore_ + 1);

    // The inner IUnknown is the non-delegating one: it answers the object's
    // interfaces, and references taken on them go to the outer object.
    ITestFirst* first = nullptr;
    ASSERT_EQ(inner->QueryInterface(__uuidof(ITestFirst), reinterpret_cast<void**>(&first)), S_OK);
    EXPECT_EQ(outer.references, 2);
    EXPECT_EQ(first->first(), 1);

    // From an interface, IUnknown is the outer object's identity.
    IUnknown* identity = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    EXPECT_GE(outer.queries, 1);
    EXPECT_EQ(outer.references, 3);
    identity->Release();

    // Other interfaces are reached through the outer object, which forwards.
    ITestSecond* second = nullptr;
    ASSERT_EQ(first->QueryInterface(__uuidof(ITestSecond), reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(second->second(), 2);
    EXPECT_EQ(outer.references, 3);
    second->Release();
    first->Release();
    EXPECT_EQ(outer.references, 1);

    // The inner object's own count: IUnknown from the inner object is the
    // inner object itself.
    IUnknown* innerAgain = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&innerAgain)), S_OK);
    EXPECT_EQ(innerAgain, inner);
    EXPECT_EQ(outer.references, 1);
    EXPECT_EQ(innerAgain->Release(), 1u);

    ITestMissing* missing = reinterpret_cast<ITestMissing*>(0x1);
    EXPECT_EQ(inner->QueryInterface(__uuidof(ITestMissing), reinterpret_cast<void**>(&missing)), E_NOINTERFACE);
    EXPECT_EQ(missing, nullptr);

    EXPECT_EQ(trace.destroyed, 0);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(trace.finalReleases, 1);
    EXPECT_EQ(trace.destroyed, 1);
    EXPECT_EQ(outer.references, 1);
}

}  // namespace
