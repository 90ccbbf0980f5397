// Reading sound from a descriptor that cannot seek (a pipe, a socket, a
// terminal) through libsndfile's virtual I/O. libsndfile's own descriptor
// path does not hold up there: its parsers read ahead and cannot go back,
// some lose the first frames or all of them, and a damaged header can make
// them spin at the end of input. Through this reader libsndfile parses the
// stream as a seekable file of unknown length, so that it takes the header
// at its word: the first kHeadBytes are kept while it opens, so the header
// can be read back as often as the parser likes, and a short window behind
// the read position is kept after that. Nothing is read before libsndfile
// asks for it, so a live stream starts at once. A seek the reader cannot serve is
// refused and remembered, so the caller fails instead of reading the wrong
// bytes.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qlumen::cli {

class StreamReader {
 public:
  // The start of the stream that stays readable while libsndfile opens it,
  // and how far behind the read position it can go back afterwards.
  static constexpr std::size_t kHeadBytes = 1 << 20;
  static constexpr std::size_t kWindowBytes = 1 << 16;

  // Reads from fd, which the caller keeps open while the reader lives.
  explicit StreamReader(int fd) : fd_(fd) {}
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // After sf_open_virtual: from now on the head may be dropped and reads
  // may go past it.
  void finishOpening() noexcept { opening_ = false; }

  static SF_VIRTUAL_IO& callbacks() noexcept;

  // The last bytes read, up to kWindowBytes, for looking at the stream's
  // end once libsndfile has reached it.
  std::string tail() const;
  bool endSeen() const noexcept { return endSeen_; }
  // Bytes libsndfile asked for that the reader no longer held (a seek
  // back too far): what it read after that is not the stream.
  bool refusedSeek() const noexcept { return refusedSeek_; }
  // While opening, libsndfile read on to the end of the head.
  bool lookedPastHead() const noexcept { return lookedPastHead_; }
  // errno of a failed read, 0 if none.
  int error() const noexcept { return error_; }

 private:
  static sf_count_t lengthOf(void* self) noexcept;
  static sf_count_t seekTo(sf_count_t offset, int whence, void* self) noexcept;
  static sf_count_t readInto(void* destination, sf_count_t bytes, void* self) noexcept;
  static sf_count_t tellOf(void* self) noexcept;

  // Reads from the descriptor until `until` bytes were consumed or the
  // stream ended; false on a read error.
  bool fill(std::int64_t until) noexcept;
  // Drops what lies more than kWindowBytes behind the read position.
  void trim() noexcept;

  int fd_;
  std::vector<char> kept_;       // bytes [keptStart_, consumed_) of the stream
  std::int64_t keptStart_ = 0;
  std::int64_t consumed_ = 0;    // read from the descriptor so far
  std::int64_t position_ = 0;    // where libsndfile reads next
  bool opening_ = true;
  bool endSeen_ = false;
  bool refusedSeek_ = false;
  bool lookedPastHead_ = false;
  int error_ = 0;
};

// What a header states as its length, where libsndfile gives less: it
// shortens the frame count of a PCM container (WAV, AIFF, AU, W64, RF64,
// CAF) to the bytes present. Opens the same bytes again, telling libsndfile
// their length is unknown, so that it takes the header at its word. The
// bytes are read from fd with pread, which leaves its offset alone.
// Answers -1 when the header states no more than libsndfile reported.
std::int64_t statedFramesOf(int fd, std::int64_t byteCount, const SF_INFO& info);

}  // namespace qlumen::cli
