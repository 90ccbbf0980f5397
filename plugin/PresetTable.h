// The process-wide preset table: the hosted effect's programs plus the
// user's own "Custom" entry, shared by every plug-in object of the process.
//
// The table is built once from the first object's effect and then never
// resized or freed while the module is loaded, so the settings UI may keep
// the pointer it was given. Writers of the "Custom" entry serialise on a
// small lock that is never held across a call into an effect or a window;
// readers through the raw pointer see each float whole.
#pragma once

#include <array>
#include <cstddef>

#include "plugin/IKestrelControl.h"

namespace qlumen {

inline constexpr std::size_t kPresetParameterCount = 4;
using PresetValues = std::array<float, kPresetParameterCount>;

// The name of the entry that follows the user's own changes.
inline constexpr char kCustomPresetName[] = "Custom";

// [any thread] The entries, numPrograms + 1 of them with "Custom" last, or
// null before the first bring-up installed the table.
[[nodiscard]] PresetEntry* presetTable() noexcept;
// [any thread] Number of entries, 0 before the table exists.
[[nodiscard]] std::size_t presetTableSize() noexcept;

// [ui thread] Reads the effect's programs into a new table (a lengthy series
// of effect calls, made before taking the lock) and installs it unless
// another object got there first. Leaves the effect on program 0. `installed`
// says whether this call's table became the process's. E_OUTOFMEMORY when
// the table cannot be allocated; an effect without programs gets a table of
// only "Custom".
[[nodiscard]] HRESULT buildPresetTable(AEffect* effect, bool& installed) noexcept;

// [any thread] The "Custom" entry's values; no-ops before the table exists.
// A value restored from the store is not taken once the user has made the
// entry's values in this process (a later object's bring-up must not throw
// them away); the user's own changes always are, and mark the entry so.
void restoreCustomPresetValue(std::size_t parameter, float value) noexcept;
void setCustomPresetValues(const PresetValues& values) noexcept;
[[nodiscard]] PresetValues customPresetValues() noexcept;

}  // namespace qlumen
