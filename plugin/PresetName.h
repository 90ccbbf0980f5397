// The bounded copy behind the plug-in object's preset-name field.
#pragma once

#include <windows.h>

#include <cstddef>

namespace qlumen {

// [any thread] Copies text into field[0..capacity) up to and including its
// terminator, never splitting a double-byte character of codePage: a lead
// byte whose trail byte would not fit (or is the terminator) ends the text
// instead. The field always ends terminated and the rest is zero-filled;
// text that does not fit is cut at capacity − 1 bytes.
void copyPresetName(char* field, std::size_t capacity, const char* text, UINT codePage = CP_ACP) noexcept;

}  // namespace qlumen
