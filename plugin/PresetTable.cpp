#include "plugin/PresetTable.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace qlumen {
namespace {

struct TableStore {
    std::mutex writeLock;  // installation and "Custom" writes
    std::unique_ptr<PresetEntry[]> owned;
    std::atomic<PresetEntry*> entries{nullptr};
    std::atomic<std::size_t> size{0};
    bool customMadeByUser = false;  // under writeLock
};

TableStore& store() noexcept {
    // Constructed on first use; lives until the module is unloaded.
    static TableStore table;
    return table;
}

void copyName(char (&destination)[32], const char* source) noexcept {
    const std::size_t length = strnlen(source, sizeof destination - 1);
    std::memcpy(destination, source, length);
    std::memset(destination + length, 0, sizeof destination - length);
}

void readParameters(AEffect* effect, float (&values)[4]) noexcept {
    for (std::size_t j = 0; j < kPresetParameterCount; ++j) {
        values[j] = effect->getParameter(effect, static_cast<VstInt32>(j));
    }
}

}  // namespace

PresetEntry* presetTable() noexcept {
    return store().entries.load(std::memory_order_acquire);
}

std::size_t presetTableSize() noexcept {
    return presetTable() != nullptr ? store().size.load(std::memory_order_relaxed) : 0;
}

HRESULT buildPresetTable(AEffect* effect, bool& installed) noexcept {
    installed = false;
    if (effect == nullptr) return E_POINTER;
    if (presetTable() != nullptr) return S_OK;

    const std::size_t programs = effect->numPrograms > 0 ? static_cast<std::size_t>(effect->numPrograms) : 0;
    std::unique_ptr<PresetEntry[]> built(new (std::nothrow) PresetEntry[programs + 1]());
    if (!built) return E_OUTOFMEMORY;

    PresetEntry& custom = built[programs];
    copyName(custom.name, kCustomPresetName);
    for (std::size_t i = 0; i < programs; ++i) {
        char name[256] = {};
        effect->dispatcher(effect, effSetProgram, 0, static_cast<VstIntPtr>(i), nullptr, 0.0f);
        effect->dispatcher(effect, effGetProgramName, 0, 0, name, 0.0f);
        name[sizeof name - 1] = '\0';
        if (name[0] == '\0') std::snprintf(name, sizeof name, "Program %u", static_cast<unsigned>(i));
        copyName(built[i].name, name);
        readParameters(effect, built[i].values);
        // "Custom" starts as a copy of program 0.
        if (i == 0) std::memcpy(custom.values, built[0].values, sizeof custom.values);
    }
    if (programs > 0) effect->dispatcher(effect, effSetProgram, 0, 0, nullptr, 0.0f);

    TableStore& table = store();
    std::lock_guard<std::mutex> guard(table.writeLock);
    if (table.entries.load(std::memory_order_relaxed) != nullptr) return S_OK;
    table.size.store(programs + 1, std::memory_order_relaxed);
    table.entries.store(built.get(), std::memory_order_release);
    table.owned = std::move(built);
    installed = true;
    return S_OK;
}

void restoreCustomPresetValue(std::size_t parameter, float value) noexcept {
    if (parameter >= kPresetParameterCount) return;
    TableStore& table = store();
    std::lock_guard<std::mutex> guard(table.writeLock);
    PresetEntry* entries = table.entries.load(std::memory_order_relaxed);
    if (entries == nullptr || table.customMadeByUser) return;
    entries[table.size.load(std::memory_order_relaxed) - 1].values[parameter] = value;
}

void setCustomPresetValues(const PresetValues& values) noexcept {
    TableStore& table = store();
    std::lock_guard<std::mutex> guard(table.writeLock);
    PresetEntry* entries = table.entries.load(std::memory_order_relaxed);
    if (entries == nullptr) return;
    PresetEntry& custom = entries[table.size.load(std::memory_order_relaxed) - 1];
    for (std::size_t j = 0; j < kPresetParameterCount; ++j)
        custom.values[j] = values[j];
    table.customMadeByUser = true;
}

PresetValues customPresetValues() noexcept {
    TableStore& table = store();
    std::lock_guard<std::mutex> guard(table.writeLock);
    PresetValues values{};
    PresetEntry* entries = table.entries.load(std::memory_order_relaxed);
    if (entries == nullptr) return values;
    const PresetEntry& custom = entries[table.size.load(std::memory_order_relaxed) - 1];
    for (std::size_t j = 0; j < kPresetParameterCount; ++j)
        values[j] = custom.values[j];
    return values;
}

}  // namespace qlumen
