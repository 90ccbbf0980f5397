// The media-type owner: deep copies, and every way out frees the format
// block and releases the type's IUnknown exactly once.
#include "com/MediaType.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using qlumen::com::OwnedMediaType;

// An IUnknown that only counts.
struct CountingUnknown final : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) noexcept override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return static_cast<ULONG>(--references); }
    LONG references = 1;
};

// A caller-owned PCM type with a format block and a counted pUnk.
struct SourceType {
    explicit SourceType(CountingUnknown& unknown) {
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = 44100;
        format.wBitsPerSample = 16;
        type.majortype = MEDIATYPE_Audio;
        type.subtype = MEDIASUBTYPE_PCM;
        type.formattype = FORMAT_WaveFormatEx;
        type.cbFormat = sizeof format;
        type.pbFormat = reinterpret_cast<BYTE*>(&format);
        type.pUnk = &unknown;
    }
    WAVEFORMATEX format{};
    DMO_MEDIA_TYPE type{};
};

TEST(OwnedMediaType, AssignCopiesDeeplyAndEveryWayOutReleases) {
    CountingUnknown unknown;
    SourceType source(unknown);
    {
        OwnedMediaType owned;
        EXPECT_FALSE(owned.isSet());
        ASSERT_EQ(owned.assign(source.type), S_OK);
        EXPECT_TRUE(owned.isSet());
        EXPECT_NE(owned.get().pbFormat, source.type.pbFormat) << "a copy of its own";
        ASSERT_EQ(owned.get().cbFormat, sizeof(WAVEFORMATEX));
        EXPECT_EQ(std::memcmp(owned.get().pbFormat, &source.format, sizeof(WAVEFORMATEX)), 0);
        EXPECT_EQ(unknown.references, 2);

        // Replacing releases the old copy first.
        ASSERT_EQ(owned.assign(source.type), S_OK);
        EXPECT_EQ(unknown.references, 2);

        // An out parameter starts from an empty type.
        DMO_MEDIA_TYPE* out = owned.put();
        EXPECT_EQ(unknown.references, 1);
        EXPECT_FALSE(owned.isSet());
        EXPECT_EQ(out->pbFormat, nullptr);
        ASSERT_EQ(MoCopyMediaType(out, &source.type), S_OK);
        EXPECT_EQ(unknown.references, 2);
        EXPECT_EQ(&owned.asAmMediaType(), reinterpret_cast<const AM_MEDIA_TYPE*>(&owned.get()));

        owned.clear();
        EXPECT_EQ(unknown.references, 1);
        owned.clear();
        EXPECT_EQ(unknown.references, 1) << "clearing twice releases once";
        ASSERT_EQ(owned.assign(source.type), S_OK);
    }
    EXPECT_EQ(unknown.references, 1) << "the destructor releases";
}

}  // namespace
