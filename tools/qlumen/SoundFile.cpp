#include "tools/qlumen/SoundFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <type_traits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/qlumen/LossyQuality.h"
#include "tools/qlumen/MpegDecoder.h"
#include "tools/qlumen/SampleBytes.h"
#include "tools/qlumen/StreamReader.h"
#include "tools/qlumen/StreamedWav.h"

namespace qlumen::cli {
namespace {

std::string formatName(int format, int command) {
    SF_FORMAT_INFO formatInfo{};
    formatInfo.format = format;
    if (sf_command(nullptr, command, &formatInfo, sizeof formatInfo) != 0 || formatInfo.name == nullptr) {
        char text[32];
        std::snprintf(text, sizeof text, "format 0x%x", static_cast<unsigned>(format));
        return text;
    }
    return formatInfo.name;
}

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The containers the tool writes, by extension and --type name. Lossy
// containers carry their encoding; `streams` says libsndfile can write the
// container to a pipe (the others rewrite their header at the end).
struct Container {
    const char* name;
    int format;
    int encoding;  // 0: any sample type the container holds
    bool streams;
};

constexpr Container kContainers[] = {
    // WAV into a pipe gets a header whose sizes say "unknown".
    {"wav", SF_FORMAT_WAV, 0, true},
    {"aiff", SF_FORMAT_AIFF, 0, false},
    {"aif", SF_FORMAT_AIFF, 0, false},
    {"aifc", SF_FORMAT_AIFF, 0, false},
    {"flac", SF_FORMAT_FLAC, 0, true},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},
    {"oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, true},
    // MP3's length tag is completed at the end, too.
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, false},
    {"au", SF_FORMAT_AU, 0, true},
    {"snd", SF_FORMAT_AU, 0, true},
    {"caf", SF_FORMAT_CAF, 0, false},
    {"w64", SF_FORMAT_W64, 0, false},
    {"rf64", SF_FORMAT_RF64, 0, false},
};

const Container* containerNamed(const std::string& name) {
    for (const Container& container : kContainers)
        if (name == container.name) return &container;
    return nullptr;
}

// The entry for a container read from a file (the input's, for "-").
const Container* containerFor(int format) {
    // The extensible WAV is written as a .wav is.
    const int major = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX ? SF_FORMAT_WAV : format & SF_FORMAT_TYPEMASK;
    for (const Container& container : kContainers)
        if (container.format == major) return &container;
    return nullptr;
}

std::string extensionOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lowerCase(path.substr(dot + 1));
}

// The WAV family shares one extension; a .wav output of any of them keeps it.
bool sameFamily(int a, int b) {
    auto family = [](int container) {
        return container == SF_FORMAT_WAVEX || container == SF_FORMAT_NIST ? SF_FORMAT_WAV : container;
    };
    return family(a) == family(b);
}

int subtypeFor(SampleType type) {
    switch (type) {
        case SampleType::pcm16:
            return SF_FORMAT_PCM_16;
        case SampleType::pcm24:
            return SF_FORMAT_PCM_24;
        case SampleType::float32:
            return SF_FORMAT_FLOAT;
        case SampleType::keep:
            break;
    }
    return 0;
}

// The sample types to try, nearest first, when the container cannot hold
// the input's.
std::vector<int> nearestSubtypes(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_U8:
            return {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16};
        case SF_FORMAT_PCM_S8:
            return {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16};
        case SF_FORMAT_PCM_16:
            return {SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT};
        case SF_FORMAT_PCM_24:
            return {SF_FORMAT_PCM_32, SF_FORMAT_FLOAT, SF_FORMAT_PCM_16};
        case SF_FORMAT_PCM_32:
            return {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
        case SF_FORMAT_FLOAT:
            return {SF_FORMAT_DOUBLE, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
        case SF_FORMAT_DOUBLE:
            return {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
        default:
            // Decoded lossy or companded samples: what most players expect.
            return {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT};
    }
}

}  // namespace

bool isLossy(int subtype) noexcept {
    subtype &= SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_MPEG_LAYER_I ||
           subtype == SF_FORMAT_MPEG_LAYER_II || subtype == SF_FORMAT_MPEG_LAYER_III;
}

bool isBlockCoded(int subtype) noexcept {
    switch (subtype & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
        case SF_FORMAT_GSM610:
        case SF_FORMAT_VOX_ADPCM:
        case SF_FORMAT_NMS_ADPCM_16:
        case SF_FORMAT_NMS_ADPCM_24:
        case SF_FORMAT_NMS_ADPCM_32:
        case SF_FORMAT_G721_32:
        case SF_FORMAT_G723_24:
        case SF_FORMAT_G723_40:
            return true;
        default:
            return false;
    }
}

namespace {

bool holds(int format, int channels, int rate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    return sf_format_check(&info) != 0;
}

// Block-coded and compressed subtypes count as 16-bit for size estimates.
int bytesPerSample(int subtype) {
    const int bytes = pcmSampleBytes(subtype);
    return bytes > 0 ? bytes : 2;
}

std::string sampleTypesHeld(int container, int channels, int rate) {
    std::string names;
    for (const auto& [type, name] : {std::pair{SF_FORMAT_PCM_16, "pcm16"}, std::pair{SF_FORMAT_PCM_24, "pcm24"},
                                     std::pair{SF_FORMAT_FLOAT, "float"}}) {
        if (!holds(container | type, channels, rate)) continue;
        names += names.empty() ? "" : ", ";
        names += name;
    }
    return names;
}

// Sizes in a WAV or AIFF header are 32 bits; leave room for the header and
// the tag chunks.
constexpr std::int64_t kLargestClassicData = 0xFFFFFFFFll - (1 << 20);

constexpr int kOpusRates[] = {8000, 12000, 16000, 24000, 48000};
constexpr int kOpusFullRateHz = 48000;

// A FLAC stream with no audio frames: the signature and a STREAMINFO block
// of zero samples. libsndfile writes nothing at all when no frame was
// written, which no reader accepts.
bool writeEmptyFlac(int fd, const SF_INFO& info) {
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const unsigned bits = static_cast<unsigned>(integerBitsOf(subtype) > 0 ? integerBitsOf(subtype) : 16);
    unsigned char bytes[42] = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 34};
    unsigned char* block = bytes + 8;
    block[0] = 0x10;  // smallest and largest block: 4096 samples
    block[2] = 0x10;
    // Bytes 4..9: frame sizes, unknown (0). Then 20 bits of rate, 3 of
    // channels - 1, 5 of bits - 1 and 36 of total samples (0).
    const auto rate = static_cast<unsigned>(info.samplerate);
    const auto channels = static_cast<unsigned>(info.channels - 1);
    block[10] = static_cast<unsigned char>(rate >> 12);
    block[11] = static_cast<unsigned char>(rate >> 4);
    block[12] = static_cast<unsigned char>(((rate & 0xF) << 4) | (channels << 1) | ((bits - 1) >> 4));
    block[13] = static_cast<unsigned char>(((bits - 1) & 0xF) << 4);
    // The MD5 signature stays zero: not computed.
    return pwrite(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes) && ftruncate(fd, sizeof bytes) == 0;
}

}  // namespace

