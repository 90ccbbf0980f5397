// The bytes libsndfile writes for an output, through its virtual I/O onto
// the output's descriptor, so that a failing write is known by its own
// cause (the disk is full) rather than by what an encoder made of it:
// some report a wrong reason, one none at all.
#pragma once

#include <sndfile.h>

namespace qlumen::cli {

class OutputStream {
public:
    // The output starts where fd stands (standard output may already hold
    // something, as in '{ cat intro; qlumen render in.wav -; } > file').
    explicit OutputStream(int fd) noexcept;

    // Callbacks for sf_open_virtual; user data is the OutputStream.
    static SF_VIRTUAL_IO& callbacks() noexcept;

    // The errno of the first write that failed, 0 while none has; the bytes
    // of that write and all later ones are dropped.
    int failure() const noexcept { return failure_; }

private:
    static sf_count_t length(void* self) noexcept;
    static sf_count_t seek(sf_count_t offset, int whence, void* self) noexcept;
    static sf_count_t read(void* buffer, sf_count_t bytes, void* self) noexcept;
    static sf_count_t write(const void* buffer, sf_count_t bytes, void* self) noexcept;
    static sf_count_t tell(void* self) noexcept;

    int fd_;
    sf_count_t start_ = 0;
    int failure_ = 0;
};

}  // namespace qlumen::cli
