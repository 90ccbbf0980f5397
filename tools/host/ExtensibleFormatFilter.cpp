/*
 * Passes audio samples through a DirectShow graph untouched while presenting their integer PCM
 * type downstream in its extensible form. The input pin has to be connected first: it accepts the
 * upstream type, builds the extensible description and remembers the upstream allocator. The
 * output pin then offers that description and hands the same allocator to its receiver, so samples
 * travel on without a copy. While streaming, the input pin forwards samples, flushes, segments and
 * the end of the stream directly to the peer of the output pin. Both pins are members of the
 * filter and share its reference count and its state, and connections change only while that state
 * is stopped.
 */
#include "tools/host/ExtensibleFormatFilter.h"

#include <uuids.h>
#include <vfwmsgs.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "com/ComPtr.h"
#include "com/ReferenceCount.h"
#include "com/Result.h"
#include "com/SingleInterfaceObject.h"
#include "tools/host/PcmMediaType.h"

extern "C" {
#include <dmort.h>
}

namespace qlumen::host {
namespace {

using com::ComPtr;
using com::SingleInterfaceObject;

// {611BBC23-3700-4673-AC99-69EB8FF9C185}: the filter's class, private to
// the host tools (it is never registered).
constexpr CLSID kExtensibleFormatFilterClass = {
    0x611BBC23, 0x3700, 0x4673, {0xAC, 0x99, 0x69, 0xEB, 0x8F, 0xF9, 0xC1, 0x85}};

constexpr wchar_t kInputPinName[] = L"In";
constexpr wchar_t kOutputPinName[] = L"Out";

// The two structures have the same layout under different names, so the DMO runtime's type
// functions can work on DirectShow types.
DMO_MEDIA_TYPE& asDmoType(AM_MEDIA_TYPE& type) noexcept {
    return reinterpret_cast<DMO_MEDIA_TYPE&>(type);
}
const DMO_MEDIA_TYPE& asDmoType(const AM_MEDIA_TYPE& type) noexcept {
    return reinterpret_cast<const DMO_MEDIA_TYPE&>(type);
}

// The extensible description of an integer PCM type; false for anything
// else. A type that already is extensible is copied as it is.
bool redescribe(const AM_MEDIA_TYPE& input, OwnedMediaType& output) noexcept {
    // Other audio, floating point for instance, carries a different subtype and is turned away
    // here.
    if (input.majortype != MEDIATYPE_Audio || input.subtype != MEDIASUBTYPE_PCM) return false;
    PcmFormat format;
    // Parsing works with a std::string and may throw; inside a noexcept function that has to end
    // as a plain refusal.
    try {
        std::string ignored;
        if (!pcmFormatOfMediaType(input, format, ignored)) return false;
    } catch (...) {
        return false;
    }
    // A copy or build that fails, for lack of memory say, also yields false, so callers cannot
    // tell it from an unsupported type.
    if (format.extensible) return SUCCEEDED(output.assign(asDmoType(input)));
    return SUCCEEDED(makeExtensiblePcmMediaType(format, output));
}

// Compares the type identifiers and the format bytes, and leaves the sample size fields out. A
// plain 18-byte WAVEFORMATEX therefore never equals the 40-byte extensible block, even for the
// same audio. Empty blocks skip memcmp, as their pointers may be null.
bool sameFormatBlock(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) noexcept {
    return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
           a.cbFormat == b.cbFormat && (a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

class ExtensibleFormatFilter;

// What both pins share. Pins live inside the filter and count their
// references on it.
class PinBase : public IPin {
public:
    PinBase(ExtensibleFormatFilter& filter, PIN_DIRECTION direction, const wchar_t* name) noexcept
        : filter_(filter), direction_(direction), name_(name) {}
    virtual ~PinBase() = default;

    // [any thread]
    HRESULT STDMETHODCALLTYPE Disconnect() noexcept override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) noexcept override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) noexcept override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) noexcept override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) noexcept override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) noexcept override;
    // By DirectShow convention this answer means that every input pin leads to every output pin,
    // which is true of this filter.
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) noexcept override { return E_NOTIMPL; }

    [[nodiscard]] bool isConnected() const noexcept { return static_cast<bool>(connected_); }
    [[nodiscard]] IPin* connectedPin() const noexcept { return connected_.get(); }

