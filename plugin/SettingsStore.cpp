#include "plugin/SettingsStore.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "com/Handles.h"
#include "com/Result.h"

namespace qlumen::settings {
namespace {

using com::UniqueRegKey;

void parameterValueName(char (&name)[24], const char* stem, std::size_t index) noexcept {
    std::snprintf(name, sizeof name, "%s%u", stem, static_cast<unsigned>(index));
}

std::optional<DWORD> readDword(HKEY key, const char* name) noexcept {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    if (type != REG_DWORD || size != sizeof data) return std::nullopt;
    return data;
}

std::optional<std::array<char, kPresetNameCapacity>> readName(HKEY key, const char* name) noexcept {
    std::array<char, kPresetNameCapacity> text{};
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(text.size());
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS) {
        return std::nullopt;  // absent, or too long for the field
    }
    if (type != REG_SZ || size > text.size()) return std::nullopt;
    // A string stored without its terminator is taken if the terminator still
    // fits; a full field without one was longer than the field allows.
    const char* end = static_cast<const char*>(std::memchr(text.data(), '\0', size));
    if (end == nullptr) {
        if (size >= text.size()) return std::nullopt;
        text[size] = '\0';
    }
    return text;
}

void writeDword(HKEY key, const char* name, DWORD value) noexcept {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

UniqueRegKey createKey() noexcept {
    UniqueRegKey key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS) {
        return UniqueRegKey{};
    }
    return key;
}

UniqueRegKey openKeyForReading() noexcept {
    UniqueRegKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return UniqueRegKey{};
    return key;
}

}  // namespace

DWORD encodeParameter(float value) noexcept {
    double v = value;
    if (!(v >= 0.0)) v = 0.0;  // NaN included
    if (v > 1.0) v = 1.0;
    const auto scaled = static_cast<std::int64_t>(v * 2147483648.0);  // truncates toward zero
    return static_cast<DWORD>(static_cast<std::uint64_t>(scaled) & 0xFFFFFFFFu);
}

float decodeParameter(DWORD stored) noexcept {
    const auto value = static_cast<float>(static_cast<double>(stored) * (1.0 / 2147483648.0));
    return value > 1.0f ? 1.0f : value;
}

EffectSettings readEffectSettings() noexcept {
    EffectSettings settings;
    const UniqueRegKey key = openKeyForReading();
    if (!key) return settings;
    for (std::size_t i = 0; i < kPresetParameterCount; ++i) {
        char name[24];
        parameterValueName(name, "Parameter", i);
        if (const auto stored = readDword(key.get(), name)) settings.parameters[i] = decodeParameter(*stored);
        parameterValueName(name, "ParameterCust", i);
        if (const auto stored = readDword(key.get(), name)) settings.customValues[i] = decodeParameter(*stored);
    }
    if (const auto stored = readDword(key.get(), "Bypass")) settings.bypass = static_cast<LONG>(*stored);
    settings.presetName = readName(key.get(), "PresetName");
    return settings;
}

HRESULT collectPageSettings(IKestrelControl* control, HWND editorWindow, POINT framePosition,
                            PageSettings& settings) noexcept {
    QL_RETURN_HR_IF_NULL(E_POINTER, control);
    settings.editorWindow = editorWindow;
    settings.framePosition = framePosition;
    QL_RETURN_IF_FAILED(control->GetBypass(&settings.bypass));

    char* liveName = nullptr;
    QL_RETURN_IF_FAILED(control->GetPresetName(&liveName));
    settings.presetName.fill('\0');
    if (liveName != nullptr) {
        // The live field can change under us; the copy stays terminated.
        std::memcpy(settings.presetName.data(), liveName, settings.presetName.size() - 1);
    }

    AEffect* effect = nullptr;
    QL_RETURN_IF_FAILED(control->GetEffect(&effect));
    QL_RETURN_HR_IF_NULL(E_UNEXPECTED, effect);
    for (std::size_t i = 0; i < kPresetParameterCount; ++i) {
        settings.parameters[i] = effect->getParameter(effect, static_cast<VstInt32>(i));
    }

    PresetEntry* table = nullptr;
    QL_RETURN_IF_FAILED(control->GetPresetTable(&table));
    QL_RETURN_HR_IF_NULL(E_UNEXPECTED, table);
    // "Custom" follows the effect's programs.
    const PresetEntry& custom = table[effect->numPrograms > 0 ? effect->numPrograms : 0];
    for (std::size_t i = 0; i < kPresetParameterCount; ++i)
        settings.customValues[i] = custom.values[i];
    return S_OK;
}

void writePageSettings(const PageSettings& settings) noexcept {
    const UniqueRegKey key = createKey();
    if (!key) return;
    // Only a zero test is made on reading; the handle fits the 32 bits of a
    // 32-bit module.
    // A window handle's significant bits are its low 32 on 64-bit Windows too
    // (handles are shared with 32-bit processes), so the DWORD keeps it whole.
    writeDword(key.get(), "OpenEditor", static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(settings.editorWindow)));
    writeDword(key.get(), "XStart", static_cast<DWORD>(settings.framePosition.x));
    writeDword(key.get(), "YStart", static_cast<DWORD>(settings.framePosition.y));
    writeDword(key.get(), "Bypass", static_cast<DWORD>(settings.bypass));

    const std::size_t nameLength = strnlen(settings.presetName.data(), settings.presetName.size() - 1);
    RegSetValueExA(key.get(), "PresetName", 0, REG_SZ, reinterpret_cast<const BYTE*>(settings.presetName.data()),
                   static_cast<DWORD>(nameLength + 1));
    for (std::size_t i = 0; i < kPresetParameterCount; ++i) {
        char name[24];
        parameterValueName(name, "Parameter", i);
        writeDword(key.get(), name, encodeParameter(settings.parameters[i]));
        parameterValueName(name, "ParameterCust", i);
        writeDword(key.get(), name, encodeParameter(settings.customValues[i]));
    }
}

void writeFramePosition(POINT position) noexcept {
    const UniqueRegKey key = createKey();
    if (!key) return;
    writeDword(key.get(), "XStart", static_cast<DWORD>(position.x));
    writeDword(key.get(), "YStart", static_cast<DWORD>(position.y));
}

FrameSettings readFrameSettings() noexcept {
    FrameSettings settings;
    const UniqueRegKey key = openKeyForReading();
    if (!key) return settings;
    if (const auto stored = readDword(key.get(), "OpenEditor")) settings.openEditor = *stored != 0;
    if (const auto stored = readDword(key.get(), "XStart")) settings.xStart = static_cast<LONG>(*stored);
    if (const auto stored = readDword(key.get(), "YStart")) settings.yStart = static_cast<LONG>(*stored);
    return settings;
}

}  // namespace qlumen::settings
