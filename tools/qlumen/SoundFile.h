// Sound files through libsndfile (MPEG audio input through the tool's own
// quiet decoder): an owning handle and the format decisions the tool makes
// (names, output container and sample type).
#pragma once

#include <sndfile.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/qlumen/MpegDecoder.h"
#include "tools/qlumen/OutputStream.h"
#include "tools/qlumen/Status.h"
#include "tools/qlumen/StreamReader.h"

namespace qlumen::cli {

enum class SampleType { keep, pcm16, pcm24, float32 };

// The path that names standard input or output.
inline constexpr const char* kStandardStream = "-";

// What the output is to be and how the render hands it samples.
struct OutputFormat {
    SF_INFO info{};
    // A WAV whose length is not known up front starts as RF64 and becomes a
    // plain WAV on closing if it turned out small enough.
    bool rf64AutoDowngrade = false;
    // WAV into a pipe: a header with unknown sizes, then raw samples.
    bool streamedWav = false;
    // 8, 16, 24 or 32 for integer PCM the render quantises itself; 0 when
    // samples go to libsndfile as floats (float, lossy and companded types).
    int integerBits = 0;
    // For --verbose: a choice the tool made that the command line did not ask
    // for in so many words (the nearest sample type, an encoding, RF64).
    std::string note;
};

struct OutputRequest {
    SampleType sampleType = SampleType::keep;
    // --type: a container name that overrides the output name's extension.
    std::string containerType;
    // The output is a pipe or socket: no seeking, so only some containers.
    bool stream = false;
    // The input says which speaker each channel feeds.
    bool channelLayout = false;
};

class SoundFile {
public:
    SoundFile() = default;
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Opens path for reading, "-" for standard input; on failure the status
    // says why.
    [[nodiscard]] static Status openRead(const std::string& path, SoundFile& file);
    // Starts a file on the open descriptor fd, which the handle then owns.
    [[nodiscard]] static Status openWrite(int fd, const OutputFormat& format, const std::string& name, SoundFile& file);

    const SF_INFO& info() const noexcept { return info_; }
    bool isOpen() const noexcept { return handle_ != nullptr || mpeg_ != nullptr; }
    // Read from a pipe: the length in the header may not be the truth.
    bool isStream() const noexcept { return stream_; }
    // The length the file should have: what its header states (libsndfile
    // reports no more frames than the bytes present hold), -1 when it is not
    // known (a stream's placeholder sizes, a FLAC stream without a total, a
    // cut Ogg file).
    std::int64_t knownFrames() const noexcept { return knownFrames_; }
    // Reading must give knownFrames() frames: false for MP3, whose count at
    // opening is an estimate.
    bool lengthIsExact() const noexcept;
    const std::string& name() const noexcept { return name_; }
    bool hasChannelLayout() const noexcept;
    // The input's tag of kind id (SF_STR_TITLE...), null when it has none.
    const char* tag(int id) const noexcept;
    // MPEG input: the decoder skipped damaged data inside the stream.
    bool decoderSkippedData() const noexcept { return mpeg_ != nullptr && mpeg_->skippedData(); }

    // Interleaved samples; a short read is the end of the file or an error
    // (readStatus tells which).
    [[nodiscard]] sf_count_t readFrames(float* interleaved, sf_count_t frames) noexcept;
    [[nodiscard]] sf_count_t readFrames(std::int16_t* interleaved, sf_count_t frames) noexcept;
    [[nodiscard]] sf_count_t readFrames(std::int32_t* interleaved, sf_count_t frames) noexcept;
    [[nodiscard]] Status writeFrames(const float* interleaved, sf_count_t frames);
    [[nodiscard]] Status writeFrames(const std::int16_t* interleaved, sf_count_t frames);
    [[nodiscard]] Status writeFrames(const std::int32_t* interleaved, sf_count_t frames);
    // A read that stopped early because of an error, not the end of data.
    [[nodiscard]] Status readStatus();
    // After the last read: a file that ended before its stated length, or a
    // stream that ended in a way its container does not end.
    [[nodiscard]] Status endStatus(std::int64_t framesRead);