protected:
    // A plain reference: the pin is a member of the filter, and a counted one would keep the
    // filter alive forever.
    ExtensibleFormatFilter& filter_;
    PIN_DIRECTION direction_;
    // Only the pointer is kept, so the string must outlive the pin; both pins pass constants with
    // static lifetime.
    const wchar_t* name_;
    // Null while unconnected, and the sole basis of isConnected, so connecting code sets it only
    // after everything else has succeeded.
    ComPtr<IPin> connected_;
    OwnedMediaType type_;
};

// Receives from upstream through two interfaces, IPin and IMemInputPin, each with its own IUnknown
// base. The single set of QueryInterface, AddRef and Release overrides below serves both of them.
class InputPin final : public PinBase, public IMemInputPin {
public:
    explicit InputPin(ExtensibleFormatFilter& filter) noexcept : PinBase(filter, PINDIR_INPUT, kInputPinName) {}

    // [any thread]
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;

    // --- IPin [ui thread] -----------------------------------------------------
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) noexcept override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) noexcept override;
    HRESULT STDMETHODCALLTYPE Disconnect() noexcept override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) noexcept override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) noexcept override;
    // [upstream streaming thread] Passed downstream.
    HRESULT STDMETHODCALLTYPE EndOfStream() noexcept override;
    HRESULT STDMETHODCALLTYPE BeginFlush() noexcept override;
    HRESULT STDMETHODCALLTYPE EndFlush() noexcept override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) noexcept override;

    // --- IMemInputPin ---------------------------------------------------------
    // [ui thread] The upstream pin brings its own allocator.
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) noexcept override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) noexcept override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) noexcept override { return E_NOTIMPL; }
    // [upstream streaming thread] The sample goes downstream as it is.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) noexcept override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) noexcept override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() noexcept override;

    [[nodiscard]] IMemAllocator* allocator() const noexcept { return allocator_.get(); }
    // The type offered downstream; set while the pin is connected.
    [[nodiscard]] OwnedMediaType& outputType() noexcept { return outputType_; }

private:
    ComPtr<IMemAllocator> allocator_;  // the one the upstream pin chose
    OwnedMediaType outputType_;
};

// Keeps no format of its own to offer: the type and the allocator are read from the input pin,
// which is why that pin has to be connected beforehand.
class OutputPin final : public PinBase {
public:
    explicit OutputPin(ExtensibleFormatFilter& filter) noexcept : PinBase(filter, PINDIR_OUTPUT, kOutputPinName) {}

    // [any thread]
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;

    // --- IPin [ui thread] -----------------------------------------------------
    HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) noexcept override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) noexcept override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE Disconnect() noexcept override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) noexcept override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) noexcept override;
    // Stream notifications travel downstream and arrive at the input pin, which calls the
    // connected peer directly; on an output pin they are out of place.
    HRESULT STDMETHODCALLTYPE EndOfStream() noexcept override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() noexcept override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() noexcept override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) noexcept override {
        return E_UNEXPECTED;
    }

    [[nodiscard]] IMemInputPin* receiver() const noexcept { return receiver_.get(); }

private:
    // The same peer as connected_, held as IMemInputPin so that Receive needs no QueryInterface
    // for each sample. Both are set and dropped together.
    ComPtr<IMemInputPin> receiver_;
};

class ExtensibleFormatFilter final : public IBaseFilter {
public:
    // The pins get a reference to a filter still under construction; that works because their
    // constructors only store it and call nothing on it.
    ExtensibleFormatFilter() noexcept : input_(*this), output_(*this) {}

    // [any thread]
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;

    // --- IPersist, IMediaFilter [ui thread] -----------------------------------
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) noexcept override;
    HRESULT STDMETHODCALLTYPE Stop() noexcept override;
    HRESULT STDMETHODCALLTYPE Pause() noexcept override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) noexcept override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) noexcept override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) noexcept override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) noexcept override;

    // --- IBaseFilter [ui thread] ----------------------------------------------
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) noexcept override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) noexcept override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) noexcept override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) noexcept override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) noexcept override { return E_NOTIMPL; }

    [[nodiscard]] InputPin& input() noexcept { return input_; }
    [[nodiscard]] OutputPin& output() noexcept { return output_; }
    [[nodiscard]] FILTER_STATE state() const noexcept { return static_cast<FILTER_STATE>(state_.load()); }
    // Index 0 is the input and 1 the output, the order in which PinEnumerator hands them out; a
    // third pin would need the bound of 2 there changed as well.
    [[nodiscard]] IPin* pin(std::size_t index) noexcept {
        return index == 0 ? static_cast<IPin*>(&input_) : index == 1 ? static_cast<IPin*>(&output_) : nullptr;
    }