SoundFile::~SoundFile() {
    handle_.reset();
    mpeg_.reset();
    if (descriptor_ >= 0) close(descriptor_);
}

namespace {

// Frame counts this large are libsndfile's way of saying "unknown" (its
// largest count, or a length derived from a stream of unknown size): no
// file holds them.
constexpr std::int64_t kLargestKnownFrames = std::int64_t{1} << 40;

// Streaming writers that cannot come back to the header put sizes of about
// 2 GiB and more in a 32-bit container's header (0x7FFFF000, 0xFFFFFFFF)
// and mean "unknown".
constexpr std::int64_t kPlaceholderBytes = 0x7F000000;

bool isPlaceholderLength(const SF_INFO& info, std::int64_t frames) {
    switch (info.format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_AU:
            break;
        default:
            return false;
    }
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const std::int64_t sampleBytes =
        integerBitsOf(subtype) > 0 ? integerBitsOf(subtype) / 8 : (subtype == SF_FORMAT_DOUBLE ? 8 : 4);
    return frames >= kPlaceholderBytes / (sampleBytes * info.channels);
}

// A decoder that stops this far short of the header's count met damage.
constexpr std::int64_t kMpegCountSlackFrames = 2 * 1152;
// After the last MP3 frame only tags may follow (ID3v1, APE, Lyrics3).
constexpr std::int64_t kMpegTagBytes = 4096;

std::string oggProblem(const OggPages& pages) {
    if (pages.chained)
        return "is a chain of Ogg streams (files joined end to end): only the first would be read; split it into its "
               "streams";
    if (pages.found && !pages.endsComplete) return "ends before its last Ogg page: the file is damaged or truncated";
    return {};
}

bool isSeekableFile(const struct stat& status) {
    return S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
}

}  // namespace

