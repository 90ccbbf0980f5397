#include "wmp/WmpInterfaces.h"

#include <gtest/gtest.h>

namespace {

// The identifiers are written twice (for __uuidof and as constants, and once
// as registry text); a typo in either would break registration silently.
TEST(WmpInterfaces, TypedAndConstantIdentifiersAgree) {
    EXPECT_TRUE(IsEqualIID(__uuidof(IWMPPluginEnable), IID_IWMPPluginEnable));
    EXPECT_TRUE(IsEqualIID(__uuidof(IWMPMediaPluginRegistrar), IID_IWMPMediaPluginRegistrar));

    CLSID parsed{};
    ASSERT_EQ(CLSIDFromString(const_cast<LPOLESTR>(L"{5FCA444C-7AD1-479D-A4EF-40566A5309D6}"), &parsed), NOERROR);
    EXPECT_TRUE(IsEqualIID(parsed, IID_IWMPPluginEnable));
    ASSERT_EQ(CLSIDFromString(const_cast<LPOLESTR>(L"{68E27045-05BD-40B2-9720-23088C78E390}"), &parsed), NOERROR);
    EXPECT_TRUE(IsEqualIID(parsed, IID_IWMPMediaPluginRegistrar));
    ASSERT_EQ(CLSIDFromString(const_cast<LPOLESTR>(L"" QLUMEN_CLSID_WMP_MEDIA_PLUGIN_REGISTRAR_TEXT), &parsed),
              NOERROR);
    EXPECT_TRUE(IsEqualCLSID(parsed, CLSID_WMPMediaPluginRegistrar));
    ASSERT_EQ(CLSIDFromString(const_cast<LPOLESTR>(L"{6434BAEA-4954-498D-ABD5-2B07123E1F04}"), &parsed), NOERROR);
    EXPECT_TRUE(IsEqualGUID(parsed, WMP_PLUGINTYPE_DSP));
    ASSERT_EQ(CLSIDFromString(const_cast<LPOLESTR>(L"{D51BD5A1-7548-11CF-A520-0080C77EF58A}"), &parsed), NOERROR);
    EXPECT_TRUE(IsEqualCLSID(parsed, CLSID_WAVEParser));
}

}  // namespace