private:
    // Private, so that outside code cannot delete the filter or place it on the stack; Release is
    // the way it ends.
    ~ExtensibleFormatFilter() = default;

    // Starts at one, the reference that belongs to the creator. References taken on either pin are
    // counted here too.
    com::ReferenceCount references_{1};
    // Atomic because the streaming thread reads it in Receive while the ui thread may be changing
    // it.
    std::atomic<int> state_{State_Stopped};
    InputPin input_;
    OutputPin output_;
    ComPtr<IReferenceClock> clock_;
    IFilterGraph* graph_ = nullptr;  // not counted: the graph owns the filter
    wchar_t name_[MAX_FILTER_NAME] = {};
};

// --- Enumerators -------------------------------------------------------------

class PinEnumerator final : public SingleInterfaceObject<PinEnumerator, IEnumPins, IID_IEnumPins> {
public:
    PinEnumerator(ExtensibleFormatFilter& filter, ULONG position) noexcept : filter_(&filter), position_(position) {}

    // [any thread]
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) noexcept override {
        if (pins == nullptr) return E_POINTER;
        // Only a caller asking for at most one pin can tell from the return code how many it got,
        // so larger requests must supply fetched.
        if (count > 1 && fetched == nullptr) return E_INVALIDARG;
        ULONG got = 0;
        // A fresh enumerator asked for three pins delivers two, sets fetched to 2 and returns
        // S_FALSE; asked again, it delivers none.
        while (got < count && position_ < 2) {
            pins[got] = filter_->pin(position_++);
            // The caller owns this reference and has to release it; it is counted on the filter.
            pins[got]->AddRef();
            ++got;
        }
        if (fetched != nullptr) *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) noexcept override {
        position_ = position_ + count > 2 ? 2 : position_ + count;
        return position_ < 2 ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() noexcept override {
        position_ = 0;
        return S_OK;
    }
    // The copy continues from the current position instead of starting over at the first pin.
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** copy) noexcept override {
        if (copy == nullptr) return E_POINTER;
        *copy = new (std::nothrow) PinEnumerator(*filter_.get(), position_);
        return *copy == nullptr ? E_OUTOFMEMORY : S_OK;
    }

private:
    friend SingleInterfaceObject;
    ~PinEnumerator() = default;
    ComPtr<ExtensibleFormatFilter> filter_;
    ULONG position_;
};

// Enumerates no type or a copy of one.
class TypeEnumerator final : public SingleInterfaceObject<TypeEnumerator, IEnumMediaTypes, IID_IEnumMediaTypes> {
public:
    // [ui thread] E_OUTOFMEMORY when the enumerator or its copy cannot be made.
    [[nodiscard]] static HRESULT create(const AM_MEDIA_TYPE* type, ULONG position, IEnumMediaTypes** out) noexcept {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        auto* enumerator = new (std::nothrow) TypeEnumerator(position);
        if (enumerator == nullptr) return E_OUTOFMEMORY;
        // A null type is allowed and leaves count_ at 0, which makes an enumerator that delivers
        // nothing.
        if (type != nullptr) {
            const HRESULT hr = enumerator->type_.assign(asDmoType(*type));
            if (FAILED(hr)) {
                // The destructor is private, so the half-built object is given up through its
                // reference count.
                enumerator->Release();
                return hr;
            }
            // Set only once the copy exists, so a count of 1 guarantees that type_ can be
            // duplicated.
            enumerator->count_ = 1;
        }
        *out = enumerator;
        return S_OK;
    }

