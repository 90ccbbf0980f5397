#include "plugin/PresetName.h"

namespace qlumen {

void copyPresetName(char* field, std::size_t capacity, const char* text, UINT codePage) noexcept {
    if (field == nullptr || capacity == 0) return;
    const std::size_t textLimit = capacity - 1;  // the last byte stays the terminator
    std::size_t length = 0;
    if (text != nullptr) {
        while (length < textLimit && text[length] != '\0') {
            const auto byte = static_cast<BYTE>(text[length]);
            if (IsDBCSLeadByteEx(codePage, byte)) {
                if (length + 1 >= textLimit || text[length + 1] == '\0') break;
                field[length] = text[length];
                field[length + 1] = text[length + 1];
                length += 2;
                continue;
            }
            field[length] = text[length];
            ++length;
        }
    }
    for (std::size_t i = length; i < capacity; ++i)
        field[i] = '\0';
}

}  // namespace qlumen
