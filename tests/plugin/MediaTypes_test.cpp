// Which PCM types the plug-in object accepts, and against which other type.
#include "plugin/MediaTypes.h"

#include <functional>
#include <string>

#include "PluginTestSupport.h"

namespace qlumen::test {
namespace {

// Typed as HRESULT so that it can stand beside S_OK in the conditional and in the comparisons
// below.
const HRESULT kInvalidType = static_cast<HRESULT>(DMO_E_INVALIDTYPE);

// The name becomes the last part of the test's name, so it must be unique and consist of letters,
// digits and underscores. The type is held as a function and is built only when its test runs.
struct TypeCase {
    std::string name;
    std::function<PcmType()> make;
    bool accepted;
};

// Works on its own copy, so a case can start from a good type and spoil a single point of it.
PcmType modified(PcmType type, const std::function<void(PcmType&)>& change) {
    change(type);
    return type;
}

// Passed where checkPcmType takes the type to compare with, when there is none yet. The result
// then depends on the first type alone.
const DMO_MEDIA_TYPE kNotSet{};

class TypeCheck : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypeCheck, AcceptsOnlyStreamableFormats) {
    // Kept in a local variable so that the format data stays alive during the check.
    const PcmType type = GetParam().make();
    EXPECT_EQ(checkPcmType(type.type, kNotSet), GetParam().accepted ? S_OK : kInvalidType);
}

// The plain tag passes with 8 or 16 bits only. Under the extensible tag, 8 and 16 bits must all be
// valid, 24 may hold 16, 20 or 24, and 32 may hold 16, 20, 24 or 32. In the last case a frame has
// 16383 * 4 = 65532 bytes. Times 1048576, that is 15 * 2^32 + 4092 * 2^20, of which 32 bits keep
// only 4092 * 2^20, so the check has to multiply in a wider type.
INSTANTIATE_TEST_SUITE_P(
    Formats, TypeCheck,
    ::testing::Values(
        TypeCase{"Pcm16Stereo", [] { return pcmType(2, 44100, 16); }, true},
        TypeCase{"Pcm8Stereo", [] { return pcmType(2, 22050, 8); }, true},
        TypeCase{"Pcm16Mono", [] { return pcmType(1, 44100, 16); }, true},
        TypeCase{"Pcm16SixChannels", [] { return pcmType(6, 48000, 16); }, true},
        TypeCase{"Pcm24PlainTag", [] { return pcmType(2, 44100, 24); }, false},
        TypeCase{"Pcm32PlainTag", [] { return pcmType(2, 44100, 32); }, false},
        TypeCase{"Ext8", [] { return extensibleType(2, 44100, 8, 8); }, true},
        TypeCase{"Ext16", [] { return extensibleType(2, 44100, 16, 16); }, true},
        TypeCase{"Ext16Valid12", [] { return extensibleType(2, 44100, 16, 12); }, false},
        TypeCase{"Ext24Valid24", [] { return extensibleType(2, 44100, 24, 24); }, true},
        TypeCase{"Ext24Valid20", [] { return extensibleType(2, 44100, 24, 20); }, true},
        TypeCase{"Ext24Valid16", [] { return extensibleType(2, 44100, 24, 16); }, true},
        TypeCase{"Ext24Valid18", [] { return extensibleType(2, 44100, 24, 18); }, false},
        TypeCase{"Ext24Valid32", [] { return extensibleType(2, 44100, 24, 32); }, false},
        TypeCase{"Ext32Valid32", [] { return extensibleType(2, 96000, 32, 32); }, true},
        TypeCase{"Ext32Valid24", [] { return extensibleType(2, 96000, 32, 24); }, true},
        TypeCase{"Ext32Valid20", [] { return extensibleType(2, 96000, 32, 20); }, true},
        TypeCase{"Ext32Valid16", [] { return extensibleType(2, 96000, 32, 16); }, true},
        TypeCase{"Ext32Valid0", [] { return extensibleType(2, 96000, 32, 0); }, false},
        TypeCase{"Ext24SixChannels", [] { return extensibleType(6, 48000, 24, 24); }, true},
        TypeCase{
            "IeeeFloat",
            [] {
                // The same layout passes as Ext32Valid32, so the sub-format is the only thing left
                // that can cause the refusal.
                return modified(extensibleType(2, 44100, 32, 32), [](PcmType& t) {
                    t.format.SubFormat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
                });
            },
            false},
        TypeCase{"IeeeFloatTag",
                 [] { return modified(pcmType(2, 44100, 32), [](PcmType& t) { t.wave().wFormatTag = 3; }); }, false},
        TypeCase{"VideoMajorType",
                 [] { return modified(pcmType(2, 44100, 16), [](PcmType& t) { t.type.majortype = MEDIATYPE_Video; }); },
                 false},
        TypeCase{"OtherFormatType",
                 [] { return modified(pcmType(2, 44100, 16), [](PcmType& t) { t.type.formattype = GUID_NULL; }); },
                 false},
        TypeCase{"FormatBlockOf16Bytes",
                 [] { return modified(pcmType(2, 44100, 16), [](PcmType& t) { t.type.cbFormat = 16; }); }, false},
        TypeCase{"NoFormatBlock",
                 [] { return modified(pcmType(2, 44100, 16), [](PcmType& t) { t.type.pbFormat = nullptr; }); }, false},
        // The extensible fields lie beyond a short block and are not read.
        TypeCase{"ExtensibleTagInShortBlock",
                 [] { return modified(extensibleType(2, 44100, 24, 24), [](PcmType& t) { t.type.cbFormat = 18; }); },
                 false},
        TypeCase{"ExtensibleBlockOf39Bytes",
                 [] { return modified(extensibleType(2, 44100, 16, 16), [](PcmType& t) { t.type.cbFormat = 39; }); },
                 false},
        TypeCase{"ZeroChannels",
                 [] {
                     // The block align is cleared as well, to agree with a frame of no channels. A
                     // check that only compared the block align with channels times sample size
                     // would find nothing wrong there.
                     return modified(pcmType(2, 44100, 16), [](PcmType& t) {
                         t.wave().nChannels = 0;
                         t.wave().nBlockAlign = 0;
                     });
                 },
                 false},
        TypeCase{"ZeroRate",
                 [] { return modified(pcmType(2, 44100, 16), [](PcmType& t) { t.wave().nSamplesPerSec = 0; }); },
                 false},
        TypeCase{"TwelveBitContainer",
                 [] { return modified(pcmType(2, 44100, 16), [](PcmType& t) { t.wave().wBitsPerSample = 12; }); },
                 false},
        // Frames are walked by nBlockAlign: it must match the layout.
        TypeCase{"BlockAlignTooSmall",
                 [] {
                     // Two channels of 2 bytes need 4 bytes a frame. The byte rate is changed to
                     // 44100 * 2 = 88200 to agree with the wrong block align, so comparing those
                     // two fields with each other can't find the error.
                     return modified(pcmType(2, 44100, 16), [](PcmType& t) {
                         t.wave().nBlockAlign = 2;
                         t.wave().nAvgBytesPerSec = 88200;
                     });
                 },
                 false},
        TypeCase{"BlockAlignTooLarge",
                 [] {
                     // The same in the other direction: 8 bytes a frame instead of 4, with a byte
                     // rate of 44100 * 8 = 352800 to match. The block align must be equal to the
                     // layout's size, not merely large enough.
                     return modified(pcmType(2, 44100, 16), [](PcmType& t) {
                         t.wave().nBlockAlign = 8;
                         t.wave().nAvgBytesPerSec = 352800;
                     });
                 },
                 false},
        // Time lengths are computed from nAvgBytesPerSec.
        TypeCase{"ByteRateInconsistent",
                 [] { return modified(pcmType(2, 44100, 16), [](PcmType& t) { t.wave().nAvgBytesPerSec = 1; }); },
                 false},
        TypeCase{"RateBelowTheEffectsRange", [] { return pcmType(2, 999, 16); }, false},
        TypeCase{"LowestRate", [] { return pcmType(2, 1000, 16); }, true},
        TypeCase{"HighestRate", [] { return pcmType(2, 1310000, 16); }, true},
        TypeCase{"RateAboveTheEffectsRange", [] { return pcmType(2, 1310001, 16); }, false},
        // Rate × block align beyond 32 bits must not wrap into a match.
        // (pcmType computes the byte rate in 32 bits, so it arrives wrapped.)
        TypeCase{"ByteRateOverflow", [] { return extensibleType(16383, 1048576, 32, 32); }, false}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

// With a type already set, being acceptable is not enough. Rate, channels and sample size are
// varied one at a time, and each new type has to be refused because it differs from the set one.
TEST(TypeCheck, AgainstASetTypeOnlyTheSameFormatPasses) {
    const PcmType stereo44 = pcmType(2, 44100, 16);
    // Built a second time on purpose: the two types are separate objects, so they have to be
    // compared by content.
    EXPECT_EQ(checkPcmType(pcmType(2, 44100, 16).type, stereo44.type), S_OK);
    EXPECT_EQ(checkPcmType(pcmType(2, 48000, 16).type, stereo44.type), kInvalidType);
    EXPECT_EQ(checkPcmType(pcmType(1, 44100, 16).type, stereo44.type), kInvalidType);
    EXPECT_EQ(checkPcmType(pcmType(2, 44100, 8).type, stereo44.type), kInvalidType);
    // Same numbers under the extensible tag: a different format tag.
    EXPECT_EQ(checkPcmType(extensibleType(2, 44100, 16, 16).type, stereo44.type), kInvalidType);

    PcmType otherSubtype = pcmType(2, 44100, 16);
    // The wave format stays the same, so the subtype in the media type must be part of the
    // comparison by itself.
    otherSubtype.type.subtype = MEDIASUBTYPE_IEEE_FLOAT;
    EXPECT_EQ(checkPcmType(otherSubtype.type, stereo44.type), kInvalidType);

    // Fields outside the compared set may differ.
    const PcmType ext24 = extensibleType(2, 44100, 24, 24);
    // Differs from the set type in three ways, and all are let through: 20 valid bits instead of
    // 24, another sample size in the media type, and another channel mask. Code that handles a
    // change of type can't rely on these being equal.
    PcmType ext24Valid20 = extensibleType(2, 44100, 24, 20);
    ext24Valid20.type.lSampleSize = 0;
    ext24Valid20.format.dwChannelMask = 0;
    EXPECT_EQ(checkPcmType(ext24Valid20.type, ext24.type), S_OK);
}

TEST(TypeCheck, FormatNumbersComeFromTheCheckedType) {
    // 20 valid bits in a 32-bit container tell the two apart: frame size and byte rate must follow
    // the container. Six channels of 4 bytes make 24 bytes a frame, and 48000 * 24 = 1152000 bytes
    // a second.
    const PcmFormat ext = pcmFormatOf(extensibleType(6, 48000, 32, 20).type);
    EXPECT_EQ(ext.samplesPerSec, 48000u);
    EXPECT_EQ(ext.avgBytesPerSec, 48000u * 24u);
    EXPECT_EQ(ext.shape.channels, 6u);
    EXPECT_EQ(ext.shape.bytesPerFrame, 24u);
    EXPECT_EQ(ext.shape.layout.containerBits, 32u);
    EXPECT_EQ(ext.shape.layout.validBits, 20u);

    // A plain PCM type has no field for valid bits, so the container's 8 bits count as valid. One
    // channel of one byte gives the smallest frame, 1 byte.
    const PcmFormat plain = pcmFormatOf(pcmType(1, 8000, 8).type);
    EXPECT_EQ(plain.shape.layout.validBits, 8u);
    EXPECT_EQ(plain.shape.bytesPerFrame, 1u);
}

}  // namespace
}  // namespace qlumen::test