    // [any thread]
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) noexcept override {
        if (types == nullptr) return E_POINTER;
        if (count > 1 && fetched == nullptr) return E_INVALIDARG;
        ULONG got = 0;
        // As count_ is 0 or 1, the loop runs at most once. A failing duplication therefore has no
        // earlier copy to release.
        while (got < count && position_ < count_) {
            // The caller frees it with DeleteMediaType: task memory, as here.
            DMO_MEDIA_TYPE* copy = nullptr;
            const HRESULT hr = MoDuplicateMediaType(&copy, &type_.get());
            if (FAILED(hr)) {
                if (fetched != nullptr) *fetched = got;
                return hr;
            }
            types[got++] = reinterpret_cast<AM_MEDIA_TYPE*>(copy);
            ++position_;
        }
        if (fetched != nullptr) *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) noexcept override {
        position_ = position_ + count > count_ ? count_ : position_ + count;
        return position_ < count_ ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() noexcept override {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** copy) noexcept override {
        // An empty enumerator passes null instead of its unset type, so the clone comes out empty
        // as well.
        return create(count_ == 0 ? nullptr : &type_.asAmMediaType(), position_, copy);
    }

private:
    explicit TypeEnumerator(ULONG position) noexcept : position_(position) {}
    friend SingleInterfaceObject;
    ~TypeEnumerator() = default;
    OwnedMediaType type_;
    ULONG count_ = 0;
    ULONG position_;
};

// --- PinBase -----------------------------------------------------------------

HRESULT PinBase::Disconnect() noexcept {
    // Receive uses the downstream pointer without a lock, so a connection may only be taken apart
    // while the filter is stopped.
    if (filter_.state() != State_Stopped) return VFW_E_NOT_STOPPED;
    // The derived pins test for exactly S_OK, so on this answer they leave their own members
    // alone.
    if (!connected_) return S_FALSE;
    connected_.reset();
    type_.clear();
    return S_OK;
}

HRESULT PinBase::ConnectedTo(IPin** pin) noexcept {
    if (pin == nullptr) return E_POINTER;
    *pin = connected_.get();
    if (*pin == nullptr) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

HRESULT PinBase::ConnectionMediaType(AM_MEDIA_TYPE* type) noexcept {
    if (type == nullptr) return E_POINTER;
    *type = AM_MEDIA_TYPE{};
    // The result is already zeroed at this point, so a caller that frees it after a failure finds
    // no stray format pointer.
    if (!connected_) return VFW_E_NOT_CONNECTED;
    // Copies the format block as well; the caller has to free it.
    return MoCopyMediaType(&asDmoType(*type), &type_.get());
}

HRESULT PinBase::QueryPinInfo(PIN_INFO* info) noexcept {
    if (info == nullptr) return E_POINTER;
    info->pFilter = &filter_;
    // The filter pointer is handed out counted, and the caller of QueryPinInfo must release it.
    filter_.AddRef();
    info->dir = direction_;
    // wcsncpy writes no terminator when the name fills the space, so the last element is set
    // separately.
    wcsncpy(info->achName, name_, MAX_PIN_NAME - 1);
    info->achName[MAX_PIN_NAME - 1] = L'\0';
    return S_OK;
}

HRESULT PinBase::QueryDirection(PIN_DIRECTION* direction) noexcept {
    if (direction == nullptr) return E_POINTER;
    *direction = direction_;
    return S_OK;
}

HRESULT PinBase::QueryId(LPWSTR* id) noexcept {
    if (id == nullptr) return E_POINTER;
    // Room for the terminator included: "In" takes three characters, 6 bytes. The memory comes
    // from the task allocator because the caller frees it with CoTaskMemFree, and FindPin accepts
    // the same string back.
    const std::size_t bytes = (wcslen(name_) + 1) * sizeof(wchar_t);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*id == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*id, name_, bytes);
    return S_OK;
}

// --- InputPin ----------------------------------------------------------------

HRESULT InputPin::QueryInterface(REFIID riid, void** object) noexcept {
    if (object == nullptr) return E_POINTER;
    // IUnknown is answered through the IPin side every time, since COM compares that pointer to
    // decide whether two interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *object = static_cast<IPin*>(this);
    } else if (riid == IID_IMemInputPin) {
        *object = static_cast<IMemInputPin*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}
ULONG InputPin::AddRef() noexcept {
    return filter_.AddRef();
}
// The last reference may be released through a pin. That deletes the whole filter, this pin
// included, so nothing may touch the pin afterwards.
ULONG InputPin::Release() noexcept {
    return filter_.Release();
}

HRESULT InputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) noexcept {
    if (connector == nullptr || type == nullptr) return E_POINTER;
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (filter_.state() != State_Stopped) return VFW_E_NOT_STOPPED;
    // The extensible form is worked out before anything is recorded, so a type that cannot be
    // converted leaves the pin unconnected.
    if (!redescribe(*type, outputType_)) return VFW_E_TYPE_NOT_ACCEPTED;
    // The pin reports the type exactly as upstream proposed it; only outputType_ holds the
    // extensible form.
    const HRESULT hr = type_.assign(asDmoType(*type));
    if (FAILED(hr)) {
        outputType_.clear();
        return hr;
    }
    // Comes last, so a connected pin has both of its types in place.
    connected_ = ComPtr<IPin>(connector);
    return S_OK;
}

