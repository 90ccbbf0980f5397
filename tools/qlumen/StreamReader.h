// Reading sound from a descriptor that cannot seek (a pipe, a socket, a
// terminal) through libsndfile's virtual I/O. libsndfile's own descriptor
// path does not hold up there: its parsers read ahead and cannot go back,
// some lose the first frames or all of them, and a damaged header can make
// them spin at the end of input. Through this reader libsndfile parses the
// stream as a seekable file of unknown length, so that it takes the header
// at its word: the first kHeadBytes are kept while it opens, so the header
// can be read back as often as the parser likes, and a short window behind
// the read position is kept after that. Nothing is read before libsndfile
// asks for it, so a live stream starts at once. A header that needs the
// length fails or goes round; if the stream ended within the head, it is
// opened again with its length known. A seek the reader cannot serve is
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

    // After an open that failed or went round: reads on to the end of the
    // head and, if the stream ended there, starts it again from its first
    // byte, now of a known length, for libsndfile to open as a file. Some
    // headers are read to the file's length (SDS counts blocks up to it, HTK
    // is recognised by it). False for a longer stream or after a read error;
    // nothing is waited for beyond the head.
    [[nodiscard]] bool restartWithinHead() noexcept;

    // After libsndfile's last read: reads on up to `bytes` more, and answers
    // the bytes held from the read position on (the stream's unread rest).
    std::string restAfterPosition(std::size_t bytes);
    // The bytes held from `back` before the read position to the end of what
    // was read.
    std::string heldFrom(std::size_t back) const;
    bool endSeen() const noexcept { return endSeen_; }
    // Bytes libsndfile asked for that the reader no longer held (a seek
    // back too far): what it read after that is not the stream.
    bool refusedSeek() const noexcept { return refusedSeek_; }
    // While opening, libsndfile kept reading the head over and over: a
    // damaged header it would parse for ever, since a stream has no length
    // to stop it.
    bool openingSpun() const noexcept { return openingSpun_; }
    // While opening, the stream was read to its end to stop a parser going
    // round: it is to be opened again with its length known.
    bool lengthLearned() const noexcept { return lengthLearned_; }
    // While opening, libsndfile asked for bytes the reader would not give:
    // beyond the head, or ahead of what was read.
    bool lookedPastHead() const noexcept { return lookedPastHead_; }
    // Right after opening: the frames a W64 stream's data chunk states
    // (libsndfile takes a W64's count from its length alone), -1 if unknown.
    std::int64_t statedW64Frames(const SF_INFO& info) const;
    // After opening, libsndfile asked for bytes beyond the end of the stream.
    bool readPastEnd() const noexcept { return readPastEnd_; }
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
    // Counts a call from libsndfile while it opens the stream; true once
    // there were too many.
    bool countOpeningCall() noexcept;
    // Drops what lies more than kWindowBytes behind the read position.
    void trim() noexcept;

    int fd_;
    std::vector<char> kept_;  // bytes [keptStart_, consumed_) of the stream
    std::int64_t keptStart_ = 0;
    std::int64_t consumed_ = 0;  // read from the descriptor so far
    std::int64_t position_ = 0;  // where libsndfile reads next
    bool opening_ = true;
    bool endSeen_ = false;
    bool refusedSeek_ = false;
    bool lookedPastHead_ = false;
    bool openingSpun_ = false;
    bool lengthLearned_ = false;  // while opening, the stream ended within the head
    bool readPastEnd_ = false;
    std::int64_t openingCalls_ = 0;
    int error_ = 0;
};

// What an Ogg stream's pages say about its end, from consecutive bytes.
struct OggPages {
    bool found = false;         // at least one whole page
    bool chained = false;       // a stream begins after one has ended
    bool endsComplete = false;  // the bytes end with a whole page marked last
    // Where each stream of a chain begins (walkOggFile only; 0 first).
    std::vector<std::int64_t> streamStarts;
};
// `bytes` need not begin on a page: the walk starts at the first "OggS".
OggPages walkOggPages(const std::string& bytes);
// The same over a whole file, read a page header at a time.
OggPages walkOggFile(int fd, std::int64_t byteCount);

// A file, or the bytes [base, base + byteCount) of it, read through
// libsndfile's virtual I/O: for knowing how far a decoder got (the MPEG
// decoder stops at the start of a second stream appended to the first), and
// for reading one stream of an Ogg chain as a file of its own.
class FileReader {
public:
    FileReader(int fd, std::int64_t byteCount, std::int64_t base = 0) : fd_(fd), byteCount_(byteCount), base_(base) {}
    static SF_VIRTUAL_IO& callbacks() noexcept;
    std::int64_t position() const noexcept { return position_; }
    std::int64_t byteCount() const noexcept { return byteCount_; }

private:
    static sf_count_t lengthOf(void* self) noexcept;
    static sf_count_t seekTo(sf_count_t offset, int whence, void* self) noexcept;
    static sf_count_t readInto(void* destination, sf_count_t bytes, void* self) noexcept;
    static sf_count_t tellOf(void* self) noexcept;
    int fd_;
    std::int64_t byteCount_;
    std::int64_t base_;
    std::int64_t position_ = 0;
};

// What a header states as its length, where libsndfile gives less: it
// shortens the frame count of a PCM container (WAV, AIFF, AU, W64, RF64,
// CAF) to the bytes present. Opens the same bytes again, telling libsndfile
// their length is unknown, so that it takes the header at its word. The
// bytes are read from fd with pread, which leaves its offset alone.
// Answers -1 when the header states no more than libsndfile reported.
std::int64_t statedFramesOf(int fd, std::int64_t byteCount, const SF_INFO& info);

}  // namespace qlumen::cli
