/*
 * Works on the effect behind the plug-in's control interface: looks up a preset, writes its values
 * into the effect's parameters and reads the current ones back. presetTableOf gives findPreset and
 * applyPreset the same table and length, so an index found by the one is in range for the other.
 */
#include "tools/host/PluginControl.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "com/Result.h"
#include "vst2/aeffect.h"

namespace qlumen::host {
namespace {

constexpr int kParameterCount = 4;

// The table holds the effect's programs and then "Custom".
HRESULT presetTableOf(IKestrelControl& control, PresetEntry*& table, int& count) noexcept {
    AEffect* effect = nullptr;
    QL_RETURN_IF_FAILED(control.GetEffect(&effect));
    if (effect == nullptr) return E_UNEXPECTED;
    QL_RETURN_IF_FAILED(control.GetPresetTable(&table));
    if (table == nullptr || effect->numPrograms < 0) return E_UNEXPECTED;
    // One more than the programs, for the last entry: with 5 programs the valid indices are 0 to
    // 5.
    count = effect->numPrograms + 1;
    return S_OK;
}

// A name that fills its whole field has no terminating zero, so strnlen bounds the length by the
// field's capacity.
std::string terminated(const char* field, std::size_t capacity) {
    return std::string(field, strnlen(field, capacity));
}

// Compares byte by byte. The casts matter because tolower is not defined for the negative values a
// signed char can hold.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool findPreset(IKestrelControl& control, const std::string& nameOrIndex, PresetChoice& choice, std::string& error) {
    PresetEntry* table = nullptr;
    int count = 0;
    if (FAILED(presetTableOf(control, table, count))) {
        error = "the plug-in offers no preset table";
        return false;
    }
    const char* text = nameOrIndex.c_str();
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    // The whole text must be a number: "3" selects by index, while "3D" stops at the D and is
    // compared as a name.
    const bool isNumber = !nameOrIndex.empty() && end != text && *end == '\0';
    for (int i = 0; i < count; ++i) {
        const std::string name = terminated(table[i].name, sizeof table[i].name);
        // A number is matched against indices alone, so a preset whose name is a number can only
        // be chosen by its index. Of several equal names the first wins.
        if ((isNumber && number == i) || (!isNumber && sameIgnoringCase(name, nameOrIndex))) {
            choice.index = i;
            choice.name = name;
            return true;
        }
    }
    error = "no preset '" + nameOrIndex + "'; the presets are";
    for (int i = 0; i < count; ++i)
        error +=
            (i == 0 ? " " : ", ") + std::to_string(i) + " '" + terminated(table[i].name, sizeof table[i].name) + "'";
    return false;
}

HRESULT applyPreset(IKestrelControl& control, int index) noexcept {
    PresetEntry* table = nullptr;
    int count = 0;
    QL_RETURN_IF_FAILED(presetTableOf(control, table, count));
    if (index < 0 || index >= count) return E_INVALIDARG;
    AEffect* effect = nullptr;
    if (FAILED(control.GetEffect(&effect)) || effect == nullptr) return E_UNEXPECTED;
    const PresetEntry& entry = table[index];
    for (int parameter = 0; parameter < kParameterCount; ++parameter)
        effect->setParameter(effect, parameter, entry.values[parameter]);
    // One byte longer than the field and zeroed, so the copy ends in a zero even when the name
    // fills its field.
    char name[sizeof entry.name + 1] = {};
    std::memcpy(name, entry.name, sizeof entry.name);
    return control.SetPresetName(name);
}

HRESULT readPluginState(IKestrelControl& control, PluginState& state) noexcept {
    AEffect* effect = nullptr;
    QL_RETURN_IF_FAILED(control.GetEffect(&effect));
    if (effect == nullptr) return E_UNEXPECTED;
    char* name = nullptr;
    QL_RETURN_IF_FAILED(control.GetPresetName(&name));
    QL_RETURN_IF_FAILED(control.GetBypass(&state.bypass));
    // Building the string can throw, which must not leave a noexcept function. By this point
    // bypass has already been stored in state.
    try {
        state.presetName = name == nullptr ? std::string() : terminated(name, kPresetNameCapacity);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    for (int parameter = 0; parameter < kParameterCount; ++parameter)
        state.parameters[parameter] = effect->getParameter(effect, parameter);
    state.latencyFrames = effect->initialDelay;
    return S_OK;
}

}  // namespace qlumen::host