HRESULT InputPin::Disconnect() noexcept {
    // The base class checks the state first; the allocator and the offered type go only when a
    // connection really ended.
    const HRESULT hr = PinBase::Disconnect();
    if (hr == S_OK) {
        allocator_.reset();
        outputType_.clear();
    }
    return hr;
}

HRESULT InputPin::QueryAccept(const AM_MEDIA_TYPE* type) noexcept {
    if (type == nullptr) return E_POINTER;
    OwnedMediaType ignored;
    // Runs the same conversion as ReceiveConnection and throws the result away, so the two agree
    // on which formats are supported. S_FALSE is the regular way to say no.
    return redescribe(*type, ignored) ? S_OK : S_FALSE;
}

HRESULT InputPin::EnumMediaTypes(IEnumMediaTypes** types) noexcept {
    // No preference: the upstream pin proposes.
    return TypeEnumerator::create(nullptr, 0, types);
}

HRESULT InputPin::EndOfStream() noexcept {
    IPin* downstream = filter_.output().connectedPin();
    // With nothing connected downstream there is no one to tell, and upstream still gets success.
    // The flush and segment calls below follow the same rule.
    return downstream == nullptr ? S_OK : downstream->EndOfStream();
}

HRESULT InputPin::BeginFlush() noexcept {
    IPin* downstream = filter_.output().connectedPin();
    // No sample is queued in this filter, so a flush has nothing to clear here and only needs
    // passing on.
    return downstream == nullptr ? S_OK : downstream->BeginFlush();
}

HRESULT InputPin::EndFlush() noexcept {
    IPin* downstream = filter_.output().connectedPin();
    return downstream == nullptr ? S_OK : downstream->EndFlush();
}

HRESULT InputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) noexcept {
    IPin* downstream = filter_.output().connectedPin();
    return downstream == nullptr ? S_OK : downstream->NewSegment(start, stop, rate);
}

HRESULT InputPin::GetAllocator(IMemAllocator** allocator) noexcept {
    if (allocator == nullptr) return E_POINTER;
    *allocator = nullptr;
    // Tells the upstream pin to use an allocator of its own, which it then reports through
    // NotifyAllocator.
    return VFW_E_NO_ALLOCATOR;
}

HRESULT InputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) noexcept {
    if (allocator == nullptr) return E_POINTER;
    // Kept for OutputPin::Connect, which refuses to connect without it.
    allocator_ = ComPtr<IMemAllocator>(allocator);
    return S_OK;
}

HRESULT InputPin::Receive(IMediaSample* sample) noexcept {
    if (sample == nullptr) return E_POINTER;
    // Only the stopped state refuses samples. Paused has to accept them, because a graph delivers
    // its first samples while paused to fill the renderers.
    if (filter_.state() == State_Stopped) return VFW_E_WRONG_STATE;
    IMemInputPin* downstream = filter_.output().receiver();
    if (downstream == nullptr) return VFW_E_NOT_CONNECTED;
    // A sample that announces a new format announces it in the form offered
    // downstream.
    AM_MEDIA_TYPE* announced = nullptr;
    // GetMediaType returns S_OK only when the sample carries a type of its own; for an ordinary
    // sample it is S_FALSE and the block is skipped.
    if (sample->GetMediaType(&announced) == S_OK && announced != nullptr) {
        OwnedMediaType redescribed;
        const bool converted = redescribe(*announced, redescribed);
        // The announced type was allocated for this caller. Freeing it before the result is tested
        // covers both the refused and the converted case.
        MoDeleteMediaType(reinterpret_cast<DMO_MEDIA_TYPE*>(announced));
        if (!converted) return VFW_E_INVALIDMEDIATYPE;
        // SetMediaType copies the type; only its declaration lacks the const.
        QL_RETURN_IF_FAILED(sample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(&redescribed.asAmMediaType())));
    }
    // The downstream result is returned unchanged, so an S_FALSE that asks for the end of delivery
    // reaches the upstream pin.
    return downstream->Receive(sample);
}