Status SoundFile::openRead(const std::string& path, SoundFile& file) {
    const bool standardInput = path == kStandardStream;
    const std::string shown = standardInput ? "standard input" : "'" + path + "'";
    SF_INFO info{};
    SNDFILE* handle = nullptr;
    struct stat status {};
    if (standardInput) {
        if (fstat(STDIN_FILENO, &status) != 0)
            return Status::failure("cannot read standard input: " + std::string(std::strerror(errno)));
    } else {
        // libsndfile's own text for a missing file is clumsy; say it plainly.
        if (access(path.c_str(), R_OK) != 0 || stat(path.c_str(), &status) != 0)
            return Status::failure("cannot read " + shown + ": " + std::strerror(errno));
        if (S_ISDIR(status.st_mode)) return Status::failure(shown + " is a folder, not a sound file");
    }
    file.stream_ = !isSeekableFile(status);
    file.name_ = standardInput ? "standard input" : path;
    if (file.stream_) {
        // Pipes, sockets and terminals go through the tool's own reader.
        int fd = STDIN_FILENO;
        if (!standardInput) {
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return Status::failure("cannot read " + shown + ": " + std::strerror(errno));
            file.descriptor_ = fd;
        }
        file.reader_ = std::make_unique<StreamReader>(fd);
        const bool mpeg = startsAsMpeg(StreamReader::callbacks(), file.reader_.get());
        Status mpegOpened = Status::success();
        if (mpeg)
            mpegOpened = file.openMpeg(StreamReader::callbacks(), file.reader_.get());
        else
            handle = sf_open_virtual(&StreamReader::callbacks(), SFM_READ, &info, file.reader_.get());
        file.reader_->finishOpening();
        if (!mpeg && (handle == nullptr || file.reader_->openingSpun() || file.reader_->lengthLearned()) &&
            file.reader_->restartWithinHead()) {
            // A header that needs the stream's length: a stream that ended within
            // the head is opened again as the file it is.
            if (handle != nullptr) sf_close(handle);
            info = SF_INFO{};
            handle = sf_open_virtual(&StreamReader::callbacks(), SFM_READ, &info, file.reader_.get());
            file.reader_->finishOpening();
        }
        if (file.reader_->openingSpun()) {
            if (handle != nullptr) sf_close(handle);
            return Status::failure("cannot read " + shown +
                                   (file.reader_->lookedPastHead()
                                        ? ": from a pipe a header is read only in order and within the first MiB: "
                                          "give the file's name"
                                        : ": its header does not end (the stream is damaged)"));
        }
        if ((handle != nullptr || (mpeg && mpegOpened)) &&
            (file.reader_->refusedSeek() || file.reader_->error() != 0)) {
            if (handle != nullptr) sf_close(handle);
            return Status::failure("cannot read " + shown + ": " +
                                   (file.reader_->error() != 0 ? std::string(std::strerror(file.reader_->error()))
                                                               : "its container cannot be read from a pipe") +
                                   " (give the file's name)");
        }
        if (mpeg) {
            if (mpegOpened) return Status::success();
            if (file.reader_->error() != 0)
                return Status::failure("cannot read " + shown + ": " + std::strerror(file.reader_->error()));
            return Status::failure(
                "cannot read " + shown + ": " + mpegOpened.reason() +
                (file.reader_->lookedPastHead()
                     ? " (from a pipe a header is read only in order and within the first MiB: give the file's name)"
                     : ""));
        }
    } else if (const int inputFd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
               inputFd >= 0 && file.openMpegFile(inputFd, standardInput, status)) {
        // libsndfile would hand MPEG audio to libmpg123 itself, which prints
        // its notes on damage: the tool decodes it with a quiet one.
        if (!standardInput) file.descriptor_ = inputFd;
        if (Status opened = file.openMpeg(FileReader::callbacks(), file.fileReader_.get()); !opened)
            return Status::failure("cannot read " + shown + ": " + opened.reason());
        return Status::success();
    } else if (standardInput) {
        handle = sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE);
    } else {
        if (inputFd >= 0) close(inputFd);
        handle = sf_open(path.c_str(), SFM_READ, &info);
        if (handle != nullptr && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
            // Taken for MPEG on other grounds than its first bytes or its name:
            // read by the tool's own decoder all the same.
            sf_close(handle);
            handle = nullptr;
            const int mpegFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (mpegFd < 0) return Status::failure("cannot read " + shown + ": " + std::strerror(errno));
            file.descriptor_ = mpegFd;
            file.fileReader_ = std::make_unique<FileReader>(mpegFd, status.st_size);
            if (Status opened = file.openMpeg(FileReader::callbacks(), file.fileReader_.get()); !opened)
                return Status::failure("cannot read " + shown + ": " + opened.reason());
            return Status::success();
        }
        if (handle != nullptr && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            OggPages pages = fd >= 0 ? walkOggFile(fd, status.st_size) : OggPages{};
            if (pages.chained && fd >= 0) {
                // libsndfile reads the first stream of a chain and takes the last
                // one's end for the length: each stream is read as a file of its own.
                sf_close(handle);
                handle = nullptr;
                file.descriptor_ = fd;
                file.chainStarts_ = pages.streamStarts;
                file.chainEnd_ = status.st_size;
                const SF_INFO first = info;
                std::int64_t total = 0;
                for (std::size_t index = file.chainStarts_.size(); index-- > 0;) {
                    if (Status opened = file.openChainStream(index); !opened) return opened;
                    const SF_INFO& part = file.info_;
                    if (part.channels != first.channels || part.samplerate != first.samplerate)
                        return Status::failure(
                            shown + " is a chain of Ogg streams that changes from " + std::to_string(first.channels) +
                            " channels at " + std::to_string(first.samplerate) + " Hz to " +
                            std::to_string(part.channels) + " channels at " + std::to_string(part.samplerate) +
                            " Hz in stream " + std::to_string(index + 1) + ": split it into its streams");
                    total =
                        total >= 0 && part.frames >= 0 && part.frames < kLargestKnownFrames ? total + part.frames : -1;
                }
                handle = file.handle_.release();
                info = file.info_;
                info.frames = total >= 0 ? total : SF_COUNT_MAX;
                pages.chained = false;
            } else if (fd >= 0) {
                close(fd);
            }
            if (const std::string problem = oggProblem(pages); !problem.empty()) {
                if (handle != nullptr) sf_close(handle);
                return Status::failure(shown + " " + problem);
            }
        }
    }
    if (handle == nullptr) {
        if (file.reader_ != nullptr && file.reader_->error() != 0)
            return Status::failure("cannot read " + shown + ": " + std::strerror(file.reader_->error()));
        return Status::failure(
            "cannot read " + shown + ": " + sf_strerror(nullptr) +
            (file.reader_ != nullptr && file.reader_->lookedPastHead()
                 ? " (from a pipe a header is read only in order and within the first MiB: give the file's name)"
                 : ""));
    }
    file.handle_.reset(handle);
    file.info_ = info;

    // What the header states, where libsndfile reports less.
    std::int64_t frames = info.frames >= 0 && info.frames < kLargestKnownFrames ? info.frames : -1;
    if (file.reader_ != nullptr && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_W64)
        frames = file.reader_->statedW64Frames(info);
    if (frames >= 0) {
        if (file.reader_ == nullptr) {
            const int probeFd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
            std::int64_t stated = -1;
            if (probeFd >= 0) {
                stated = statedFramesOf(probeFd, status.st_size, info);
                if (!standardInput) close(probeFd);
            }
            if (stated > frames && stated < kLargestKnownFrames && !isPlaceholderLength(info, stated)) frames = stated;
        } else if (isPlaceholderLength(info, frames)) {
            // From a stream libsndfile took the header at its word.
            frames = -1;
        }
    }
    file.knownFrames_ = frames;
    return Status::success();
}

