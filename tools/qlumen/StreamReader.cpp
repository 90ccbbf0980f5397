#include "tools/qlumen/StreamReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/qlumen/SampleBytes.h"

namespace qlumen::cli {
namespace {

constexpr std::size_t kReadBytes = 1 << 16;
constexpr std::int64_t kLargestOpeningCalls = 1 << 16;

bool readAt(int fd, unsigned char* bytes, std::size_t count, std::int64_t offset) {
    ssize_t got = 0;
    do {
        got = pread(fd, bytes, count, offset);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(count);
}

}  // namespace

SF_VIRTUAL_IO& StreamReader::callbacks() noexcept {
    static SF_VIRTUAL_IO io{&StreamReader::lengthOf, &StreamReader::seekTo, &StreamReader::readInto, nullptr,
                            &StreamReader::tellOf};
    return io;
}

std::string StreamReader::restAfterPosition(std::size_t bytes) {
    if (!fill(std::max(position_, consumed_) + static_cast<std::int64_t>(bytes))) return {};
    if (position_ >= consumed_) return {};
    return std::string(kept_.begin() + static_cast<std::ptrdiff_t>(position_ - keptStart_), kept_.end());
}

std::string StreamReader::heldFrom(std::size_t back) const {
    const std::int64_t from = std::max(keptStart_, std::min(position_, consumed_) - static_cast<std::int64_t>(back));
    return std::string(kept_.begin() + static_cast<std::ptrdiff_t>(from - keptStart_), kept_.end());
}

bool StreamReader::fill(std::int64_t until) noexcept {
    while (consumed_ < until && !endSeen_) {
        const std::size_t at = kept_.size();
        try {
            kept_.resize(at + kReadBytes);
        } catch (...) {
            error_ = ENOMEM;
            return false;
        }
        ssize_t got = 0;
        do {
            got = read(fd_, kept_.data() + at, kReadBytes);
        } while (got < 0 && errno == EINTR);
        kept_.resize(at + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0) {
            error_ = errno;
            return false;
        }
        if (got == 0) endSeen_ = true;
        consumed_ += got;
        if (!opening_) trim();
    }
    return true;
}

void StreamReader::trim() noexcept {
    // Keep a window behind whichever comes first: the read position, or the
    // end of what was read when libsndfile skips ahead.
    const std::int64_t keepFrom = std::min(position_, consumed_) - static_cast<std::int64_t>(kWindowBytes);
    const std::int64_t drop = keepFrom - keptStart_;
    // Dropping in large steps keeps the moves cheap.
    if (drop < static_cast<std::int64_t>(kWindowBytes)) return;
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
    keptStart_ += drop;
}

sf_count_t StreamReader::lengthOf(void* self) noexcept {
    auto& reader = *static_cast<StreamReader*>(self);
    return reader.endSeen_ ? reader.consumed_ : SF_COUNT_MAX;
}

sf_count_t StreamReader::seekTo(sf_count_t offset, int whence, void* self) noexcept {
    auto& reader = *static_cast<StreamReader*>(self);
    if (reader.countOpeningCall()) return -1;
    std::int64_t target = 0;
    switch (whence) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            if (offset > SF_COUNT_MAX - reader.position_) return -1;
            target = reader.position_ + offset;
            break;
        case SEEK_END:
            // The end of a stream is not known before it was read to.
            if (!reader.endSeen_ || offset > 0) return -1;
            target = reader.consumed_ + offset;
            break;
        default:
            return -1;
    }
    if (target < 0) return -1;
    if (target < reader.keptStart_) {
        reader.refusedSeek_ = true;
        return -1;
    }
    // Ahead of what was read, the bytes are skipped when they are read.
    reader.position_ = target;
    return target;
}

sf_count_t StreamReader::readInto(void* destination, sf_count_t bytes, void* self) noexcept {
    auto& reader = *static_cast<StreamReader*>(self);
    if (bytes <= 0) return 0;
    if (reader.position_ < reader.keptStart_) {
        reader.refusedSeek_ = true;
        return 0;
    }
    // While the header is parsed, a parser that jumps ahead of what was read
    // (past the samples, to trailing chunks or the last page) finds the end
    // there: it must not consume, nor wait for, the samples it is about to
    // read. Reading on from where the stream is stops at the end of the head.
    if (reader.countOpeningCall()) {
        // Some parsers loop to the stream's length whatever the reads answer
        // (SDS counts its blocks so): zeros end their loops where stale bytes
        // would not.
        std::memset(destination, 0, static_cast<std::size_t>(bytes));
        return 0;
    }
    if (reader.opening_ && !reader.endSeen_) {
        const auto head = static_cast<std::int64_t>(kHeadBytes);
        if (reader.position_ > reader.consumed_ || reader.position_ + bytes > head) reader.lookedPastHead_ = true;
        if (reader.position_ > reader.consumed_) return 0;
        if (reader.position_ >= head) return 0;
        bytes = std::min<sf_count_t>(bytes, head - reader.position_);
    }
    if (bytes > SF_COUNT_MAX - reader.position_) bytes = SF_COUNT_MAX - reader.position_;
    // After a read error what there is is handed over; error() says the rest.
    if (reader.position_ + bytes > reader.consumed_) static_cast<void>(reader.fill(reader.position_ + bytes));
    const std::int64_t available =
        std::max<std::int64_t>(std::min<std::int64_t>(bytes, reader.consumed_ - reader.position_), 0);
    if (available < bytes && reader.endSeen_ && !reader.opening_) reader.readPastEnd_ = true;
    // A parser that went round on the length it was not told ends at zeros
    // past the end (elsewhere the end is left as libsndfile expects it).
    if (available < bytes && reader.lengthLearned_ && reader.opening_)
        std::memset(static_cast<char*>(destination) + available, 0, static_cast<std::size_t>(bytes - available));
    if (available == 0) return 0;
    std::memcpy(destination, reader.kept_.data() + (reader.position_ - reader.keptStart_),
                static_cast<std::size_t>(available));
    reader.position_ += available;
    if (!reader.opening_) reader.trim();
    return available;
}

sf_count_t StreamReader::tellOf(void* self) noexcept {
    auto& reader = *static_cast<StreamReader*>(self);
    // At the end as far as the parser can tell: the one way to stop some
    // parsers that go round in circles on cached header bytes.
    if (reader.countOpeningCall()) return SF_COUNT_MAX;
    return reader.position_;
}

bool StreamReader::restartWithinHead() noexcept {
    if (keptStart_ != 0 || error_ != 0) return false;
    opening_ = true;
    if (!fill(static_cast<std::int64_t>(kHeadBytes) + 1) || !endSeen_) {
        opening_ = false;
        return false;
    }
    position_ = 0;
    openingCalls_ = 0;
    lengthLearned_ = false;
    openingSpun_ = false;
    lookedPastHead_ = false;
    refusedSeek_ = false;
    readPastEnd_ = false;
    return true;
}

bool StreamReader::countOpeningCall() noexcept {
    // Header parsers read a few bytes at a time, and a whole head takes a few
    // thousand calls; many more mean a parser going round in circles, or one
    // reading to a length the stream did not tell. Once the stream is seen to
    // end within the head, its end stops that one (reads past it give
    // zeros), and the caller opens it again with its length known.
    if (!opening_ || openingSpun_ || ++openingCalls_ <= kLargestOpeningCalls) return openingSpun_;
    if (!lengthLearned_ && keptStart_ == 0 && error_ == 0 && fill(static_cast<std::int64_t>(kHeadBytes) + 1) &&
        endSeen_) {
        lengthLearned_ = true;
        openingCalls_ = 0;
        return false;
    }
    openingSpun_ = true;
    return true;
}

namespace {

// An Ogg page: "OggS", version, flags (2: first page of a stream, 4: last),
// granule, serial, sequence, checksum, segment count, segment sizes, body.
constexpr std::size_t kOggHeaderBytes = 27;
constexpr unsigned char kOggFirstPage = 2;
constexpr unsigned char kOggLastPage = 4;

struct OggWalk {
    OggPages pages;
    bool sawLast = false;
    // One whole page with these flags, at `offset` in the file.
    void page(unsigned char flags, std::int64_t offset = -1) {
        if ((flags & kOggFirstPage) != 0 && sawLast) {
            pages.chained = true;
            if (offset >= 0) pages.streamStarts.push_back(offset);
            sawLast = false;
        }
        if (pages.streamStarts.empty() && offset >= 0) pages.streamStarts.push_back(0);
        if ((flags & kOggLastPage) != 0) sawLast = true;
        pages.found = true;
    }
};

}  // namespace

OggPages walkOggPages(const std::string& bytes) {
    OggWalk walk;
    std::size_t at = bytes.find("OggS");
    while (at != std::string::npos) {
        if (at + kOggHeaderBytes > bytes.size()) break;
        const auto segments = static_cast<unsigned char>(bytes[at + 26]);
        if (at + kOggHeaderBytes + segments > bytes.size()) break;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += static_cast<unsigned char>(bytes[at + kOggHeaderBytes + i]);
        const std::size_t end = at + kOggHeaderBytes + segments + body;
        if (end > bytes.size()) break;
        const auto flags = static_cast<unsigned char>(bytes[at + 5]);
        walk.page(flags);
        if (end == bytes.size()) {
            walk.pages.endsComplete = (flags & kOggLastPage) != 0;
            break;
        }
        // Pages follow each other; anything else is damage to resynchronise on.
        at = bytes.compare(end, 4, "OggS") == 0 ? end : bytes.find("OggS", end);
    }
    return walk.pages;
}

OggPages walkOggFile(int fd, std::int64_t byteCount) {
    OggWalk walk;
    std::int64_t at = 0;
    unsigned char header[kOggHeaderBytes + 255];
    while (at + static_cast<std::int64_t>(kOggHeaderBytes) <= byteCount) {
        if (!readAt(fd, header, kOggHeaderBytes, at) || std::memcmp(header, "OggS", 4) != 0) break;
        const unsigned segments = header[26];
        if (segments > 0 &&
            !readAt(fd, header + kOggHeaderBytes, segments, at + static_cast<std::int64_t>(kOggHeaderBytes)))
            break;
        std::int64_t body = 0;
        for (unsigned i = 0; i < segments; ++i)
            body += header[kOggHeaderBytes + i];
        const std::int64_t end = at + static_cast<std::int64_t>(kOggHeaderBytes + segments) + body;
        if (end > byteCount) break;
        walk.page(header[5], at);
        if (end == byteCount) walk.pages.endsComplete = (header[5] & kOggLastPage) != 0;
        at = end;
    }
    return walk.pages;
}

SF_VIRTUAL_IO& FileReader::callbacks() noexcept {
    static SF_VIRTUAL_IO io{&FileReader::lengthOf, &FileReader::seekTo, &FileReader::readInto, nullptr,
                            &FileReader::tellOf};
    return io;
}

sf_count_t FileReader::lengthOf(void* self) noexcept {
    return static_cast<FileReader*>(self)->byteCount_;
}

sf_count_t FileReader::seekTo(sf_count_t offset, int whence, void* self) noexcept {
    auto& reader = *static_cast<FileReader*>(self);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = reader.position_;
    if (whence == SEEK_END) base = reader.byteCount_;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    if ((offset > 0 && base > SF_COUNT_MAX - offset) || base + offset < 0) return -1;
    reader.position_ = base + offset;
    return reader.position_;
}

sf_count_t FileReader::readInto(void* destination, sf_count_t bytes, void* self) noexcept {
    auto& reader = *static_cast<FileReader*>(self);
    if (bytes <= 0 || reader.position_ >= reader.byteCount_) return 0;
    bytes = std::min<sf_count_t>(bytes, reader.byteCount_ - reader.position_);
    ssize_t got = 0;
    do {
        got = pread(reader.fd_, destination, static_cast<std::size_t>(bytes), reader.base_ + reader.position_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return 0;
    reader.position_ += got;
    return got;
}

sf_count_t FileReader::tellOf(void* self) noexcept {
    return static_cast<FileReader*>(self)->position_;
}

namespace {

// The same bytes, of a length libsndfile is told is unknown.
struct Probe {
    int fd;
    std::int64_t byteCount;
    std::int64_t position = 0;

    static sf_count_t lengthOf(void*) noexcept { return SF_COUNT_MAX; }
    static sf_count_t seekTo(sf_count_t offset, int whence, void* self) noexcept {
        auto& probe = *static_cast<Probe*>(self);
        std::int64_t target = -1;
        if (whence == SEEK_SET) target = offset;
        if (whence == SEEK_CUR && offset <= SF_COUNT_MAX - probe.position) target = probe.position + offset;
        if (target < 0) return -1;
        probe.position = target;
        return target;
    }
    static sf_count_t readInto(void* destination, sf_count_t bytes, void* self) noexcept {
        auto& probe = *static_cast<Probe*>(self);
        if (bytes <= 0 || probe.position >= probe.byteCount) return 0;
        bytes = std::min<sf_count_t>(bytes, probe.byteCount - probe.position);
        sf_count_t got = 0;
        do {
            got = pread(probe.fd, destination, static_cast<std::size_t>(bytes), probe.position);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return 0;
        probe.position += got;
        return got;
    }
    static sf_count_t tellOf(void* self) noexcept { return static_cast<Probe*>(self)->position; }
};

bool shortenedByLibsndfile(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_AU:
        case SF_FORMAT_W64:
        case SF_FORMAT_RF64:
        case SF_FORMAT_CAF:
            return true;
        default:
            return false;
    }
}

// libsndfile takes a W64 file's sample count from the file's length alone,
// so the data chunk's own size is read here: 16 bytes of chunk id, then 8 of
// size (the 24 bytes of id and size included), chunks on 8-byte bounds.
template <typename ReadAt>
std::int64_t statedW64Frames(const ReadAt& readAt, std::int64_t byteCount, const SF_INFO& info) {
    static constexpr unsigned char kDataId[16] = {'d',  'a',  't',  'a',  0xf3, 0xac, 0xd3, 0x11,
                                                  0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
    const int sampleBytes = pcmSampleBytes(info.format & SF_FORMAT_SUBMASK);
    if (sampleBytes == 0 || info.channels < 1) return -1;
    std::int64_t at = 40;  // after the riff chunk's id and size and the wave id
    for (int chunk = 0; chunk < 64 && at + 24 <= byteCount; ++chunk) {
        unsigned char header[24];
        if (!readAt(header, sizeof header, at)) return -1;
        std::uint64_t size = 0;
        for (int i = 7; i >= 0; --i)
            size = (size << 8) | header[16 + i];
        if (size < 24 || size > static_cast<std::uint64_t>(SF_COUNT_MAX / 2)) return -1;
        if (std::memcmp(header, kDataId, sizeof kDataId) == 0)
            return static_cast<std::int64_t>(size - 24) / (sampleBytes * info.channels);
        at += static_cast<std::int64_t>((size + 7) & ~std::uint64_t{7});
    }
    return -1;
}

}  // namespace

std::int64_t statedFramesOf(int fd, std::int64_t byteCount, const SF_INFO& info) {
    if (!shortenedByLibsndfile(info.format)) return -1;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_W64) {
        const auto fromFile = [fd](unsigned char* bytes, std::size_t count, std::int64_t offset) {
            return readAt(fd, bytes, count, offset);
        };
        const std::int64_t stated = statedW64Frames(fromFile, byteCount, info);
        return stated > info.frames ? stated : -1;
    }
    Probe probe{fd, byteCount};
    SF_VIRTUAL_IO io{&Probe::lengthOf, &Probe::seekTo, &Probe::readInto, nullptr, &Probe::tellOf};
    SF_INFO stated{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &stated, &probe);
    if (file == nullptr) return -1;
    sf_close(file);
    if (stated.format != info.format || stated.channels != info.channels || stated.frames <= info.frames) return -1;
    return stated.frames;
}

std::int64_t StreamReader::statedW64Frames(const SF_INFO& info) const {
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_W64 || keptStart_ != 0) return -1;
    const auto fromHead = [this](unsigned char* bytes, std::size_t count, std::int64_t offset) {
        if (offset < 0 || offset + static_cast<std::int64_t>(count) > consumed_) return false;
        std::memcpy(bytes, kept_.data() + offset, count);
        return true;
    };
    return qlumen::cli::statedW64Frames(fromHead, consumed_, info);
}

}  // namespace qlumen::cli
