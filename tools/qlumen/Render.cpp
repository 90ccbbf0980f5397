#include "tools/qlumen/Render.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "effect/EnhancerEffect.h"
#include "hosting/ChannelDelay.h"
#include "hosting/EffectHost.h"
#include "tools/qlumen/AudioStats.h"
#include "tools/qlumen/FileSampleConversion.h"
#include "tools/qlumen/LossyQuality.h"
#include "tools/qlumen/OutputFile.h"
#include "tools/qlumen/Resampler.h"
#include "tools/qlumen/SoundFile.h"

namespace qlumen::cli {
namespace {

std::vector<std::string> programNames(const EffectHost& effect) {
    std::vector<std::string> names;
    for (int program = 0; program < effect.programCount(); ++program)
        names.push_back(effect.programName(program));
    return names;
}

std::string parameterSummary(const EffectHost& effect) {
    std::string text;
    for (int index = 0; index < kEnhancerParameterCount; ++index) {
        if (index > 0) text += ", ";
        text += effect.parameterName(index) + " " + effect.parameterText(index);
    }
    return text;
}

[[nodiscard]] Status checkInput(const SF_INFO& info, const std::string& path) {
    if (info.channels < 1) return Status::failure("'" + path + "' has no audio channels");
    if (info.samplerate < kMinSampleRateHz || info.samplerate > kMaxSampleRateHz)
        return Status::failure("'" + path + "': sample rate " + std::to_string(info.samplerate) +
                               " Hz is outside the supported " + std::to_string(static_cast<int>(kMinSampleRateHz)) +
                               " to " + std::to_string(static_cast<int>(kMaxSampleRateHz)) + " Hz");
    return Status::success();
}

// Frames read, processed and written per round, whatever the effect's block:
// large enough that the file calls cost little, and fixed for a file so that
// how a damaged file fails does not depend on --block. The buffers are
// bounded in bytes, so that memory does not grow with the channel count.
constexpr std::size_t kLargestChunkFrames = 1 << 16;

std::size_t renderChunkFrames(int inputChannels, int outputChannels) {
    const auto in = static_cast<std::size_t>(std::max(inputChannels, 1));
    const auto out = static_cast<std::size_t>(std::max(outputChannels, 1));
    // Per frame: the input's words and its split (two channels and the
    // others), the effect's two outputs, and the output's words and floats.
    const std::size_t bytesPerFrame = sizeof(float) * (in + 2 + (in > 2 ? in - 2 : 0) + 2 + 2 * out);
    return std::clamp<std::size_t>(kRenderBufferBytes / bytesPerFrame, 1, kLargestChunkFrames);
}

// The quantisers' vector lanes take up to eight frames a step and restart
// at each call, so a chunk's conversion may be cut into calls only after a
// multiple of eight frames: the dither and the rounding are then those of
// one call.
constexpr std::size_t kConvertQuantumFrames = 8;

// Frames of a chunk carried through every step at once: a few effect
// blocks, small enough that a piece's samples stay in the core's cache
// between the steps. A whole number of blocks and of conversion quanta.
constexpr std::size_t kPieceTargetFrames = 4096;

std::size_t renderPieceFrames(std::size_t blockFrames, std::size_t chunkFrames) {
    const std::size_t unit = std::lcm(std::max<std::size_t>(blockFrames, 1), kConvertQuantumFrames);
    const std::size_t piece = (kPieceTargetFrames + unit - 1) / unit * unit;
    return std::min(piece, chunkFrames);
}

// How samples travel between libsndfile and the render.
enum class Word { shorts, ints, floats };

Word inputWordFor(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
            return Word::shorts;
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
            return Word::ints;
        default:
            return Word::floats;
    }
}

// Bring integer words to -1 up to 1: the short -32768 becomes -1.0 and 16384 becomes 0.5. Ints are
// scaled by 2^31 whether the file has 24 or 32 bits.
constexpr float kShortScale = 1.0f / 32768.0f;
constexpr float kIntScale = 1.0f / 2147483648.0f;

// The input as the effect sees it: the first two channels as floats, and
// any others interleaved beside them.
class InputChunk {
public:
    InputChunk(int channels, int format, std::size_t chunkFrames)
        : channels(channels),
          word(inputWordFor(format)),
          chunkFrames(chunkFrames),
          left(chunkFrames),
          right(chunkFrames),
          extra(channels > 2 ? chunkFrames * static_cast<std::size_t>(channels - 2) : 0) {
        const std::size_t samples = chunkFrames * static_cast<std::size_t>(channels);
        if (word == Word::shorts) shorts_.resize(samples);
        if (word == Word::ints) ints_.resize(samples);
        if (word == Word::floats) floats_.resize(samples);
    }

