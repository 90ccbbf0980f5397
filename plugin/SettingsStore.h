// The user's settings in the current user's registry: what the plug-in
// object restores at bring-up, what the property page writes as it closes,
// and the editor frame's own position.
//
// Stored data is outside input: a value is taken only when it has the
// expected registry type and size (REG_DWORD of 4 bytes, REG_SZ that fits
// the name field), and parameter values are clamped to 0..1. Every failure
// is silent: a missing key or value leaves the caller's defaults, a key
// that cannot be created skips the writing.
#pragma once

#include <windows.h>

#include <array>
#include <optional>

#include "plugin/IKestrelControl.h"
#include "plugin/PresetTable.h"

namespace qlumen::settings {

// Under HKEY_CURRENT_USER.
inline constexpr char kKeyPath[] = "Software\\TORVEL Soft\\Q-lumen\\WMP";

// Stored parameter form: trunc(value × 2^31) in 32 bits, so 1.0 is
// 0x80000000 and every float from 2^-8 to 1.0 comes back exactly. NaN and
// values outside 0..1 are clamped first.
[[nodiscard]] DWORD encodeParameter(float value) noexcept;
// The nearest float to stored × 2^-31, clamped to 0..1.
[[nodiscard]] float decodeParameter(DWORD stored) noexcept;

// What bring-up restores; each field is empty when its value is absent or
// unusable.
struct EffectSettings {
    std::array<std::optional<float>, kPresetParameterCount> parameters;    // Parameter0..3
    std::array<std::optional<float>, kPresetParameterCount> customValues;  // ParameterCust0..3
    std::optional<LONG> bypass;
    std::optional<std::array<char, kPresetNameCapacity>> presetName;  // always terminated
};

// [ui thread] Opens the key for reading only; never creates or writes.
[[nodiscard]] EffectSettings readEffectSettings() noexcept;

// Everything the property page stores as it closes.
struct PageSettings {
    HWND editorWindow = nullptr;  // stored as OpenEditor; null when the frame is closed
    POINT framePosition{};        // XStart, YStart
    LONG bypass = 0;
    std::array<char, kPresetNameCapacity> presetName{};
    PresetValues parameters{};    // the effect's current values
    PresetValues customValues{};  // the "Custom" entry
};

// [ui thread] Takes the page's view of the plug-in object: its bypass and
// preset name, the effect's parameters and the "Custom" entry.
[[nodiscard]] HRESULT collectPageSettings(IKestrelControl* control, HWND editorWindow, POINT framePosition,
                                          PageSettings& settings) noexcept;

// [ui thread] Creates the key if needed and writes, in this order,
// OpenEditor, XStart, YStart, Bypass, PresetName, then Parameter i and
// ParameterCust i for i = 0..3, one registry call per value.
void writePageSettings(const PageSettings& settings) noexcept;

// [ui thread] The frame's position only (XStart, YStart).
void writeFramePosition(POINT position) noexcept;

struct FrameSettings {
    std::optional<bool> openEditor;  // empty: the page's own default applies
    std::optional<LONG> xStart;      // XStart and YStart, each empty where
    std::optional<LONG> yStart;      // absent: the frame keeps what it holds
};

// [ui thread]
[[nodiscard]] FrameSettings readFrameSettings() noexcept;

}  // namespace qlumen::settings