HRESULT InputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) noexcept {
    if (samples == nullptr || processed == nullptr) return E_POINTER;
    *processed = 0;
    for (LONG i = 0; i < count; ++i) {
        const HRESULT hr = Receive(samples[i]);
        // S_FALSE stops the batch just as an error does. If the second of three samples gets it,
        // processed is 1 and the third is never sent.
        if (hr != S_OK) return hr;
        ++*processed;
    }
    return S_OK;
}

HRESULT InputPin::ReceiveCanBlock() noexcept {
    IMemInputPin* downstream = filter_.output().receiver();
    // The filter itself never waits, so the answer is that of the next pin. Without one it is
    // S_OK, the cautious reply that Receive might block.
    return downstream == nullptr ? S_OK : downstream->ReceiveCanBlock();
}

// --- OutputPin ---------------------------------------------------------------

HRESULT OutputPin::QueryInterface(REFIID riid, void** object) noexcept {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *object = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}
ULONG OutputPin::AddRef() noexcept {
    return filter_.AddRef();
}
ULONG OutputPin::Release() noexcept {
    return filter_.Release();
}

HRESULT OutputPin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) noexcept {
    if (receiver == nullptr) return E_POINTER;
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (filter_.state() != State_Stopped) return VFW_E_NOT_STOPPED;
    InputPin& input = filter_.input();
    // Until the input knows its format there is nothing to offer, and the
    // upstream allocator is the one the forwarded samples come from.
    if (!input.isConnected() || input.allocator() == nullptr) return VFW_E_NO_TYPES;
    const AM_MEDIA_TYPE& offered = input.outputType().asAmMediaType();
    // A null or partly open type, with a null major or format type, leaves the choice to this pin.
    // Only a fully given one must match the offer, so a request for the plain PCM form is refused.
    if (type != nullptr && type->majortype != GUID_NULL && type->formattype != GUID_NULL &&
        !sameFormatBlock(*type, offered))
        return VFW_E_TYPE_NOT_ACCEPTED;

    // From here on the receiver regards itself as connected, so each later failure has to end in
    // its Disconnect.
    QL_RETURN_IF_FAILED(receiver->ReceiveConnection(this, &offered));
    ComPtr<IMemInputPin> memoryInput;
    HRESULT hr = receiver->QueryInterface(IID_IMemInputPin, memoryInput.putVoid());
    // The receiver learns of the upstream allocator, because the samples it will get come straight
    // from there.
    if (SUCCEEDED(hr)) hr = memoryInput->NotifyAllocator(input.allocator(), FALSE);
    if (SUCCEEDED(hr)) hr = type_.assign(asDmoType(offered));
    // connected_ and receiver_ are still unset here, so clearing the type and disconnecting the
    // receiver undoes everything.
    if (FAILED(hr)) {
        type_.clear();
        (void)receiver->Disconnect();
        return hr;
    }
    connected_ = ComPtr<IPin>(receiver);
    receiver_ = std::move(memoryInput);
    return S_OK;
}

HRESULT OutputPin::Disconnect() noexcept {
    const HRESULT hr = PinBase::Disconnect();
    // Dropped only after a real disconnect, in step with connected_.
    if (hr == S_OK) receiver_.reset();
    return hr;
}

HRESULT OutputPin::QueryAccept(const AM_MEDIA_TYPE* type) noexcept {
    if (type == nullptr) return E_POINTER;
    InputPin& input = filter_.input();
    if (!input.isConnected()) return S_FALSE;
    // The one acceptable type is the one on offer, which exists only while the input is connected.
    return sameFormatBlock(*type, input.outputType().asAmMediaType()) ? S_OK : S_FALSE;
}

HRESULT OutputPin::EnumMediaTypes(IEnumMediaTypes** types) noexcept {
    InputPin& input = filter_.input();
    // One type while the input is connected and none before. The enumerator works on its own copy,
    // so a later disconnect does not disturb it.
    return TypeEnumerator::create(input.isConnected() ? &input.outputType().asAmMediaType() : nullptr, 0, types);
}

// --- ExtensibleFormatFilter ---------------------------------------------------