    // Before the first write: the input's tags and channel layout, where the
    // output's container holds them. Answers what could not be kept.
    std::string copyMetadataFrom(const SoundFile& input) noexcept;
    // Before the first write: lossy encoding quality, 0 (smallest) to 10 (best).
    [[nodiscard]] Status setQuality(double quality);

    // Flushes to disk and closes; the file is complete only if this succeeds.
    [[nodiscard]] Status finish();

private:
    [[nodiscard]] Status writeResult(sf_count_t written, sf_count_t frames);
    // MPEG audio goes to libmpg123 directly, read through io.
    [[nodiscard]] Status openMpeg(SF_VIRTUAL_IO& io, void* source);
    // A seekable input (a file by name, or standard input redirected from
    // one) that libsndfile would take for MPEG audio: keeps a reader on fd
    // for openMpeg.
    [[nodiscard]] bool openMpegFile(int fd, bool standardInput, const struct stat& status);
    // Makes stream `index` of an Ogg chain the one read.
    [[nodiscard]] Status openChainStream(std::size_t index);
    template <typename Sample, typename Read>
    sf_count_t readChained(Sample* interleaved, sf_count_t frames, Read read) noexcept;
    // 'name', or standard input as it is.
    std::string quotedName() const { return name_ == "standard input" ? name_ : "'" + name_ + "'"; }
    // The write's failure by its cause when the output stream knows it.
    [[nodiscard]] Status writeFailure(SNDFILE* file) const;

    struct Closer {
        void operator()(SNDFILE* file) const noexcept { sf_close(file); }
    };
    // Declared before the handle, which reads or writes through them until
    // closed: destroyed after it.
    std::unique_ptr<StreamReader> reader_;
    std::unique_ptr<FileReader> fileReader_;
    std::unique_ptr<OutputStream> output_;
    std::unique_ptr<MpegDecoder> mpeg_;
    std::unique_ptr<SNDFILE, Closer> handle_;
    SF_INFO info_{};
    std::int64_t knownFrames_ = -1;
    // An Ogg chain read stream by stream: where each begins, the file's end.
    std::vector<std::int64_t> chainStarts_;
    std::int64_t chainEnd_ = 0;
    std::size_t nextChainStream_ = 0;
    std::string chainFailure_;
    std::string name_;
    int descriptor_ = -1;  // owned: the output, or a named pipe read
    bool stream_ = false;
    std::int64_t framesWritten_ = 0;
};

// "WAV (Microsoft), Signed 16 bit PCM".
std::string describeFormat(int format);
// "WAV (Microsoft), Signed 16 bit PCM, 2 channels, 44100 Hz, 6.000 s".
std::string describeFile(const SF_INFO& info, sf_count_t frames);

// The output's format. The container: --type, else the output name's
// extension (out.flac is FLAC; an unknown one is refused), else for "-"
// the input's. The sample type: --format when given (refused where the
// container cannot hold it), else the input's, else the nearest the
// container holds, or the container's own lossy encoding (Vorbis, Opus,
// MPEG layer III). A WAV too big for its 32-bit sizes becomes RF64.
// inputFrames < 0: the length is not known.
[[nodiscard]] Status chooseOutputFormat(const SF_INFO& input, sf_count_t inputFrames, int outputChannels,
                                        const std::string& outputPath, const OutputRequest& request,
                                        OutputFormat& output);

// The container names --type takes, "wav, aiff, ...".
std::string knownContainerNames();
// Those that can be written into a pipe, "wav, flac, ... or au".
std::string streamingContainerNames();
bool isIntegerSampleType(int format) noexcept;
// Bits of an integer sample subtype (SF_FORMAT_PCM_*), 0 for any other.
int integerBitsOf(int subtype) noexcept;
// Vorbis, Opus or MPEG audio.
bool isLossy(int format) noexcept;
// Coded in blocks (ADPCM, GSM, G.72x), which an encoder pads at the end:
// written as PCM unless --format asks otherwise.
bool isBlockCoded(int format) noexcept;

}  // namespace qlumen::cli
