// Removes the temporary outputs of renders still running when the process
// is ended by a signal, and ends an open progress line so the shell's prompt
// starts on a line of its own. Several renders may run at once, each with
// its own temporary file.
#pragma once

namespace qlumen::cli {

// A slot in the registry; -1 when the registry is full (the file is then not
// removed on a signal, but the render still works). [any thread]
[[nodiscard]] int registerTemporary(const char* path) noexcept;
// Forgets the slot, before the file is renamed or removed. [any thread]
void unregisterTemporary(int slot) noexcept;

// Whether a line without its newline is on the terminal (a progress bar),
// for the handler to end. [any thread]
void setProgressLineOpen(bool open) noexcept;

}  // namespace qlumen::cli
