// Stream information and media-type negotiation through IMediaObject.
#include "PluginTestSupport.h"

namespace qlumen::test {
namespace {

// Negotiates media types with the plug-in object through IMediaObject alone, as a host would
// before streaming. Each test gets a new object from the fixture, with no type set on either side.
// The tests then follow the states a type passes through: offered, tested, stored, compared with
// the other side, read back and cleared. Several of them pin down which error wins when two apply,
// because callers see that order.
const HRESULT kInvalidStreamIndex = static_cast<HRESULT>(DMO_E_INVALIDSTREAMINDEX);
const HRESULT kNoMoreItems = static_cast<HRESULT>(DMO_E_NO_MORE_ITEMS);
const HRESULT kTypeNotSet = static_cast<HRESULT>(DMO_E_TYPE_NOT_SET);
const HRESULT kInvalidType = static_cast<HRESULT>(DMO_E_INVALIDTYPE);

class Negotiation : public OnePluginTest {
protected:
    bool sameFormat(const DMO_MEDIA_TYPE& type, const PcmType& expected) {
        return IsEqualGUID(type.majortype, expected.type.majortype) &&
               IsEqualGUID(type.subtype, expected.type.subtype) &&
               IsEqualGUID(type.formattype, expected.type.formattype) && type.cbFormat == expected.type.cbFormat &&
               type.pbFormat != nullptr && std::memcmp(type.pbFormat, expected.type.pbFormat, type.cbFormat) == 0;
    }
};

TEST_F(Negotiation, OneInputAndOneOutputStreamWithoutFlags) {
    DWORD inputs = 0;
    DWORD outputs = 0;
    EXPECT_EQ(media_->GetStreamCount(&inputs, &outputs), S_OK);
    EXPECT_EQ(inputs, 1u);
    EXPECT_EQ(outputs, 1u);
    EXPECT_EQ(media_->GetStreamCount(nullptr, &outputs), E_POINTER);
    EXPECT_EQ(media_->GetStreamCount(&inputs, nullptr), E_POINTER);

    DWORD flags = 99;
    EXPECT_EQ(media_->GetInputStreamInfo(0, &flags), S_OK);
    EXPECT_EQ(flags, 0u);
    flags = 99;
    EXPECT_EQ(media_->GetOutputStreamInfo(0, &flags), S_OK);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(media_->GetInputStreamInfo(1, &flags), kInvalidStreamIndex);
    // The null pointer is reported before the stream index.
    EXPECT_EQ(media_->GetInputStreamInfo(5, nullptr), E_POINTER);
    EXPECT_EQ(media_->GetOutputStreamInfo(5, nullptr), E_POINTER);
}

TEST_F(Negotiation, EveryStreamOperationChecksTheIndex) {
    ScopedMediaType type;
    DWORD a = 0;
    DWORD b = 0;
    DWORD c = 0;
    const PcmType pcm = pcmType(2, 44100, 16);
    EXPECT_EQ(media_->GetInputType(1, 0, &type.type), kInvalidStreamIndex);
    EXPECT_EQ(media_->GetOutputType(1, 0, &type.type), kInvalidStreamIndex);
    EXPECT_EQ(media_->SetInputType(1, &pcm.type, 0), kInvalidStreamIndex);
    EXPECT_EQ(media_->SetOutputType(1, &pcm.type, 0), kInvalidStreamIndex);
    EXPECT_EQ(media_->GetInputCurrentType(1, &type.type), kInvalidStreamIndex);
    EXPECT_EQ(media_->GetOutputCurrentType(1, &type.type), kInvalidStreamIndex);
    EXPECT_EQ(media_->GetInputSizeInfo(1, &a, &b, &c), kInvalidStreamIndex);
    EXPECT_EQ(media_->GetOutputSizeInfo(1, &a, &b), kInvalidStreamIndex);
    EXPECT_EQ(media_->GetInputStatus(1, &a), kInvalidStreamIndex);
    ComPtr<TestBuffer> buffer = TestBuffer::make(16);
    EXPECT_EQ(media_->ProcessInput(1, buffer.get(), 0, 0, 0), kInvalidStreamIndex);
    // No index check, no effect.
    EXPECT_EQ(media_->Discontinuity(7), S_OK);
    EXPECT_EQ(media_->Lock(TRUE), S_OK);
    EXPECT_EQ(media_->Lock(FALSE), S_OK);
    REFERENCE_TIME latency = 0;
    EXPECT_EQ(media_->GetInputMaxLatency(0, &latency), E_NOTIMPL);
    EXPECT_EQ(media_->SetInputMaxLatency(0, 0), E_NOTIMPL);
}

TEST_F(Negotiation, FreshObjectOffersPcmAudioWithoutAFormat) {
    for (const bool input : {true, false}) {
        ScopedMediaType offered;
        const HRESULT got =
            input ? media_->GetInputType(0, 0, &offered.type) : media_->GetOutputType(0, 0, &offered.type);
        ASSERT_EQ(got, S_OK);
        EXPECT_TRUE(IsEqualGUID(offered.type.majortype, MEDIATYPE_Audio));
        EXPECT_TRUE(IsEqualGUID(offered.type.subtype, MEDIASUBTYPE_PCM));
        EXPECT_TRUE(IsEqualGUID(offered.type.formattype, GUID_NULL));
        EXPECT_EQ(offered.type.cbFormat, 0u);
        EXPECT_EQ(offered.type.pbFormat, nullptr);
    }
    ScopedMediaType unused;
    EXPECT_EQ(media_->GetInputType(0, 1, &unused.type), kNoMoreItems);
    EXPECT_EQ(media_->GetOutputType(0, 1, &unused.type), kNoMoreItems);
    EXPECT_EQ(media_->GetInputType(0, 0, nullptr), E_POINTER);
}

TEST_F(Negotiation, EachSideOffersTheOtherSidesType) {
    const PcmType type = extensibleType(2, 96000, 24, 20);
    ASSERT_EQ(media_->SetOutputType(0, &type.type, 0), S_OK);
    ScopedMediaType offered;
    ASSERT_EQ(media_->GetInputType(0, 0, &offered.type), S_OK);
    EXPECT_TRUE(sameFormat(offered.type, type));
    ScopedMediaType unused;
    EXPECT_EQ(media_->GetInputType(0, 1, &unused.type), kNoMoreItems);

    ASSERT_EQ(media_->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    ASSERT_EQ(media_->SetInputType(0, &type.type, 0), S_OK);
    ScopedMediaType output;
    ASSERT_EQ(media_->GetOutputType(0, 0, &output.type), S_OK);
    EXPECT_TRUE(sameFormat(output.type, type));
}

TEST_F(Negotiation, SettingATypeStoresACopy) {
    PcmType type = pcmType(2, 44100, 16);
    ASSERT_EQ(media_->SetInputType(0, &type.type, 0), S_OK);
    type.wave().nSamplesPerSec = 1;  // the caller's block is not kept
    ScopedMediaType current;
    ASSERT_EQ(media_->GetInputCurrentType(0, &current.type), S_OK);
    EXPECT_TRUE(sameFormat(current.type, pcmType(2, 44100, 16)));
    EXPECT_NE(current.type.pbFormat, type.type.pbFormat);
}

TEST_F(Negotiation, FlagsTestWithoutStoring) {
    const PcmType good = pcmType(2, 44100, 16);
    const PcmType bad = pcmType(2, 44100, 24);
    EXPECT_EQ(media_->SetInputType(0, &good.type, DMO_SET_TYPEF_TEST_ONLY), S_OK);
    EXPECT_EQ(media_->SetInputType(0, &bad.type, DMO_SET_TYPEF_TEST_ONLY), S_FALSE);
    EXPECT_EQ(media_->SetInputType(0, &bad.type, 0), kInvalidType);
    ScopedMediaType current;
    EXPECT_EQ(media_->GetInputCurrentType(0, &current.type), kTypeNotSet);
    EXPECT_EQ(media_->SetInputType(0, nullptr, 0), E_POINTER);
    EXPECT_EQ(media_->SetInputType(0, nullptr, DMO_SET_TYPEF_TEST_ONLY), E_POINTER);
}

TEST_F(Negotiation, OnceOneSideIsSetTheOtherMustMatch) {
    const PcmType at44 = pcmType(2, 44100, 16);
    const PcmType at48 = pcmType(2, 48000, 16);
    ASSERT_EQ(media_->SetInputType(0, &at44.type, 0), S_OK);
    EXPECT_EQ(media_->SetOutputType(0, &at48.type, 0), kInvalidType);
    EXPECT_EQ(media_->SetOutputType(0, &at48.type, DMO_SET_TYPEF_TEST_ONLY), S_FALSE);
    ASSERT_EQ(media_->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    EXPECT_EQ(media_->SetOutputType(0, &at48.type, 0), S_OK);
    // A refused type leaves the stored one as it was.
    EXPECT_EQ(media_->SetInputType(0, &at44.type, 0), kInvalidType);
    ScopedMediaType current;
    ASSERT_EQ(media_->GetOutputCurrentType(0, &current.type), S_OK);
    EXPECT_TRUE(sameFormat(current.type, at48));
}

TEST_F(Negotiation, CurrentTypesAndSizesNeedASetType) {
    ScopedMediaType current;
    DWORD size = 0;
    DWORD lookahead = 0;
    DWORD alignment = 0;
    EXPECT_EQ(media_->GetInputCurrentType(0, &current.type), kTypeNotSet);
    EXPECT_EQ(media_->GetOutputCurrentType(0, &current.type), kTypeNotSet);
    EXPECT_EQ(media_->GetInputCurrentType(0, nullptr), E_POINTER);
    EXPECT_EQ(media_->GetInputSizeInfo(0, &size, &lookahead, &alignment), kTypeNotSet);
    EXPECT_EQ(media_->GetOutputSizeInfo(0, &size, &alignment), kTypeNotSet);
    EXPECT_EQ(media_->GetInputSizeInfo(0, &size, nullptr, &alignment), E_POINTER);
    EXPECT_EQ(media_->GetOutputSizeInfo(0, nullptr, &alignment), E_POINTER);

    PcmType type = extensibleType(6, 48000, 24, 24);
    type.type.lSampleSize = 18;
    setTypes(media_, type);
    EXPECT_EQ(media_->GetInputSizeInfo(0, &size, &lookahead, &alignment), S_OK);
    EXPECT_EQ(size, 18u);
    EXPECT_EQ(lookahead, 0u);
    EXPECT_EQ(alignment, 2u);
    size = alignment = 0;
    EXPECT_EQ(media_->GetOutputSizeInfo(0, &size, &alignment), S_OK);
    EXPECT_EQ(size, 18u);
    EXPECT_EQ(alignment, 2u);
}

TEST_F(Negotiation, AlignmentIsAPowerOfTwoDividingTheFrame) {
    // Allocators take only powers of two; frames of 6 or 12 bytes would
    // otherwise leave a graph without audio.
    const struct {
        WORD channels, bits;
        DWORD alignment;
    } cases[] = {{2, 8, 2}, {2, 16, 4}, {2, 24, 2}, {2, 32, 8}, {1, 24, 1}, {6, 16, 4}, {8, 32, 32}};
    for (const auto& c : cases) {
        Plugin fresh = makePlugin();
        setTypes(fresh.media.get(), c.bits > 16 || c.channels > 2 ? extensibleType(c.channels, 44100, c.bits, c.bits)
                                                                  : pcmType(c.channels, 44100, c.bits));
        DWORD size = 0, alignment = 0, lookahead = 0;
        ASSERT_EQ(fresh.media->GetOutputSizeInfo(0, &size, &alignment), S_OK);
        EXPECT_EQ(alignment, c.alignment) << c.channels << " x " << c.bits;
        ASSERT_EQ(fresh.media->GetInputSizeInfo(0, &size, &lookahead, &alignment), S_OK);
        EXPECT_EQ(alignment, c.alignment) << c.channels << " x " << c.bits;
    }
}

TEST_F(Negotiation, WineWrapperCallOrderIsAnswered) {
    // GetStreamCount, GetInputType(0..n), SetInputType test then set,
    // GetOutputType, SetOutputType test then set, GetOutputSizeInfo.
    DWORD inputs = 0;
    DWORD outputs = 0;
    ASSERT_EQ(media_->GetStreamCount(&inputs, &outputs), S_OK);
    for (DWORD index = 0;; ++index) {
        ScopedMediaType offered;
        const HRESULT got = media_->GetInputType(0, index, &offered.type);
        if (got == kNoMoreItems) break;
        ASSERT_EQ(got, S_OK);
        ASSERT_LT(index, 4u);
    }
    const PcmType type = extensibleType(2, 44100, 16, 16);
    EXPECT_EQ(media_->SetInputType(0, &type.type, DMO_SET_TYPEF_TEST_ONLY), S_OK);
    EXPECT_EQ(media_->SetInputType(0, &type.type, 0), S_OK);
    ScopedMediaType offered;
    ASSERT_EQ(media_->GetOutputType(0, 0, &offered.type), S_OK);
    EXPECT_EQ(media_->SetOutputType(0, &offered.type, DMO_SET_TYPEF_TEST_ONLY), S_OK);
    EXPECT_EQ(media_->SetOutputType(0, &offered.type, 0), S_OK);
    DWORD size = 0;
    DWORD alignment = 0;
    EXPECT_EQ(media_->GetOutputSizeInfo(0, &size, &alignment), S_OK);
    EXPECT_EQ(alignment, 4u);
}

}  // namespace
}  // namespace qlumen::test