HRESULT ExtensibleFormatFilter::QueryInterface(REFIID riid, void** object) noexcept {
    if (object == nullptr) return E_POINTER;
    // IPersist, IMediaFilter and IBaseFilter form a single line of inheritance, so one pointer
    // answers for all of them and for IUnknown.
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter) {
        *object = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG ExtensibleFormatFilter::AddRef() noexcept {
    return references_.add();
}

ULONG ExtensibleFormatFilter::Release() noexcept {
    // The count is kept in a local because the members are gone once the object has been deleted.
    const ULONG left = references_.release();
    if (left == 0) delete this;
    return left;
}

HRESULT ExtensibleFormatFilter::GetClassID(CLSID* classId) noexcept {
    if (classId == nullptr) return E_POINTER;
    *classId = kExtensibleFormatFilterClass;
    return S_OK;
}

HRESULT ExtensibleFormatFilter::Stop() noexcept {
    // There is no thread to join and no queued sample to return, so changing the state is the
    // whole transition; Receive refuses samples from then on.
    state_ = State_Stopped;
    return S_OK;
}

HRESULT ExtensibleFormatFilter::Pause() noexcept {
    state_ = State_Paused;
    return S_OK;
}

HRESULT ExtensibleFormatFilter::Run(REFERENCE_TIME) noexcept {
    // The start time is not needed, because samples are forwarded at once with the time stamps
    // they came with.
    state_ = State_Running;
    return S_OK;
}

// The timeout is ignored since Stop, Pause and Run finish their transition before they return.
HRESULT ExtensibleFormatFilter::GetState(DWORD, FILTER_STATE* state) noexcept {
    if (state == nullptr) return E_POINTER;
    *state = this->state();
    return S_OK;
}

HRESULT ExtensibleFormatFilter::SetSyncSource(IReferenceClock* clock) noexcept {
    // Stored just to be handed back by GetSyncSource; nothing in the filter waits on the clock.
    clock_ = ComPtr<IReferenceClock>(clock);
    return S_OK;
}

HRESULT ExtensibleFormatFilter::GetSyncSource(IReferenceClock** clock) noexcept {
    if (clock == nullptr) return E_POINTER;
    *clock = clock_.get();
    if (*clock != nullptr) (*clock)->AddRef();
    return S_OK;
}

HRESULT ExtensibleFormatFilter::EnumPins(IEnumPins** pins) noexcept {
    if (pins == nullptr) return E_POINTER;
    *pins = new (std::nothrow) PinEnumerator(*this, 0);
    return *pins == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT ExtensibleFormatFilter::FindPin(LPCWSTR id, IPin** pin) noexcept {
    // The ids are the pin names that QueryId returns, compared with case. The pin found is
    // returned with a reference for the caller.
    if (id == nullptr || pin == nullptr) return E_POINTER;
    *pin = wcscmp(id, kInputPinName) == 0    ? static_cast<IPin*>(&input_)
           : wcscmp(id, kOutputPinName) == 0 ? static_cast<IPin*>(&output_)
                                             : nullptr;
    if (*pin == nullptr) return VFW_E_NOT_FOUND;
    (*pin)->AddRef();
    return S_OK;
}

HRESULT ExtensibleFormatFilter::QueryFilterInfo(FILTER_INFO* info) noexcept {
    if (info == nullptr) return E_POINTER;
    // name_ is terminated at all times, as it starts zeroed and JoinFilterGraph ends every copy
    // with a zero.
    std::memcpy(info->achName, name_, sizeof name_);
    info->pGraph = graph_;
    // The filter holds the graph uncounted, but the caller of QueryFilterInfo has to release what
    // it receives, so a reference is added for it.
    if (graph_ != nullptr) graph_->AddRef();
    return S_OK;
}

HRESULT ExtensibleFormatFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) noexcept {
    // A graph passes null here when it removes the filter. Storing that null matters, because the
    // uncounted pointer would otherwise outlive the graph.
    graph_ = graph;
    name_[0] = L'\0';
    if (name != nullptr) {
        // Longer names are cut to MAX_FILTER_NAME - 1 characters; a null name leaves the empty
        // string set above.
        wcsncpy(name_, name, MAX_FILTER_NAME - 1);
        name_[MAX_FILTER_NAME - 1] = L'\0';
    }
    return S_OK;
}

}  // namespace

HRESULT createExtensibleFormatFilter(IBaseFilter** filter) noexcept {
    // The new filter already carries one reference, which passes to the caller without a further
    // AddRef. When memory runs out the caller's pointer is null.
    if (filter == nullptr) return E_POINTER;
    *filter = new (std::nothrow) ExtensibleFormatFilter();
    return *filter == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace qlumen::host
