// Registry scripts: a tree of keys with default and named values, written in
// the brace syntax of our REGISTRY resources:
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {guid} = s 'Class name'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Apartment'
//               }
//           }
//       }
//   }
//
// Key flags: ForceRemove (the key's subtree is deleted before registering and
// on unregistering), NoRemove (never deleted on unregistering), Delete (the
// subtree is deleted on registering). Value types: s (text) and d (32-bit
// number). Text is in single quotes, '' standing for one quote. %NAME% is
// replaced by the caller's text for NAME, %% by one percent sign.
//
// This part only parses (portable, no registry access); RegistryScriptRunner
// applies a parsed script to the registry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qlumen::com {

enum class RegistryRoot { classesRoot, currentUser, localMachine, users };

enum class RegistryKeyFlag { none, forceRemove, noRemove, deleteOnRegister };

struct RegistryScriptData {
    enum class Type { text, number };
    Type type = Type::text;
    std::wstring text;
    std::uint32_t number = 0;
};

struct RegistryScriptValue {
    std::wstring name;
    RegistryScriptData data;
};

struct RegistryScriptKey {
    std::wstring name;
    RegistryKeyFlag flag = RegistryKeyFlag::none;
    std::optional<RegistryScriptData> defaultValue;
    std::vector<RegistryScriptValue> values;
    std::vector<RegistryScriptKey> subkeys;
};

struct RegistryScriptRootKey {
    RegistryRoot root = RegistryRoot::classesRoot;
    std::vector<RegistryScriptKey> keys;
};

struct RegistryScript {
    std::vector<RegistryScriptRootKey> roots;
};

struct RegistryScriptReplacement {
    std::wstring_view name;
    std::wstring_view text;
};

enum class RegistryScriptError {
    none,
    unexpectedEnd,       // a brace, a name or a value is missing at the end
    unexpectedToken,     // a token where the syntax has no place for it
    unterminatedText,    // a quote that is never closed
    unknownReplacement,  // %NAME% without a replacement, or a lone %
    unknownRoot,         // a root key other than HKCR, HKCU, HKLM, HKU
    unknownValueType,    // a value type other than s and d
    badNumber,           // a d value that is not a 32-bit number
    conflictingFlags,    // more than one of ForceRemove, NoRemove, Delete
    emptyName,           // a key with an empty name
    tooDeep,             // nesting beyond what any real script needs
    outOfMemory,
};

// Deeper nesting is refused rather than recursed into.
inline constexpr int maxRegistryScriptDepth = 32;

// Parses text into script (replaced on success, left empty on failure).
[[nodiscard]] RegistryScriptError parseRegistryScript(std::wstring_view text,
                                                      std::span<const RegistryScriptReplacement> replacements,
                                                      RegistryScript& script) noexcept;

}  // namespace qlumen::com