    // Up to chunkFrames frames; fewer at the end of the file. The channels
    // beyond the first two are gathered at once; the first two wait for
    // split.
    sf_count_t read(SoundFile& file) noexcept {
        const auto wanted = static_cast<sf_count_t>(chunkFrames);
        sf_count_t frames = 0;
        switch (word) {
            case Word::shorts:
                frames = std::max<sf_count_t>(file.readFrames(shorts_.data(), wanted), 0);
                break;
            case Word::ints:
                frames = std::max<sf_count_t>(file.readFrames(ints_.data(), wanted), 0);
                break;
            case Word::floats:
                frames = std::max<sf_count_t>(file.readFrames(floats_.data(), wanted), 0);
                break;
        }
        if (channels > 2) gatherExtra(static_cast<std::size_t>(frames));
        return frames;
    }

    // Frames [from, to) of what read brought, into left and right.
    void split(std::size_t from, std::size_t to) noexcept {
        if (to <= from) return;
        const std::size_t first = from * static_cast<std::size_t>(channels);
        switch (word) {
            case Word::shorts:
                splitShorts(shorts_.data() + first, channels, to - from, left.data() + from, right.data() + from);
                break;
            case Word::ints:
                splitInts(ints_.data() + first, channels, to - from, left.data() + from, right.data() + from);
                break;
            case Word::floats:
                splitFloats(floats_.data() + first, channels, to - from, left.data() + from, right.data() + from);
                break;
        }
    }

    // Silence from frame `from` up to `to`, for the effect's tail.
    void silence(std::size_t from, std::size_t to) noexcept {
        std::fill(left.begin() + static_cast<std::ptrdiff_t>(from), left.begin() + static_cast<std::ptrdiff_t>(to),
                  0.0f);
        std::fill(right.begin() + static_cast<std::ptrdiff_t>(from), right.begin() + static_cast<std::ptrdiff_t>(to),
                  0.0f);
        const std::size_t others = extraChannels();
        std::fill(extra.begin() + static_cast<std::ptrdiff_t>(from * others),
                  extra.begin() + static_cast<std::ptrdiff_t>(to * others), 0.0f);
    }

    std::size_t extraChannels() const noexcept { return channels > 2 ? static_cast<std::size_t>(channels - 2) : 0; }

    int channels;
    Word word;
    std::size_t chunkFrames;
    std::vector<float> left, right;
    std::vector<float> extra;  // channels 3 onwards, interleaved

private:
    void gatherExtra(std::size_t frames) noexcept {
        const std::size_t stride = static_cast<std::size_t>(channels);
        const std::size_t others = extraChannels();
        for (std::size_t i = 0; i < frames; ++i) {
            for (std::size_t c = 0; c < others; ++c) {
                const std::size_t at = i * stride + 2 + c;
                float value = 0.0f;
                if (word == Word::shorts) value = static_cast<float>(shorts_[at]) * kShortScale;
                if (word == Word::ints) value = static_cast<float>(ints_[at]) * kIntScale;
                if (word == Word::floats) value = floats_[at];
                extra[i * others + c] = value;
            }
        }
    }

