#include "com/RegistryScriptRunner.h"

#include <new>
#include <string>

#include "com/Handles.h"
#include "com/Result.h"

namespace qlumen::com {
namespace {

HKEY predefinedRoot(RegistryRoot root) noexcept {
    switch (root) {
        case RegistryRoot::classesRoot:
            return HKEY_CLASSES_ROOT;
        case RegistryRoot::currentUser:
            return HKEY_CURRENT_USER;
        case RegistryRoot::localMachine:
            return HKEY_LOCAL_MACHINE;
        case RegistryRoot::users:
            return HKEY_USERS;
    }
    return nullptr;
}

const wchar_t* redirectedRootName(RegistryRoot root) noexcept {
    switch (root) {
        case RegistryRoot::classesRoot:
            return L"HKCR";
        case RegistryRoot::currentUser:
            return L"HKCU";
        case RegistryRoot::localMachine:
            return L"HKLM";
        case RegistryRoot::users:
            return L"HKU";
    }
    return L"";
}

// Opens the key if it exists and creates it otherwise, so registering over an existing key keeps
// whatever the script does not overwrite.
[[nodiscard]] HRESULT createKey(HKEY parent, const wchar_t* name, UniqueRegKey& key) noexcept {
    return hresultFromStatus(
        RegCreateKeyExW(parent, name, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr));
}

// A null name addresses the key's default value.
[[nodiscard]] HRESULT setValue(HKEY key, const wchar_t* name, const RegistryScriptData& data) noexcept {
    if (data.type == RegistryScriptData::Type::number) {
        const DWORD number = data.number;
        return hresultFromStatus(
            RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number));
    }
    // The registry wants the size in bytes, with the terminating null included: for abc that is (3
    // + 1) * 2 = 8.
    const std::size_t bytes = (data.text.size() + 1) * sizeof(wchar_t);
    QL_RETURN_HR_IF(E_INVALIDARG, bytes > MAXDWORD);
    return hresultFromStatus(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.text.c_str()),
                                            static_cast<DWORD>(bytes)));
}

// A key that is not there is already deleted.
[[nodiscard]] HRESULT deleteTree(HKEY parent, const std::wstring& name) noexcept {
    const LSTATUS status = RegDeleteTreeW(parent, name.c_str());
    return status == ERROR_FILE_NOT_FOUND ? S_OK : hresultFromStatus(status);
}

// Each key is dealt with before its subkeys, since they are created through its handle, which
// stays open until the recursion below it is done.
[[nodiscard]] HRESULT registerKey(HKEY parent, const RegistryScriptKey& key) noexcept {
    if (key.flag == RegistryKeyFlag::forceRemove || key.flag == RegistryKeyFlag::deleteOnRegister) {
        QL_RETURN_IF_FAILED(deleteTree(parent, key.name));
        // A Delete key is finished once its subtree is gone: it is not created again, and values
        // or subkeys the script lists under it are not written.
        if (key.flag == RegistryKeyFlag::deleteOnRegister) {
            return S_OK;
        }
    }
    UniqueRegKey opened;
    QL_RETURN_IF_FAILED(createKey(parent, key.name.c_str(), opened));
    if (key.defaultValue) {
        QL_RETURN_IF_FAILED(setValue(opened.get(), nullptr, *key.defaultValue));
    }
    for (const RegistryScriptValue& value : key.values) {
        QL_RETURN_IF_FAILED(setValue(opened.get(), value.name.c_str(), value.data));
    }
    for (const RegistryScriptKey& subkey : key.subkeys) {
        QL_RETURN_IF_FAILED(registerKey(opened.get(), subkey));
    }
    return S_OK;
}

[[nodiscard]] HRESULT unregisterKey(HKEY parent, const RegistryScriptKey& key) noexcept {
    switch (key.flag) {
        case RegistryKeyFlag::deleteOnRegister:
            return S_OK;
        case RegistryKeyFlag::forceRemove:
            return deleteTree(parent, key.name);
        case RegistryKeyFlag::none:
        case RegistryKeyFlag::noRemove:
            break;
    }
    UniqueRegKey opened;
    const LSTATUS openStatus = RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_READ | KEY_WRITE, opened.put());
    if (openStatus == ERROR_FILE_NOT_FOUND) {
        return S_OK;
    }
    QL_RETURN_IF_FAILED(hresultFromStatus(openStatus));
    for (const RegistryScriptKey& subkey : key.subkeys) {
        QL_RETURN_IF_FAILED(unregisterKey(opened.get(), subkey));
    }
    for (const RegistryScriptValue& value : key.values) {
        const LSTATUS status = RegDeleteValueW(opened.get(), value.name.c_str());
        if (status != ERROR_FILE_NOT_FOUND) {
            QL_RETURN_IF_FAILED(hresultFromStatus(status));
        }
    }
    if (key.flag == RegistryKeyFlag::noRemove) {
        return S_OK;
    }
    // A plain key may be shared with other registrations: it goes only when
    // nothing is left under it.
    DWORD subkeyCount = 0;
    QL_RETURN_IF_FAILED(
        hresultFromStatus(RegQueryInfoKeyW(opened.get(), nullptr, nullptr, nullptr, &subkeyCount, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr)));
    opened.reset();
    if (subkeyCount != 0) {
        return S_OK;
    }
    const LSTATUS status = RegDeleteKeyW(parent, key.name.c_str());
    return status == ERROR_FILE_NOT_FOUND ? S_OK : hresultFromStatus(status);
}

