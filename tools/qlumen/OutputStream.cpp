#include "tools/qlumen/OutputStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qlumen::cli {

OutputStream::OutputStream(int fd) noexcept : fd_(fd) {
    const off_t position = lseek(fd, 0, SEEK_CUR);
    start_ = position > 0 ? position : 0;
}

SF_VIRTUAL_IO& OutputStream::callbacks() noexcept {
    static SF_VIRTUAL_IO io{&OutputStream::length, &OutputStream::seek, &OutputStream::read, &OutputStream::write,
                            &OutputStream::tell};
    return io;
}

sf_count_t OutputStream::length(void* self) noexcept {
    struct stat status {};
    auto* stream = static_cast<OutputStream*>(self);
    if (fstat(stream->fd_, &status) != 0) return -1;
    return status.st_size > stream->start_ ? status.st_size - stream->start_ : 0;
}

sf_count_t OutputStream::seek(sf_count_t offset, int whence, void* self) noexcept {
    auto* stream = static_cast<OutputStream*>(self);
    const off_t position = lseek(stream->fd_, whence == SEEK_SET ? offset + stream->start_ : offset, whence);
    return position < 0 ? -1 : position - stream->start_;
}

sf_count_t OutputStream::read(void* buffer, sf_count_t bytes, void* self) noexcept {
    auto* stream = static_cast<OutputStream*>(self);
    sf_count_t done = 0;
    while (done < bytes) {
        const ssize_t got =
            ::read(stream->fd_, static_cast<char*>(buffer) + done, static_cast<std::size_t>(bytes - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    return done;
}

// After the first failure the output is lost: later bytes are dropped but
// taken, so that an encoder's own teardown runs to its end (Vorbis's gives
// up half-way on a failed write and leaks its state), and the render reads
// the failure from failure() instead.
sf_count_t OutputStream::write(const void* buffer, sf_count_t bytes, void* self) noexcept {
    auto* stream = static_cast<OutputStream*>(self);
    sf_count_t done = 0;
    while (stream->failure_ == 0 && done < bytes) {
        const ssize_t written =
            ::write(stream->fd_, static_cast<const char*>(buffer) + done, static_cast<std::size_t>(bytes - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            stream->failure_ = written < 0 ? errno : ENOSPC;
            break;
        }
        done += written;
    }
    return bytes;
}

sf_count_t OutputStream::tell(void* self) noexcept {
    auto* stream = static_cast<OutputStream*>(self);
    const off_t position = lseek(stream->fd_, 0, SEEK_CUR);
    return position < 0 ? -1 : position - stream->start_;
}

}  // namespace qlumen::cli
