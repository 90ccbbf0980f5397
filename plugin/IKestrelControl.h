// The plug-in object's private interface for the settings UI of this
// module. It hands out plain pointers into the object's live state (effect
// record, preset table, preset name) without references: holders must not
// outlive the plug-in object they took them from.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "plugin/Identifiers.h"
#include "vst2/aeffect.h"

// One preset: a name and the values of parameters 0 to 3.
struct PresetEntry {
    char name[32];  // zero-terminated, current ANSI code page
    float values[4];
};

// Size of the plug-in object's preset-name field, terminator included.
inline constexpr unsigned kPresetNameCapacity = 260;

struct IKestrelControl : public IUnknown {
    // [any thread] The hosted effect's record.
    virtual HRESULT STDMETHODCALLTYPE GetEffect(AEffect** effect) = 0;
    // [any thread] Non-zero: audio passes through unchanged.
    virtual HRESULT STDMETHODCALLTYPE GetBypass(LONG* bypass) = 0;
    // [any thread] Any number; takes effect from the next block.
    virtual HRESULT STDMETHODCALLTYPE SetBypass(LONG bypass) = 0;
    // [any thread] The process-wide table: numPrograms + 1 entries, the last
    // one "Custom". Lives until the module is unloaded.
    virtual HRESULT STDMETHODCALLTYPE GetPresetTable(PresetEntry** table) = 0;
    // [any thread] The object's kPresetNameCapacity-byte name field itself; it
    // stays terminated but may change under its reader.
    virtual HRESULT STDMETHODCALLTYPE GetPresetName(char** name) = 0;
    // [any thread] Bounded, double-byte aware copy into the name field.
    virtual HRESULT STDMETHODCALLTYPE SetPresetName(const char* name) = 0;
    // [ui thread] The open editor frame, or null once it closes.
    virtual HRESULT STDMETHODCALLTYPE SetEditorWindow(HWND window) = 0;
};

__CRT_UUID_DECL(IKestrelControl, 0xFCED6361, 0x6943, 0x41F8, 0xA7, 0x00, 0x34, 0x85, 0x46, 0xFC, 0x09, 0x6F)

// {FCED6361-6943-41F8-A700-348546FC096F} (QLUMEN_IID_IKESTREL_CONTROL_TEXT).
inline constexpr IID IID_IKestrelControl = {
    0xFCED6361, 0x6943, 0x41F8, {0xA7, 0x00, 0x34, 0x85, 0x46, 0xFC, 0x09, 0x6F}};