// The module's full path, however long.
[[nodiscard]] HRESULT modulePath(HMODULE module, std::wstring& path) noexcept {
    try {
        for (DWORD capacity = MAX_PATH; capacity <= 32768; capacity *= 2) {
            path.assign(capacity, L'\0');
            const DWORD length = GetModuleFileNameW(module, path.data(), capacity);
            QL_RETURN_LAST_ERROR_IF(length == 0);
            // When the buffer is too small, GetModuleFileNameW fills it and returns its full size.
            // Only a smaller length proves the path complete: 259 characters fit the first buffer
            // of 260, while a result of 260 leads to another try with 520.
            if (length < capacity) {
                path.resize(length);
                return S_OK;
            }
        }
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The resource's bytes belong to the loaded module and are not freed here; the text is a converted
// copy.
[[nodiscard]] HRESULT loadScriptText(HMODULE module, UINT resourceId, std::wstring& text) noexcept {
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"REGISTRY");
    QL_RETURN_LAST_ERROR_IF(resource == nullptr);
    const DWORD size = SizeofResource(module, resource);
    HGLOBAL loaded = LoadResource(module, resource);
    QL_RETURN_LAST_ERROR_IF(loaded == nullptr);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    QL_RETURN_LAST_ERROR_IF(bytes == nullptr);
    // MultiByteToWideChar takes the size as an int, so a larger one must be refused before the
    // casts below.
    QL_RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), size > static_cast<DWORD>(INT_MAX));
    try {
        text.clear();
        // MultiByteToWideChar fails for a length of zero, so an empty resource is handled here; it
        // parses as a script without roots.
        if (size == 0) {
            return S_OK;
        }
        // The first call only measures and the second fills the buffer. The byte count is passed
        // explicitly, so the resource needs no terminating null.
        const int length = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), nullptr, 0);
        QL_RETURN_LAST_ERROR_IF(length <= 0);
        text.assign(static_cast<std::size_t>(length), L'\0');
        QL_RETURN_LAST_ERROR_IF(MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), text.data(), length) !=
                                length);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

HRESULT hresultFromScriptError(RegistryScriptError error) noexcept {
    switch (error) {
        case RegistryScriptError::none:
            return S_OK;
        case RegistryScriptError::outOfMemory:
            return E_OUTOFMEMORY;
        default:
            return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
}

HRESULT applyRegistryScript(const RegistryScript& script, RegistryScriptMode mode, HKEY redirectRoots) noexcept {
    for (const RegistryScriptRootKey& root : script.roots) {
        // Declared inside the loop so that the handle stays open while this root's keys are
        // applied and is closed before the next root.
        UniqueRegKey redirected;
        HKEY rootKey = predefinedRoot(root.root);
        if (redirectRoots != nullptr) {
            // This runs in both modes, so unregistering also creates the redirected root if it is
            // not there.
            QL_RETURN_IF_FAILED(createKey(redirectRoots, redirectedRootName(root.root), redirected));
            rootKey = redirected.get();
        }
        for (const RegistryScriptKey& key : root.keys) {
            QL_RETURN_IF_FAILED(mode == RegistryScriptMode::registering ? registerKey(rootKey, key)
                                                                        : unregisterKey(rootKey, key));
        }
    }
    return S_OK;
}

HRESULT runRegistryScriptText(std::wstring_view text, std::span<const RegistryScriptReplacement> replacements,
                              RegistryScriptMode mode, HKEY redirectRoots) noexcept {
    RegistryScript script;
    QL_RETURN_IF_FAILED(hresultFromScriptError(parseRegistryScript(text, replacements, script)));
    return applyRegistryScript(script, mode, redirectRoots);
}

HRESULT runRegistryScriptResource(HMODULE module, UINT resourceId, RegistryScriptMode mode,
                                  HKEY redirectRoots) noexcept {
    std::wstring text;
    QL_RETURN_IF_FAILED(loadScriptText(module, resourceId, text));
    std::wstring path;
    QL_RETURN_IF_FAILED(modulePath(module, path));
    // The replacement is a view of path, so path has to stay alive and unchanged until the script
    // has been parsed.
    const RegistryScriptReplacement replacements[] = {{L"MODULE", path}};
    return runRegistryScriptText(text, replacements, mode, redirectRoots);
}

}  // namespace qlumen::com
