#include "tools/qlumen/StreamReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qlumen::cli {
namespace {

constexpr std::size_t kReadBytes = 1 << 16;

}  // namespace

SF_VIRTUAL_IO& StreamReader::callbacks() noexcept {
  static SF_VIRTUAL_IO io{&StreamReader::lengthOf, &StreamReader::seekTo, &StreamReader::readInto, nullptr,
                          &StreamReader::tellOf};
  return io;
}

std::string StreamReader::tail() const {
  const std::size_t bytes = std::min(kept_.size(), kWindowBytes);
  return std::string(kept_.end() - static_cast<std::ptrdiff_t>(bytes), kept_.end());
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
  if (reader.opening_ && !reader.endSeen_) {
    const auto head = static_cast<std::int64_t>(kHeadBytes);
    if (reader.position_ > reader.consumed_) return 0;
    if (reader.position_ + bytes > head) reader.lookedPastHead_ = true;
    if (reader.position_ >= head) return 0;
    bytes = std::min<sf_count_t>(bytes, head - reader.position_);
  }
  if (bytes > SF_COUNT_MAX - reader.position_) bytes = SF_COUNT_MAX - reader.position_;
  if (reader.position_ + bytes > reader.consumed_ && !reader.fill(reader.position_ + bytes)) {
    // A read error: hand over what there is; error() says the rest.
  }
  if (reader.position_ >= reader.consumed_) return 0;
  const std::int64_t available = std::min<std::int64_t>(bytes, reader.consumed_ - reader.position_);
  std::memcpy(destination, reader.kept_.data() + (reader.position_ - reader.keptStart_),
              static_cast<std::size_t>(available));
  reader.position_ += available;
  if (!reader.opening_) reader.trim();
  return available;
}

sf_count_t StreamReader::tellOf(void* self) noexcept { return static_cast<StreamReader*>(self)->position_; }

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

}  // namespace

std::int64_t statedFramesOf(int fd, std::int64_t byteCount, const SF_INFO& info) {
  if (!shortenedByLibsndfile(info.format)) return -1;
  Probe probe{fd, byteCount};
  SF_VIRTUAL_IO io{&Probe::lengthOf, &Probe::seekTo, &Probe::readInto, nullptr, &Probe::tellOf};
  SF_INFO stated{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &stated, &probe);
  if (file == nullptr) return -1;
  sf_close(file);
  if (stated.format != info.format || stated.channels != info.channels || stated.frames <= info.frames) return -1;
  return stated.frames;
}

}  // namespace qlumen::cli