bool SoundFile::openMpegFile(int fd, bool standardInput, const struct stat& status) {
    // Standard input is read from where it stands, as libsndfile reads it.
    const off_t start = standardInput ? std::max<off_t>(lseek(fd, 0, SEEK_CUR), 0) : 0;
    auto reader = std::make_unique<FileReader>(fd, std::max<std::int64_t>(status.st_size - start, 0), start);
    bool mpeg = startsAsMpeg(FileReader::callbacks(), reader.get());
    if (!mpeg && !standardInput && extensionOf(name_) == "mp3") {
        // libsndfile gives a file it does not know to the MPEG decoder when its
        // name ends in .mp3: one it knows by its bytes is opened as usual.
        SF_INFO info{};
        SNDFILE* known = sf_open_virtual(&FileReader::callbacks(), SFM_READ, &info, reader.get());
        if (known != nullptr) sf_close(known);
        mpeg = known == nullptr;
    }
    if (mpeg) fileReader_ = std::move(reader);
    return mpeg;
}

Status SoundFile::openMpeg(SF_VIRTUAL_IO& io, void* source) {
    auto decoder = std::make_unique<MpegDecoder>();
    if (Status opened = decoder->open(io, source); !opened) return opened;
    mpeg_ = std::move(decoder);
    info_ = mpeg_->info();
    knownFrames_ = info_.frames >= 0 && info_.frames < kLargestKnownFrames ? info_.frames : -1;
    return Status::success();
}

