// Identifiers of this module's own COM classes and private interface. Fixed
// for good: the registry, the player's plug-in list and stored settings refer
// to them.
#pragma once

#include <windows.h>

// {CC7C345E-41F5-45F7-B63F-5FBC6D5B4D78}: "Kestrel Class", the DSP plug-in object.
inline constexpr CLSID CLSID_KestrelPlugin = {
    0xCC7C345E, 0x41F5, 0x45F7, {0xB6, 0x3F, 0x5F, 0xBC, 0x6D, 0x5B, 0x4D, 0x78}};

// {7C2FE4EB-56B8-46E2-8FEC-988C667B63DD}: "Kestrel PropertyPage Class".
inline constexpr CLSID CLSID_KestrelPropertyPage = {
    0x7C2FE4EB, 0x56B8, 0x46E2, {0x8F, 0xEC, 0x98, 0x8C, 0x66, 0x7B, 0x63, 0xDD}};

// Registry forms, as the registry scripts write them.
#define QLUMEN_CLSID_KESTREL_PLUGIN_TEXT "{CC7C345E-41F5-45F7-B63F-5FBC6D5B4D78}"
#define QLUMEN_CLSID_KESTREL_PROPERTY_PAGE_TEXT "{7C2FE4EB-56B8-46E2-8FEC-988C667B63DD}"

// IKestrelControl, the settings UI's private interface of the plug-in object:
// {FCED6361-6943-41F8-A700-348546FC096F}, declared in plugin/IKestrelControl.h.
#define QLUMEN_IID_IKESTREL_CONTROL_TEXT "FCED6361-6943-41F8-A700-348546FC096F"
