#include "tools/qlumen/MpegDecoder.h"

#include <lame/lame.h>
#include <mpg123.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace qlumen::cli {
namespace {

// An ID3v2 tag: "ID3", version, revision, flags, then its size in four
// 7-bit bytes, counting what follows these ten bytes.
constexpr std::size_t kId3HeaderBytes = 10;
// libsndfile reads this many bytes to tell a container.
constexpr std::size_t kProbeBytes = 12;

bool readExactly(SF_VIRTUAL_IO& io, void* source, unsigned char* bytes, sf_count_t count) {
    sf_count_t done = 0;
    while (done < count) {
        const sf_count_t got = io.read(bytes + done, count - done, source);
        if (got <= 0) return false;
        done += got;
    }
    return true;
}

// An MPEG audio frame header as libsndfile accepts one: the sync bits, and
// a version, layer, bitrate and rate that are not reserved.
bool isFrameHeader(const unsigned char* bytes) {
    return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 && (bytes[1] & 0x18) != 0x08 && (bytes[1] & 0x06) != 0 &&
           (bytes[2] & 0xF0) != 0xF0 && (bytes[2] & 0x0C) != 0x0C;
}

std::string genreNumbered(int number) {
    struct Search {
        int number;
        std::string name;
    } search{number, {}};
    id3tag_genre_list(
        [](int each, const char* name, void* cookie) {
            auto& wanted = *static_cast<Search*>(cookie);
            if (each == wanted.number && name != nullptr) wanted.name = name;
        },
        &search);
    return search.name;
}

mpg123_ssize_t readSource(void* self, void* destination, size_t bytes) {
    const auto& source = *static_cast<VirtualSource*>(self);
    return static_cast<mpg123_ssize_t>(source.io->read(destination, static_cast<sf_count_t>(bytes), source.user));
}

off_t seekSource(void* self, off_t offset, int whence) {
    const auto& source = *static_cast<VirtualSource*>(self);
    return static_cast<off_t>(source.io->seek(offset, whence, source.user));
}

// The decoder's text for its last error, as part of a sentence.
std::string decoderError(mpg123_handle* decoder) {
    std::string text = mpg123_plain_strerror(mpg123_errcode(decoder));
    // "Error reading the stream. (code 18)": the words alone.
    if (const auto code = text.find(" (code "); code != std::string::npos) text.erase(code);
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace

bool startsAsMpeg(SF_VIRTUAL_IO& io, void* source) noexcept {
    const sf_count_t length = io.get_filelen(source);
    sf_count_t at = 0;
    bool mpeg = false;
    // Tags may follow each other; each one is skipped as long as the stream
    // goes on after it.
    for (int tags = 0; tags < 64; ++tags) {
        unsigned char bytes[kProbeBytes];
        if (io.seek(at, SEEK_SET, source) != at || !readExactly(io, source, bytes, kProbeBytes)) break;
        if (bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3' && bytes[3] >= 2 && bytes[3] <= 4) {
            const sf_count_t size =
                ((bytes[6] & 0x7F) << 21) | ((bytes[7] & 0x7F) << 14) | ((bytes[8] & 0x7F) << 7) | (bytes[9] & 0x7F);
            const sf_count_t next = at + size + static_cast<sf_count_t>(kId3HeaderBytes);
            if (next >= length) break;
            at = next;
            continue;
        }
        // libsndfile tries its other guesses first; none of them begins with
        // a frame header.
        mpeg = isFrameHeader(bytes);
        break;
    }
    io.seek(0, SEEK_SET, source);
    return mpeg;
}

void MpegDecoder::Closer::operator()(mpg123_handle_struct* handle) const noexcept {
    mpg123_close(handle);
    mpg123_delete(handle);
}

MpegDecoder::~MpegDecoder() = default;

Status MpegDecoder::open(SF_VIRTUAL_IO& io, void* source) {
    source_ = VirtualSource{&io, source};
    // Once per process: it fills the decoder's tables.
    static const int initialised = mpg123_init();
    if (initialised != MPG123_OK) return Status::failure("the MPEG decoder cannot start");
    int error = MPG123_OK;
    handle_.reset(mpg123_new(nullptr, &error));
    if (handle_ == nullptr)
        return Status::failure(std::string("the MPEG decoder cannot start: ") + mpg123_plain_strerror(error));
    mpg123_handle* decoder = handle_.get();
    // The decoder's own notes on damaged data would go to stderr; the tool
    // says what happened in its own words.
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // As libsndfile decodes MPEG audio: float samples at the stream's own
    // rate, without the encoder's delay and padding, and a stream ends where
    // its header says or where another one is joined on.
    mpg123_param(decoder, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN, 0.0);
    if (mpg123_replace_reader_handle(decoder, readSource, seekSource, nullptr) != MPG123_OK)
        return Status::failure("the MPEG decoder cannot start: " + decoderError(decoder));
    io.seek(0, SEEK_SET, source);
    if (mpg123_open_handle(decoder, &source_) != MPG123_OK)
        return Status::failure("the MPEG decoder cannot open it: " + decoderError(decoder));
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(decoder, &rate, &channels, &encoding) != MPG123_OK)
        return Status::failure("no MPEG audio found (" + decoderError(decoder) + ")");
    if (encoding != MPG123_ENC_FLOAT_32) return Status::failure("the MPEG decoder gives no 32-bit float samples");
    info_.samplerate = static_cast<int>(rate);
    info_.channels = channels;
    const off_t length = mpg123_length(decoder);
    info_.frames = length >= 0 ? static_cast<sf_count_t>(length) : SF_COUNT_MAX;
    info_.seekable = length >= 0 ? SF_TRUE : SF_FALSE;
    mpg123_frameinfo2 frame{};
    if (mpg123_info2(decoder, &frame) != MPG123_OK)
        return Status::failure("the MPEG decoder cannot describe it: " + decoderError(decoder));
    switch (frame.layer) {
        case 1:
            info_.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_I;
            break;
        case 2:
            info_.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_II;
            break;
        case 3:
            info_.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
            break;
        default:
            return Status::failure("unknown MPEG audio layer " + std::to_string(frame.layer));
    }
    readTags();
    return Status::success();
}

sf_count_t MpegDecoder::readFrames(float* interleaved, sf_count_t frames) noexcept {
    mpg123_handle* decoder = handle_.get();
    if (frames <= 0 || decoder == nullptr || ended_) return 0;
    // No seek to the start first: after a seek the decoder primes its state
    // differently and the samples are no longer the ones libsndfile gives.
    // libsndfile stops at the count it had at opening. Where the stream's
    // info frame gives that count the decoder stops there itself; where it is
    // an estimate from the first frame's bitrate (a VBR stream without one)
    // stopping there would drop most of the sound: the stream is read to its
    // end.
    const auto channels = static_cast<std::size_t>(info_.channels);
    const std::size_t wanted = static_cast<std::size_t>(frames) * channels;
    std::size_t done = 0;
    while (done < wanted) {
        if (pendingSamples_ > 0) {
            const std::size_t count = std::min(pendingSamples_, wanted - done);
            std::copy_n(pending_, count, interleaved + done);
            pending_ += count;
            pendingSamples_ -= count;
            done += count;
            continue;
        }
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(decoder, &frameNumber, &audio, &bytes);
        if (result == MPG123_DONE) {
            ended_ = true;
            break;
        }
        if (result != MPG123_OK) {
            endedInFrame_ = result == MPG123_ERR && mpg123_errcode(decoder) == MPG123_ERR_READER;
            failure_ = result == MPG123_NEW_FORMAT ? std::string("its MPEG stream changes its format")
                                                   : "the MPEG decoder failed: " + decoderError(decoder);
            ended_ = true;
            break;
        }
        // Frames follow each other; a gap is data the decoder skipped to find
        // the next one.
        mpg123_frameinfo2 frame{};
        const std::int64_t at = mpg123_framepos(decoder);
        if (mpg123_info2(decoder, &frame) == MPG123_OK) {
            if (nextFrameOffset_ >= 0 && at > nextFrameOffset_) skippedData_ = true;
            nextFrameOffset_ = at + frame.framesize;
        }
        pending_ = reinterpret_cast<const float*>(audio);
        pendingSamples_ = bytes / sizeof(float);
    }
    return static_cast<sf_count_t>(done / channels);
}

const char* MpegDecoder::tag(int id) const noexcept {
    if (id < 0 || id > SF_STR_LAST || !hasTag_[static_cast<std::size_t>(id)]) return nullptr;
    return tags_[static_cast<std::size_t>(id)].c_str();
}

void MpegDecoder::setTag(int id, const char* text, std::size_t largestBytes) {
    if (text == nullptr) return;
    const std::size_t bytes = largestBytes == std::string::npos
                                  ? std::strlen(text)
                                  : static_cast<std::size_t>(std::find(text, text + largestBytes, '\0') - text);
    if (largestBytes != std::string::npos && bytes == 0) return;
    tags_[static_cast<std::size_t>(id)].assign(text, bytes);
    hasTag_[static_cast<std::size_t>(id)] = true;
}

void MpegDecoder::readTags() noexcept {
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    if (mpg123_id3(handle_.get(), &v1, &v2) != MPG123_OK) return;
    try {
        // The ID3v1 tag at the end, then the ID3v2 tag's texts over it, as
        // libsndfile keeps them.
        if (v1 != nullptr) {
            setTag(SF_STR_TITLE, v1->title, sizeof v1->title);
            setTag(SF_STR_ARTIST, v1->artist, sizeof v1->artist);
            setTag(SF_STR_ALBUM, v1->album, sizeof v1->album);
            setTag(SF_STR_DATE, v1->year, sizeof v1->year);
            setTag(SF_STR_COMMENT, v1->comment, sizeof v1->comment);
            // ID3v1.1: a zero byte, then the track number, ends the comment.
            if (v1->comment[28] == '\0' && v1->comment[29] != '\0')
                setTag(SF_STR_TRACKNUMBER, std::to_string(static_cast<unsigned char>(v1->comment[29])).c_str());
            if (const std::string genre = genreNumbered(v1->genre); !genre.empty()) setTag(SF_STR_GENRE, genre.c_str());
        }
        if (v2 != nullptr) {
            struct Frame {
                const char* id;
                int tag;
            };
            static constexpr Frame kFrames[] = {
                {"TIT2", SF_STR_TITLE},       {"TCOP", SF_STR_COPYRIGHT}, {"TENC", SF_STR_SOFTWARE},
                {"TSSE", SF_STR_SOFTWARE},    {"TPE1", SF_STR_ARTIST},    {"TALB", SF_STR_ALBUM},
                {"TRCK", SF_STR_TRACKNUMBER}, {"TYER", SF_STR_DATE},      {"TDRC", SF_STR_DATE},
                {"TCON", SF_STR_GENRE},
            };
            // The last frame of a kind wins.
            std::array<const char*, SF_STR_LAST + 1> texts{};
            for (std::size_t i = 0; i < v2->texts; ++i) {
                const mpg123_text& text = v2->text[i];
                for (const Frame& frame : kFrames)
                    if (std::memcmp(text.id, frame.id, 4) == 0 && text.text.p != nullptr)
                        texts[static_cast<std::size_t>(frame.tag)] = text.text.p;
            }
            if (v2->comment != nullptr && v2->comment->p != nullptr) texts[SF_STR_COMMENT] = v2->comment->p;
            for (std::size_t id = 0; id < texts.size(); ++id)
                setTag(static_cast<int>(id), texts[id]);
        }
    } catch (...) {
        // Out of memory: the tags are left out.
    }
}

}  // namespace qlumen::cli
