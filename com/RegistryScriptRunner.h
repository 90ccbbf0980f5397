// Applies registry scripts (see RegistryScript.h) to the registry, in
// register or unregister mode.
#pragma once

#include <windows.h>

#include <span>
#include <string_view>

#include "com/RegistryScript.h"

namespace qlumen::com {

enum class RegistryScriptMode { registering, unregistering };

// Malformed scripts and unknown replacements.
[[nodiscard]] HRESULT hresultFromScriptError(RegistryScriptError error) noexcept;

// [any thread] Register: ForceRemove and Delete keys lose their subtree
// first, then keys are created and values written. Unregister: ForceRemove
// keys are deleted with their subtree; plain keys are deleted when nothing
// is left under them; NoRemove keys stay; the named values a script writes
// are deleted from keys that stay; keys that do not exist are skipped.
//
// redirectRoots: when non-null, every root key of the script is taken as a
// subkey of it (named HKCR, HKCU, HKLM, HKU), so a script can be tried out
// away from the real roots.
[[nodiscard]] HRESULT applyRegistryScript(const RegistryScript& script, RegistryScriptMode mode,
                                          HKEY redirectRoots = nullptr) noexcept;

// [any thread] Parses and applies text.
[[nodiscard]] HRESULT runRegistryScriptText(std::wstring_view text,
                                            std::span<const RegistryScriptReplacement> replacements,
                                            RegistryScriptMode mode, HKEY redirectRoots = nullptr) noexcept;

// [any thread] Runs the REGISTRY resource resourceId of module, its text in
// the ANSI code page, with %MODULE% standing for the module's full path.
[[nodiscard]] HRESULT runRegistryScriptResource(HMODULE module, UINT resourceId, RegistryScriptMode mode,
                                                HKEY redirectRoots = nullptr) noexcept;

}  // namespace qlumen::com