    std::vector<std::int16_t> shorts_;
    std::vector<std::int32_t> ints_;
    std::vector<float> floats_;
};

// The output side: the effect's two outputs (and the passed-through
// channels) quantised, dithered and interleaved into the words the file
// takes.
class OutputChunk {
public:
    OutputChunk(int channels, const OutputFormat& format, bool dither, bool ditherExtra, Resampler* resampler,
                std::size_t chunkFrames)
        : channels_(channels),
          resampler_(resampler),
          bits_(format.integerBits),
          word_(bits_ == 0 ? Word::floats : (bits_ <= 16 ? Word::shorts : Word::ints)),
          // Float files hold samples beyond full scale; every other type
          // (lossy encoders included) clips them.
          countClips_((format.info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT &&
                      (format.info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_DOUBLE),
          processed_(bits_ > 0 ? bits_ : 16, dither),
          passed_(bits_ > 0 ? bits_ : 16, ditherExtra) {
        const std::size_t samples = chunkFrames * static_cast<std::size_t>(channels);
        if (word_ == Word::shorts) shorts_.resize(samples);
        if (word_ == Word::ints) ints_.resize(samples);
        if (word_ == Word::floats || channels > 2) floats_.resize(samples);
    }

    // Frames [from, from + count) of the chunk into the file's words, at
    // frame `at` of the next write. A chunk's frames may come in several
    // calls, each but the last of kConvertQuantumFrames frames or a multiple.
    void convert(const float* left, const float* right, const float* extra, std::size_t from, std::size_t count,
                 std::size_t at) noexcept {
        if (count == 0) return;
        const std::size_t first = at * static_cast<std::size_t>(channels_);
        if (channels_ > 2) return convertMany(left, right, extra, from, count, first);
        switch (word_) {
            case Word::shorts:
                processed_.toShorts(left + from, right + from, channels_, count, shorts_.data() + first);
                return;
            case Word::ints:
                processed_.toInts(left + from, right + from, channels_, count, ints_.data() + first);
                return;
            case Word::floats:
                if (channels_ == 1) {
                    std::copy_n(right + from, count, floats_.data() + first);
                } else {
                    float* frames = floats_.data() + first;
                    for (std::size_t i = 0; i < count; ++i) {
                        frames[2 * i] = left[from + i];
                        frames[2 * i + 1] = right[from + i];
                    }
                }
                measure(floats_.data() + first, count * static_cast<std::size_t>(channels_));
                return;
        }
    }

    // The first `count` frames that convert filled, into the file.
    [[nodiscard]] Status write(SoundFile& file, std::size_t count) {
        if (count == 0) return Status::success();
        const auto frames = static_cast<sf_count_t>(count);
        switch (word_) {
            case Word::shorts:
                return file.writeFrames(shorts_.data(), frames);
            case Word::ints:
                return file.writeFrames(ints_.data(), frames);
            case Word::floats:
                return writeFloats(file, count);
        }
        return Status::success();
    }

    std::int64_t clippedSamples() const noexcept {
        return processed_.clippedSamples() + passed_.clippedSamples() + floatClips_;
    }
    float peak() const noexcept { return std::max({processed_.peak(), passed_.peak(), floatPeak_}); }

private:
    // Float samples are the only ones resampled: the lossy encoders take them.
    [[nodiscard]] Status writeFloats(SoundFile& file, std::size_t count) {
        if (resampler_ != nullptr) return resampler_->write(file, floats_.data(), count);
        return file.writeFrames(floats_.data(), static_cast<sf_count_t>(count));
    }

    void measure(const float* samples, std::size_t count) noexcept {
        std::int64_t clips = 0;
        measureFloats(samples, count, clips, floatPeak_);
        if (countClips_) floatClips_ += clips;
    }

    // More than two channels, one sample at a time, from sample `first` of
    // the words on.
    void convertMany(const float* left, const float* right, const float* extra, std::size_t from, std::size_t count,
                     std::size_t first) noexcept {
        const std::size_t stride = static_cast<std::size_t>(channels_);
        const std::size_t others = stride - 2;
        for (std::size_t i = 0; i < count; ++i) {
            float* frame = floats_.data() + first + i * stride;
            frame[0] = left[from + i];
            frame[1] = right[from + i];
            std::copy_n(extra + (from + i) * others, others, frame + 2);
        }
        const std::size_t end = first + count * stride;
        if (word_ == Word::floats) {
            measure(floats_.data() + first, count * stride);
            return;
        }
        auto quantise = [&](std::size_t at) {
            return at % stride < 2 ? processed_.quantise(floats_[at]) : passed_.quantise(floats_[at]);
        };
        if (word_ == Word::shorts) {
            for (std::size_t at = first; at < end; ++at)
                shorts_[at] = static_cast<std::int16_t>(static_cast<std::uint32_t>(quantise(at)) << (16 - bits_));
            return;
        }
        for (std::size_t at = first; at < end; ++at)
            ints_[at] = static_cast<std::int32_t>(static_cast<std::uint32_t>(quantise(at)) << (32 - bits_));
    }

    int channels_;
    Resampler* resampler_;  // none when the output keeps the input's rate
    int bits_;
    Word word_;
    bool countClips_;
    Quantiser processed_;  // the effect's outputs
    Quantiser passed_;     // channels beyond the first two
    std::vector<std::int16_t> shorts_;
    std::vector<std::int32_t> ints_;
    std::vector<float> floats_;
    std::int64_t floatClips_ = 0;
    float floatPeak_ = 0.0f;
};

std::string shownName(const std::string& path, const char* stream) {
    return path == kStandardStream ? std::string(stream) : path;
}

}  // namespace

Status render(const RenderOptions& options, const ProgressCallback& progress, RenderResult& result) {
    result = RenderResult{};
    if (Status checked = checkOutputIsNotInput(options.inputPath, options.outputPath); !checked) return checked;

    SoundFile input;
    if (Status opened = SoundFile::openRead(options.inputPath, input); !opened) return opened;
    const SF_INFO inputInfo = input.info();
    if (Status checked = checkInput(inputInfo, input.name()); !checked) return checked;

    EffectHost effect(nullptr);
    if (!effect.open()) return Status::failure("cannot create the effect (out of memory)");
    // The file's rate and the render's block, as the plug-in gives a stream's.
    effect.resumeAt(static_cast<std::uint32_t>(inputInfo.samplerate), EffectHost::Resume::ifSuspended);
    effect.setBlockSize(static_cast<std::uint32_t>(options.blockFrames));
    int program = 0;
    if (options.preset.has_value()) {
        if (Status parsed = parseProgram(*options.preset, programNames(effect), program); !parsed) return parsed;
        effect.selectProgram(program);
    }
    for (const ParameterSetting& setting : options.parameters)
        effect.setParameter(setting.index, setting.value);

    const int latency = static_cast<int>(effect.latencyFrames());
    const int inputChannels = inputInfo.channels;
    const int outputChannels = inputChannels == 1 ? (options.monoToStereo ? 2 : 1) : inputChannels;
    // Aligned output: drop the first `latency` frames the effect produces and
    // feed as many frames of silence after the input, so the output has the
    // input's length and timing. With keepLatency the raw stream is written.
    const std::int64_t alignment = options.keepLatency ? 0 : latency;
    const sf_count_t knownFrames = input.knownFrames();

    OutputRequest request;
    request.sampleType = options.sampleType;
    request.containerType = options.containerType;
    request.stream = isStreamOutput(options.outputPath);
    request.channelLayout = input.hasChannelLayout();
    OutputFormat outputFormat;
    if (Status chosen =
            chooseOutputFormat(inputInfo, knownFrames, outputChannels, options.outputPath, request, outputFormat);
        !chosen)
        return chosen;
    if (options.quality.has_value() && !isLossy(outputFormat.info.format))
        return Status::usageFailure("--quality applies to Vorbis, Opus and MP3 outputs, not to " +
                                    describeFormat(outputFormat.info.format));
    OutputFile outputFile;
    if (Status created = outputFile.create(options.outputPath); !created) return created;
    const std::string outputName = shownName(options.outputPath, "standard output");
    SoundFile output;
    if (Status opened = SoundFile::openWrite(outputFile.releaseDescriptor(), outputFormat, outputName, output); !opened)
        return opened;
    const std::string metadataLost = output.copyMetadataFrom(input);
    const bool lossy = isLossy(outputFormat.info.format);
    if (lossy) {
        if (Status set = output.setQuality(options.quality.value_or(kDefaultQuality)); !set) return set;
    }

    const int bits = outputFormat.integerBits;
    const bool dither =
        bits > 0 && (options.dither == DitherMode::tpdf || (options.dither == DitherMode::automatic && bits <= 16));
    // Passed-through channels already on the output's grid stay exact.
    const int inputBits = integerBitsOf(inputInfo.format & SF_FORMAT_SUBMASK);
    const bool ditherExtra = dither && !(inputBits > 0 && inputBits <= bits);

    const std::size_t chunkFrames = renderChunkFrames(inputChannels, outputChannels);
    InputChunk in(inputChannels, inputInfo.format, chunkFrames);
    // A rate the container cannot hold (Opus from 44.1 kHz) was replaced by
    // one it can; the render runs at the input's and is resampled after.
    const bool resampled = outputFormat.info.samplerate != inputInfo.samplerate;
    Resampler resampler;
    if (resampled) {
        if (Status opened =
                resampler.open(inputInfo.samplerate, outputFormat.info.samplerate, outputChannels, chunkFrames);
            !opened)
            return opened;
    }
    OutputChunk out(outputChannels, outputFormat, dither, ditherExtra, resampled ? &resampler : nullptr, chunkFrames);
    std::vector<float> outLeft(chunkFrames), outRight(chunkFrames);
    // The channels beyond the first two, interleaved in the input chunk,
    // delayed by the latency so they stay aligned with the processed pair.
    const std::size_t extraBytes = in.extraChannels() * sizeof(float);
    ChannelDelay extraDelay;
    if (!extraDelay.configure(extraBytes, static_cast<std::size_t>(latency), 0))
        return Status::failure("cannot delay the channels beyond the first two (out of memory)");
    const std::size_t block = static_cast<std::size_t>(options.blockFrames);
    const std::size_t pieceFrames = renderPieceFrames(block, chunkFrames);

    std::int64_t framesToSkip = alignment;
    std::int64_t flushFrames = alignment;
    std::int64_t framesRead = 0;
    std::int64_t framesProcessed = 0;
    bool inputDone = false;
    std::size_t framesInChunk = 0;  // read from the file; the rest of a chunk is the tail's silence
    const std::int64_t totalFrames = knownFrames > 0 ? knownFrames + alignment : 0;

    for (;;) {
        std::size_t frames = 0;
        if (!inputDone) {
            frames = static_cast<std::size_t>(in.read(input));
            framesInChunk = frames;
            framesRead += static_cast<std::int64_t>(frames);
            if (frames < chunkFrames) {
                inputDone = true;
                if (Status read = input.readStatus(); !read) return read;
                if (Status ended = input.endStatus(framesRead); !ended) return ended;
            }
        }
        if (inputDone) {
            const std::size_t tail = static_cast<std::size_t>(
                std::min<std::int64_t>(flushFrames, static_cast<std::int64_t>(chunkFrames - frames)));
            in.silence(frames, frames + tail);
            flushFrames -= static_cast<std::int64_t>(tail);
            frames += tail;
            if (frames == 0) break;
        }

        // The passed-through channels are not the effect's: they are delayed
        // whole, before the pieces below take them.
        extraDelay.apply(reinterpret_cast<std::uint8_t*>(in.extra.data()), frames, extraBytes);
        const auto skipped =
            static_cast<std::size_t>(std::min<std::int64_t>(framesToSkip, static_cast<std::int64_t>(frames)));
        framesToSkip -= static_cast<std::int64_t>(skipped);

        // Split, processed and converted a piece at a time, so that each piece's
        // samples are still in cache for the next step. The effect's blocks
        // keep their places in the chunk; the conversion takes whole quanta
        // until the chunk's end.
        std::size_t converted = skipped;  // the chunk's next frame to convert
        for (std::size_t piece = 0; piece < frames; piece += pieceFrames) {
            const std::size_t pieceEnd = std::min(piece + pieceFrames, frames);
            in.split(piece, std::min(pieceEnd, framesInChunk));
            for (std::size_t start = piece; start < pieceEnd; start += block) {
                const std::size_t count = std::min(block, pieceEnd - start);
                float* inputs[2] = {in.left.data() + start, in.right.data() + start};
                float* outputs[2] = {outLeft.data() + start, outRight.data() + start};
                effect.process(inputs, outputs, static_cast<std::uint32_t>(count));
            }
            if (pieceEnd <= converted) continue;
            const std::size_t ready = pieceEnd - converted;
            const std::size_t count =
                pieceEnd == frames ? ready : ready / kConvertQuantumFrames * kConvertQuantumFrames;
            out.convert(outLeft.data(), outRight.data(), in.extra.data(), converted, count, converted - skipped);
            converted += count;
        }
        if (Status written = out.write(output, frames - skipped); !written) return written;
        framesProcessed += static_cast<std::int64_t>(frames);
        if (progress) progress(framesProcessed, totalFrames, inputInfo.samplerate);
        if (inputDone && flushFrames == 0) break;
    }

    if (resampled) {
        if (Status drained = resampler.finish(output); !drained) return drained;
    }
    if (Status finished = output.finish(); !finished) return finished;
    if (Status committed = outputFile.commit(); !committed) return committed;

    if (input.decoderSkippedData()) result.inputNote = "the MP3 decoder met damaged data in the input and skipped it";
    result.clippedSamples = out.clippedSamples();
    result.peak = out.peak();
    if (options.verbose) {
        const std::int64_t framesWritten = resampled ? resampler.framesWritten() : framesProcessed - alignment;
        auto line = [&result](const std::string& text) {
            result.summary.push_back(text);
        };
        line("input    " + input.name() + ": " + describeFile(inputInfo, framesRead));
        line("output   " + outputName + ": " + describeFile(output.info(), framesWritten));
        if (!outputFormat.note.empty()) line("format   " + outputFormat.note);
        if (lossy) {
            char quality[64];
            std::snprintf(quality, sizeof quality, "quality  %g of 10%s", options.quality.value_or(kDefaultQuality),
                          options.quality.has_value() ? "" : " (the default)");
            line(quality);
        }
        if (!metadataLost.empty())
            line("metadata " + metadataLost + " not kept: " + describeFormat(output.info().format) +
                 " cannot hold them");
        line("preset   " + effect.programName(program) + (options.parameters.empty() ? "" : " with changes") + ": " +
             parameterSummary(effect));
        char text[160];
        std::snprintf(
            text, sizeof text, "latency  %d frames (%.2f ms), %s", latency, 1000.0 * latency / inputInfo.samplerate,
            options.keepLatency ? "kept at the start of the output" : "trimmed from the start, the tail flushed");
        line(text);
        if (bits > 0)
            line(std::string("dither   ") + (dither ? "TPDF, +-1 step of " + std::to_string(bits) + " bits" : "none"));
        line("peak     " + decibelText(result.peak) + " dBFS, " + std::to_string(result.clippedSamples) +
             " samples clipped");
    }
    return Status::success();
}

Status listPresets(std::FILE* out) {
    EffectHost effect(nullptr);
    if (!effect.open()) return Status::failure("cannot create the effect (out of memory)");
    for (int program = 0; program < effect.programCount(); ++program) {
        effect.selectProgram(program);
        char start[64];
        std::snprintf(start, sizeof start, "%2d  %-18s", program, effect.programName(program).c_str());
        std::string line = start;
        for (int index = 0; index < kEnhancerParameterCount; ++index) {
            char column[96];
            std::snprintf(column, sizeof column, "  %s=%-4g (%s)", effect.parameterName(index).c_str(),
                          static_cast<double>(effect.parameter(index)), effect.parameterText(index).c_str());
            line += column;
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
    return Status::success();
}

}  // namespace qlumen::cli
