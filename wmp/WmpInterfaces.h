// The media player's plug-in interfaces and identifiers, which the system
// headers do not declare. The one place these values live.
#pragma once

#include <windows.h>
#include <unknwn.h>

// Lets the player switch a DSP plug-in off without taking it out of the
// chain; a disabled plug-in passes audio through.
struct IWMPPluginEnable : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetEnable(BOOL enable) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEnable(BOOL* enabled) = 0;
};
__CRT_UUID_DECL(IWMPPluginEnable, 0x5FCA444C, 0x7AD1, 0x479D, 0xA4, 0xEF, 0x40, 0x56, 0x6A, 0x53, 0x09, 0xD6)

// The player's plug-in registrar. Both GUIDs travel by value: that is the
// registrar's binary interface, keep it so. (A 32-bit caller pushes the 16
// bytes; a 64-bit one passes a pointer to its own copy, as the compiler does
// for any by-value record over 8 bytes.)
struct IWMPMediaPluginRegistrar : public IUnknown {
    // pMediaTypes points to cMediaTypes DMO_PARTIAL_MEDIATYPE records.
    virtual HRESULT STDMETHODCALLTYPE WMPRegisterPlayerPlugin(LPWSTR friendlyName, LPWSTR description,
                                                              LPWSTR uninstallString, DWORD priority, GUID pluginType,
                                                              CLSID clsid, UINT cMediaTypes, LPVOID pMediaTypes) = 0;
    virtual HRESULT STDMETHODCALLTYPE WMPUnRegisterPlayerPlugin(GUID pluginType, CLSID clsid) = 0;
};
__CRT_UUID_DECL(IWMPMediaPluginRegistrar, 0x68E27045, 0x05BD, 0x40B2, 0x97, 0x20, 0x23, 0x08, 0x8C, 0x78, 0xE3, 0x90)

inline constexpr IID IID_IWMPPluginEnable = {
    0x5FCA444C, 0x7AD1, 0x479D, {0xA4, 0xEF, 0x40, 0x56, 0x6A, 0x53, 0x09, 0xD6}};
inline constexpr IID IID_IWMPMediaPluginRegistrar = {
    0x68E27045, 0x05BD, 0x40B2, {0x97, 0x20, 0x23, 0x08, 0x8C, 0x78, 0xE3, 0x90}};

// {5569E7F5-424B-4B93-89CA-79D17924689A}
inline constexpr CLSID CLSID_WMPMediaPluginRegistrar = {
    0x5569E7F5, 0x424B, 0x4B93, {0x89, 0xCA, 0x79, 0xD1, 0x79, 0x24, 0x68, 0x9A}};
#define QLUMEN_CLSID_WMP_MEDIA_PLUGIN_REGISTRAR_TEXT "{5569E7F5-424B-4B93-89CA-79D17924689A}"

// DSP plug-in of the DirectShow playback chain.
inline constexpr GUID WMP_PLUGINTYPE_DSP = {
    0x6434BAEA, 0x4954, 0x498D, {0xAB, 0xD5, 0x2B, 0x07, 0x12, 0x3E, 0x1F, 0x04}};

// The DirectShow WAVE parser filter, missing from the system's uuids.h.
inline constexpr CLSID CLSID_WAVEParser = {
    0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};