bool SoundFile::lengthIsExact() const noexcept {
    return (info_.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
}

Status SoundFile::openWrite(int fd, const OutputFormat& format, const std::string& name, SoundFile& file) {
    file.descriptor_ = fd;
    file.name_ = name;
    struct stat status {};
    file.stream_ = fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    SF_INFO writeInfo = format.info;
    if (format.streamedWav) {
        if (Status written = writeStreamedWavHeader(fd, format.info, writeInfo.format); !written)
            return Status::failure("cannot write '" + name + "': " + written.reason());
    }
    // A file or device goes through the tool's own writes, so a failure is
    // reported by its cause; a pipe, which cannot seek, as libsndfile knows it.
    SNDFILE* handle = nullptr;
    if (file.stream_) {
        handle = sf_open_fd(fd, SFM_WRITE, &writeInfo, SF_FALSE);
    } else {
        file.output_ = std::make_unique<OutputStream>(fd);
        handle = sf_open_virtual(&OutputStream::callbacks(), SFM_WRITE, &writeInfo, file.output_.get());
    }
    if (handle == nullptr) return file.writeFailure(nullptr);
    file.handle_.reset(handle);
    file.info_ = writeInfo;
    // Described as what the stream is, not as its raw samples.
    if (format.streamedWav) file.info_.format = format.info.format;
    if (format.rf64AutoDowngrade) sf_command(handle, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // Samples the tool does not quantise itself (companded types) clip
    // instead of wrapping around beyond full scale.
    if (isIntegerSampleType(writeInfo.format)) sf_command(handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return Status::success();
}

Status SoundFile::openChainStream(std::size_t index) {
    const std::int64_t start = chainStarts_[index];
    const std::int64_t end = index + 1 < chainStarts_.size() ? chainStarts_[index + 1] : chainEnd_;
    auto reader = std::make_unique<FileReader>(descriptor_, end - start, start);
    SF_INFO info{};
    SNDFILE* opened = sf_open_virtual(&FileReader::callbacks(), SFM_READ, &info, reader.get());
    if (opened == nullptr)
        return Status::failure("cannot read " + quotedName() + ": stream " + std::to_string(index + 1) +
                               " of its Ogg chain: " + sf_strerror(nullptr));
    handle_.reset(opened);
    fileReader_ = std::move(reader);
    info_ = info;
    nextChainStream_ = index + 1;
    return Status::success();
}

template <typename Sample, typename Read>
sf_count_t SoundFile::readChained(Sample* interleaved, sf_count_t frames, Read read) noexcept {
    if (reader_ != nullptr && isBlockCoded(info_.format)) {
        // libsndfile's block decoders make up blocks beyond the end of the data
        // it was promised (zeros, as many as the header said): from a stream,
        // whose length it does not know, a frame whose block could not be read
        // whole ends the sound. One frame at a time tells which frame that is.
        const auto channels = static_cast<std::size_t>(info_.channels);
        sf_count_t done = 0;
        while (done < frames && !reader_->readPastEnd()) {
            if (read(handle_.get(), interleaved + static_cast<std::size_t>(done) * channels, 1) != 1 ||
                reader_->readPastEnd())
                break;
            ++done;
        }
        return done;
    }
    sf_count_t done = std::max<sf_count_t>(read(handle_.get(), interleaved, frames), 0);
    // At the end of one stream of a chain the next one goes on.
    while (done < frames && nextChainStream_ < chainStarts_.size() && sf_error(handle_.get()) == SF_ERR_NO_ERROR) {
        const int channels = info_.channels;
        const int rate = info_.samplerate;
        const SF_INFO whole = info_;
        Status opened = Status::success();
        try {
            opened = openChainStream(nextChainStream_);
        } catch (...) {
            opened = Status::failure("cannot read " + quotedName() + ": out of memory");
        }
        if (!opened || info_.channels != channels || info_.samplerate != rate) {
            chainFailure_ = opened ? "cannot read " + quotedName() + ": its Ogg chain changed" : opened.reason();
            nextChainStream_ = chainStarts_.size();
            break;
        }
        info_ = whole;
        done += std::max<sf_count_t>(read(handle_.get(), interleaved + done * channels, frames - done), 0);
    }
    return done;
}

namespace {

// MPEG samples as integers, clipped at full scale.
template <typename Sample>
sf_count_t readMpegAs(MpegDecoder& decoder, Sample* interleaved, sf_count_t frames, int channels) noexcept {
    constexpr double kScale = std::is_same_v<Sample, std::int16_t> ? 0x7FFF : 0x7FFFFFFF;
    float floats[4096];
    const auto step = static_cast<sf_count_t>(sizeof floats / sizeof floats[0]) / channels;
    sf_count_t done = 0;
    while (done < frames) {
        const sf_count_t wanted = std::min(step, frames - done);
        const sf_count_t got = decoder.readFrames(floats, wanted);
        for (sf_count_t i = 0; i < got * channels; ++i)
            interleaved[done * channels + i] =
                static_cast<Sample>(std::lrint(std::clamp(static_cast<double>(floats[i]), -1.0, 1.0) * kScale));
        done += got;
        if (got < wanted) break;
    }
    return done;
}

}  // namespace

sf_count_t SoundFile::readFrames(float* interleaved, sf_count_t frames) noexcept {
    if (mpeg_ != nullptr) return mpeg_->readFrames(interleaved, frames);
    return readChained(interleaved, frames, sf_readf_float);
}

sf_count_t SoundFile::readFrames(std::int16_t* interleaved, sf_count_t frames) noexcept {
    if (mpeg_ != nullptr) return readMpegAs(*mpeg_, interleaved, frames, info_.channels);
    return readChained(interleaved, frames, sf_readf_short);
}

sf_count_t SoundFile::readFrames(std::int32_t* interleaved, sf_count_t frames) noexcept {
    if (mpeg_ != nullptr) return readMpegAs(*mpeg_, interleaved, frames, info_.channels);
    return readChained(interleaved, frames, sf_readf_int);
}

Status SoundFile::readStatus() {
    if (!chainFailure_.empty()) return Status::failure(chainFailure_);
    if (reader_ != nullptr && reader_->error() != 0)
        return Status::failure("cannot read " + quotedName() + ": " + std::strerror(reader_->error()));
    if (reader_ != nullptr && reader_->refusedSeek())
        return Status::failure("cannot read " + quotedName() +
                               ": its decoder went back further than a pipe can (give the file's name)");
    // From a pipe the decoder cannot tell the end of the stream inside a
    // frame from a failed read: the end is the end, and endStatus says
    // whether it came early, as for a file.
    if (mpeg_ != nullptr && reader_ != nullptr && mpeg_->endedInFrame() && reader_->endSeen()) return Status::success();
    if (mpeg_ != nullptr)
        return mpeg_->failure().empty() ? Status::success()
                                        : Status::failure("cannot read " + quotedName() + ": " + mpeg_->failure());
    if (sf_error(handle_.get()) != SF_ERR_NO_ERROR)
        return Status::failure("cannot read " + quotedName() + ": " + sf_strerror(handle_.get()));
    return Status::success();
}

Status SoundFile::endStatus(std::int64_t framesRead) {
    if (knownFrames_ > 0 && lengthIsExact() && framesRead < knownFrames_)
        return Status::failure(quotedName() + " ends after " + std::to_string(framesRead) + " of its " +
                               std::to_string(knownFrames_) + " frames: the file is damaged or truncated");
    const int container = info_.format & SF_FORMAT_TYPEMASK;
    if (container == SF_FORMAT_MPEG) {
        // The count at opening comes from the stream's own header when it has
        // one, and is otherwise a close estimate.
        if (knownFrames_ > 0 && framesRead + kMpegCountSlackFrames < knownFrames_)
            return Status::failure(quotedName() + " ends after " + std::to_string(framesRead) + " of its about " +
                                   std::to_string(knownFrames_) + " frames: the file is damaged or truncated");
        std::int64_t rest = 0;
        if (fileReader_ != nullptr) rest = fileReader_->byteCount() - fileReader_->position();
        if (reader_ != nullptr) rest = static_cast<std::int64_t>(reader_->restAfterPosition(kMpegTagBytes + 1).size());
        if (rest > kMpegTagBytes)
            return Status::failure(
                quotedName() +
                " goes on after the end of its MP3 stream (files joined end to end?): only the first "
                "would be read; decode the parts one by one");
    }
    if (container == SF_FORMAT_OGG && reader_ != nullptr) {
        reader_->restAfterPosition(StreamReader::kWindowBytes);
        if (const std::string problem = oggProblem(walkOggPages(reader_->heldFrom(StreamReader::kWindowBytes)));
            !problem.empty())
            return Status::failure(quotedName() + " " + problem);
    }
    return Status::success();
}

Status SoundFile::writeFailure(SNDFILE* file) const {
    if (output_ != nullptr && output_->failure() != 0)
        return Status::failure("cannot write '" + name_ + "': " + std::strerror(output_->failure()));
    // libsndfile prints a line of its own on stdout when asked for the text of
    // a code it does not define, as an encoder's failure can leave.
    if (file != nullptr && sf_error(file) < 0)
        return Status::failure("cannot write '" + name_ + "': the encoder failed");
    std::string reason = sf_strerror(file);
    if (reason.rfind("System error : ", 0) == 0) reason.erase(0, 15);
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return Status::failure("cannot write '" + name_ + "': " + reason);
}

Status SoundFile::writeResult(sf_count_t written, sf_count_t frames) {
    // Some encoders report success for bytes that never reached the disk.
    if (written != frames || (output_ != nullptr && output_->failure() != 0)) return writeFailure(handle_.get());
    framesWritten_ += frames;
    return Status::success();
}

Status SoundFile::writeFrames(const float* interleaved, sf_count_t frames) {
    if (frames <= 0) return Status::success();
    return writeResult(sf_writef_float(handle_.get(), interleaved, frames), frames);
}

Status SoundFile::writeFrames(const std::int16_t* interleaved, sf_count_t frames) {
    if (frames <= 0) return Status::success();
    return writeResult(sf_writef_short(handle_.get(), interleaved, frames), frames);
}

Status SoundFile::writeFrames(const std::int32_t* interleaved, sf_count_t frames) {
    if (frames <= 0) return Status::success();
    return writeResult(sf_writef_int(handle_.get(), interleaved, frames), frames);
}

const char* SoundFile::tag(int id) const noexcept {
    if (mpeg_ != nullptr) return mpeg_->tag(id);
    return sf_get_string(handle_.get(), id);
}

bool SoundFile::hasChannelLayout() const noexcept {
    if (info_.channels <= 2 || handle_ == nullptr) return false;
    std::vector<int> map(static_cast<std::size_t>(info_.channels));
    return sf_command(handle_.get(), SFC_GET_CHANNEL_MAP_INFO, map.data(),
                      static_cast<int>(map.size() * sizeof(int))) == SF_TRUE;
}

namespace {

struct TagName {
    int id;
    const char* name;
};

constexpr TagName kTags[] = {
    {SF_STR_TITLE, "title"},   {SF_STR_COPYRIGHT, "copyright"}, {SF_STR_SOFTWARE, "software"},
    {SF_STR_ARTIST, "artist"}, {SF_STR_COMMENT, "comment"},     {SF_STR_DATE, "date"},
    {SF_STR_ALBUM, "album"},   {SF_STR_LICENSE, "license"},     {SF_STR_TRACKNUMBER, "track number"},
    {SF_STR_GENRE, "genre"},
};

// Tags libsndfile accepts for a container but never writes into it.
bool containerDropsTag(int format, int tag) noexcept {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
            return tag == SF_STR_LICENSE;
        case SF_FORMAT_AIFF:
            // Its NAME, (c), AUTH and ANNO chunks, and the software in APPL.
            return tag == SF_STR_DATE || tag == SF_STR_ALBUM || tag == SF_STR_LICENSE || tag == SF_STR_TRACKNUMBER ||
                   tag == SF_STR_GENRE;
        case SF_FORMAT_MPEG:
            return tag == SF_STR_COPYRIGHT || tag == SF_STR_LICENSE;
        default:
            return false;
    }
}

}  // namespace

std::string SoundFile::copyMetadataFrom(const SoundFile& input) noexcept {
    std::string lost;
    auto note = [&lost](const char* what) {
        lost += lost.empty() ? "" : ", ";
        lost += what;
    };
    // A WAV into a pipe is a header before raw samples: no tags at all.
    for (const TagName& tag : kTags) {
        const char* text = input.tag(tag.id);
        if (text == nullptr || *text == 0) continue;
        if (sf_set_string(handle_.get(), tag.id, text) != SF_ERR_NO_ERROR || containerDropsTag(info_.format, tag.id))
            note(tag.name);
    }
    if (input.handle_ != nullptr && input.info_.channels == info_.channels && info_.channels > 2) {
        std::vector<int> map(static_cast<std::size_t>(info_.channels));
        const int bytes = static_cast<int>(map.size() * sizeof(int));
        if (sf_command(input.handle_.get(), SFC_GET_CHANNEL_MAP_INFO, map.data(), bytes) == SF_TRUE &&
            sf_command(handle_.get(), SFC_SET_CHANNEL_MAP_INFO, map.data(), bytes) != SF_TRUE)
            note("channel layout");
    }
    return lost;
}

Status SoundFile::setQuality(double quality) {
    double level = compressionLevelFor(info_.format & SF_FORMAT_SUBMASK, quality);
    if (sf_command(handle_.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE)
        return Status::failure("cannot set the quality of '" + name_ + "': " + sf_strerror(handle_.get()));
    return Status::success();
}

Status SoundFile::finish() {
    SNDFILE* file = handle_.release();
    const int fd = descriptor_;
    descriptor_ = -1;
    Status result = Status::success();
    // sf_close writes the final header; its failure (disk full) means the file
    // is incomplete.
    if (file != nullptr) {
        const int error = sf_close(file);
        if (output_ != nullptr && output_->failure() != 0)
            result = Status::failure("cannot finish '" + name_ + "': " + std::strerror(output_->failure()));
        else if (error < 0)
            result = Status::failure("cannot finish '" + name_ + "': the encoder failed");
        else if (error != SF_ERR_NO_ERROR)
            result = Status::failure("cannot finish '" + name_ + "': " + sf_error_number(error));
    }
    if (result && fd >= 0 && framesWritten_ == 0 && (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC &&
        !writeEmptyFlac(fd, info_))
        result = Status::failure("cannot finish '" + name_ + "': " + std::strerror(errno));
    // Their encoders write no valid stream without a sample.
    const int subtype = info_.format & SF_FORMAT_SUBMASK;
    if (result && framesWritten_ == 0 && (subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_MPEG_LAYER_III))
        result = Status::failure("'" + name_ + "': " + formatName(subtype, SFC_GET_FORMAT_INFO) +
                                 " cannot hold a render of no samples (write .wav, .flac or .ogg)");
    if (fd >= 0 && close(fd) != 0 && result)
        result = Status::failure("cannot finish '" + name_ + "': " + std::strerror(errno));
    return result;
}

int integerBitsOf(int subtype) noexcept {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
            return 32;
        default:
            return 0;
    }
}

bool isIntegerSampleType(int format) noexcept {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE && subtype != SF_FORMAT_VORBIS &&
           subtype != SF_FORMAT_OPUS && subtype != SF_FORMAT_MPEG_LAYER_I && subtype != SF_FORMAT_MPEG_LAYER_II &&
           subtype != SF_FORMAT_MPEG_LAYER_III;
}

std::string describeFormat(int format) {
    return formatName(format & SF_FORMAT_TYPEMASK, SFC_GET_FORMAT_INFO) + ", " +
           formatName(format & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO);
}

std::string describeFile(const SF_INFO& info, sf_count_t frames) {
    char text[128];
    std::snprintf(text, sizeof text, ", %d channel%s, %d Hz, %.3f s", info.channels, info.channels == 1 ? "" : "s",
                  info.samplerate, info.samplerate > 0 ? static_cast<double>(frames) / info.samplerate : 0.0);
    return describeFormat(info.format) + text;
}

std::string streamingContainerNames() {
    std::vector<const Container*> streaming;
    for (const Container& container : kContainers) {
        if (!container.streams) continue;
        bool named = false;
        for (const Container* earlier : streaming)
            named = named || (earlier->format == container.format && earlier->encoding == container.encoding);
        if (!named) streaming.push_back(&container);
    }
    std::string names;
    for (std::size_t i = 0; i < streaming.size(); ++i)
        names += std::string(i == 0 ? "" : i + 1 == streaming.size() ? " or " : ", ") + streaming[i]->name;
    return names;
}

std::string knownContainerNames() {
    std::string names;
    for (const Container& container : kContainers) {
        names += names.empty() ? "" : ", ";
        names += container.name;
    }
    return names;
}

Status chooseOutputFormat(const SF_INFO& input, sf_count_t inputFrames, int outputChannels,
                          const std::string& outputPath, const OutputRequest& request, OutputFormat& output) {
    output = OutputFormat{};
    const int inputContainer = input.format & SF_FORMAT_TYPEMASK;
    const int inputSubtype = input.format & SF_FORMAT_SUBMASK;
    const int rate = input.samplerate;

    // The container.
    const Container* chosen = nullptr;
    if (!request.containerType.empty()) {
        chosen = containerNamed(lowerCase(request.containerType));
        if (chosen == nullptr)
            return Status::usageFailure("--type '" + request.containerType + "': choose one of " +
                                        knownContainerNames());
    } else if (outputPath == kStandardStream) {
        chosen = containerFor(input.format);
    } else {
        const std::string extension = extensionOf(outputPath);
        chosen = containerNamed(extension);
        if (chosen == nullptr)
            return Status::usageFailure(
                "'" + outputPath +
                "': " + (extension.empty() ? std::string("no extension") : "unknown extension ." + extension) +
                " (known: " + knownContainerNames() + "; or name the container with --type)");
    }
    int container = chosen != nullptr ? chosen->format : inputContainer;
    // Within the input's own family (WAVEX for .wav) the input's container and
    // byte order stay.
    int byteOrder = 0;
    if (sameFamily(container, inputContainer)) {
        container = inputContainer;
        byteOrder = input.format & SF_FORMAT_ENDMASK;
    }
    // Only the extensible WAV says which speaker each channel feeds.
    if (container == SF_FORMAT_WAV && request.channelLayout && outputChannels > 2) container = SF_FORMAT_WAVEX;
    // Into a pipe the WAV family is written as sox and ffmpeg do (its byte
    // order is little-endian; NIST is not WAV).
    if (request.stream && chosen != nullptr && chosen->format == SF_FORMAT_WAV) {
        container = container == SF_FORMAT_WAVEX ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
        byteOrder = 0;
        output.streamedWav = true;
    }
    const std::string containerName = formatName(container, SFC_GET_FORMAT_INFO);
    if (request.stream && (chosen == nullptr || !chosen->streams))
        return Status::usageFailure(containerName +
                                    " cannot be written to a pipe (its header is completed at the end); "
                                    "choose " +
                                    streamingContainerNames() + " with --type or the name");

    // The sample type.
    int subtype = 0;
    const int encoding = chosen != nullptr && chosen->format == (container & SF_FORMAT_TYPEMASK) ? chosen->encoding : 0;
    if (request.sampleType != SampleType::keep) {
        if (encoding != 0)
            return Status::usageFailure(containerName + " holds " + formatName(encoding, SFC_GET_FORMAT_INFO) +
                                        " only: --format does not apply (use --quality)");
        subtype = subtypeFor(request.sampleType);
        if (!holds(container | subtype, outputChannels, rate)) {
            const std::string held = sampleTypesHeld(container, outputChannels, rate);
            if (!held.empty())
                return Status::usageFailure(containerName + " cannot hold " + formatName(subtype, SFC_GET_FORMAT_INFO) +
                                            " samples; it holds " + held);
        }
    } else if (encoding != 0) {
        // Lossy containers take their own encoding, unless the input already is
        // one this container holds (.ogg from Opus in Ogg stays Opus).
        const bool inputFits = inputContainer == container && chosen->encoding == SF_FORMAT_VORBIS &&
                               (inputSubtype == SF_FORMAT_VORBIS || inputSubtype == SF_FORMAT_OPUS);
        subtype = inputFits ? inputSubtype : encoding;
        if (subtype != inputSubtype) output.note = "encoded as " + formatName(subtype, SFC_GET_FORMAT_INFO);
    } else {
        subtype = inputSubtype;
        // Decoded lossy input is written as PCM, not encoded again; so is
        // block-coded input, whose encoder would pad the last block and make
        // the output longer than the input.
        if (isLossy(subtype) || isBlockCoded(subtype) || !holds(container | subtype, outputChannels, rate)) {
            for (int candidate : nearestSubtypes(inputSubtype)) {
                if (!holds(container | candidate, outputChannels, rate)) continue;
                output.note = (isLossy(inputSubtype) || isBlockCoded(inputSubtype)
                                   ? "decoded " + formatName(inputSubtype, SFC_GET_FORMAT_INFO)
                                   : containerName + " cannot hold " + formatName(inputSubtype, SFC_GET_FORMAT_INFO) +
                                         " samples") +
                              ": written as " + formatName(candidate, SFC_GET_FORMAT_INFO);
                subtype = candidate;
                break;
            }
        }
    }

    // AIFF's unsigned bytes are AIFC 'raw ', which sox and others cannot
    // open: signed bytes, as in FLAC.
    if ((container & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF && subtype == SF_FORMAT_PCM_U8) {
        subtype = SF_FORMAT_PCM_S8;
        output.note += std::string(output.note.empty() ? "" : "; ") + containerName + " cannot hold " +
                       formatName(SF_FORMAT_PCM_U8, SFC_GET_FORMAT_INFO) + " samples: written as " +
                       formatName(SF_FORMAT_PCM_S8, SFC_GET_FORMAT_INFO);
    }
    if (output.streamedWav && !streamedWavHolds(subtype)) {
        if (request.sampleType != SampleType::keep)
            return Status::usageFailure(formatName(subtype, SFC_GET_FORMAT_INFO) +
                                        " cannot be written into a pipe as WAV");
        output.note += std::string(output.note.empty() ? "" : "; ") + formatName(subtype, SFC_GET_FORMAT_INFO) +
                       " cannot stream: written as " + formatName(SF_FORMAT_PCM_16, SFC_GET_FORMAT_INFO);
        subtype = SF_FORMAT_PCM_16;
    }
    if (output.streamedWav)
        output.note += std::string(output.note.empty() ? "" : "; ") +
                       "into a pipe: the WAV header's sizes say unknown, the samples run to the end of the stream";

    // Opus holds five rates: any other is resampled to its full 48 kHz, as
    // opus encoders do.
    int outputRate = rate;
    if (subtype == SF_FORMAT_OPUS) {
        bool rateHeld = false;
        for (int opusRate : kOpusRates)
            rateHeld = rateHeld || opusRate == rate;
        if (!rateHeld) {
            outputRate = kOpusFullRateHz;
            output.note += std::string(output.note.empty() ? "" : "; ") + "resampled from " + std::to_string(rate) +
                           " Hz to " + std::to_string(outputRate) + " Hz (Opus holds 8, 12, 16, 24 and 48 kHz)";
        }
    }

    output.info.samplerate = outputRate;
    output.info.channels = outputChannels;
    output.info.format = container | subtype | byteOrder;
    if (!holds(output.info.format, outputChannels, outputRate)) output.info.format = container | subtype;
    if (!holds(output.info.format, outputChannels, outputRate)) {
        char text[200];
        std::snprintf(text, sizeof text, "%s, %s cannot hold %d channel%s at %d Hz", containerName.c_str(),
                      formatName(subtype, SFC_GET_FORMAT_INFO).c_str(), outputChannels, outputChannels == 1 ? "" : "s",
                      outputRate);
        return Status::failure(text);
    }

    // Sizes: a WAV's and an AIFF's fields are 32 bits. A count too large to
    // multiply out is simply too large.
    std::int64_t dataBytes = -1;
    if (inputFrames >= 0 &&
        __builtin_mul_overflow(inputFrames, static_cast<std::int64_t>(outputChannels) * bytesPerSample(subtype),
                               &dataBytes))
        dataBytes = INT64_MAX;
    if (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) {
        const bool unknownLength = dataBytes < 0 && !request.stream;
        if (unknownLength || (dataBytes > kLargestClassicData && !output.streamedWav)) {
            if (!holds(SF_FORMAT_RF64 | subtype, outputChannels, rate))
                return Status::failure("RF64, which a WAV " +
                                       std::string(unknownLength ? "of unknown length" : "over 4 GiB") +
                                       " is written as, cannot hold " + formatName(subtype, SFC_GET_FORMAT_INFO) +
                                       " samples; choose them with --format");
            output.info.format = SF_FORMAT_RF64 | subtype;
            if (unknownLength)
                output.rf64AutoDowngrade = true;
            else
                output.note += std::string(output.note.empty() ? "" : "; ") +
                               "written as RF64: the samples do not fit a WAV's 4 GiB";
        }
    } else if (container == SF_FORMAT_AIFF && dataBytes > kLargestClassicData) {
        return Status::failure("AIFF cannot hold more than 4 GiB of samples; write .caf, .w64 or .rf64");
    }
    output.integerBits = integerBitsOf(subtype);
    return Status::success();
}

}  // namespace qlumen::cli
