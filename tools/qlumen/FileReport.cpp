/*
 * Measures a sound file's levels in one pass over its samples and words them for a terminal.
 * measureFile gives each block to the sample statistics and then to the loudness meter, and
 * gathers both results in a FileLevels. reportFiles does this for each path and hands the result
 * to printLevels, with statedFrames telling a short but measured file from one that has nothing to
 * show. loudnessChange words two results that were measured before.
 */
#include "tools/qlumen/FileReport.h"

#include <algorithm>
#include <cmath>

#include "tools/qlumen/AudioStats.h"
#include "tools/qlumen/Loudness.h"
#include "tools/qlumen/SoundFile.h"

namespace qlumen::cli {
namespace {

constexpr sf_count_t kReadFrames = 8192;
// Many channels read fewer frames at a time: the buffer stays small.
constexpr std::size_t kReadBufferBytes = std::size_t{1} << 20;

// The default statedFrames of -1 is below any frame count, so only a file found to be short takes
// the first branch.
void printLevels(const std::string& path, const FileLevels& levels, std::FILE* out) {
    if (levels.statedFrames > levels.frames) {
        const double rate = levels.info.samplerate > 0 ? levels.info.samplerate : 1.0;
        std::fprintf(out, "%s: %s stated, %.3f s present: the file is short\n", path.c_str(),
                     describeFile(levels.info, levels.statedFrames).c_str(), static_cast<double>(levels.frames) / rate);
    } else {
        std::fprintf(out, "%s: %s\n", path.c_str(), describeFile(levels.info, levels.frames).c_str());
    }
    std::fprintf(out, "  peak %s dBFS, RMS %s dBFS, true peak %s dBTP, loudness %s\n",
                 decibelText(levels.overallPeak).c_str(), decibelText(levels.overallRms).c_str(),
                 decibelText(levels.overallTruePeak).c_str(), lufsText(levels.loudnessLufs).c_str());
    std::int64_t nonFinite = 0;
    for (std::int64_t count : levels.nonFinite)
        nonFinite += count;
    if (nonFinite > 0) {
        std::string where;
        // With one channel the total already says it, so the loop runs only for two or more.
        // Stereo counts of 0 and 3 give ", 3 in channel 2".
        for (std::size_t channel = 0; levels.nonFinite.size() > 1 && channel < levels.nonFinite.size(); ++channel)
            if (levels.nonFinite[channel] > 0)
                where +=
                    ", " + std::to_string(levels.nonFinite[channel]) + " in channel " + std::to_string(channel + 1);
        std::fprintf(
            out,
            "  %lld sample%s not finite (NaN or infinity)%s: left out of peak and RMS, silence to true peak and "
            "loudness\n",
            static_cast<long long>(nonFinite), nonFinite == 1 ? "" : "s", where.c_str());
    }
    if (levels.peak.size() < 2) return;
    for (std::size_t channel = 0; channel < levels.peak.size(); ++channel)
        std::fprintf(out, "  channel %zu: peak %s dBFS, RMS %s dBFS, true peak %s dBTP\n", channel + 1,
                     decibelText(levels.peak[channel]).c_str(), decibelText(levels.rms[channel]).c_str(),
                     decibelText(levels.truePeak[channel]).c_str());
}

}  // namespace

// If opening fails, levels keeps what the caller passed in. After that it is reset, so a later
// failure can leave it partly filled.
Status measureFile(const std::string& path, FileLevels& levels) {
    SoundFile file;
    if (Status opened = SoundFile::openRead(path, file); !opened) return opened;
    levels = FileLevels{};
    levels.info = file.info();
    const int channels = levels.info.channels;
    // The buffer size below divides by the channel count.
    if (channels < 1) return Status::failure("'" + path + "' has no audio channels");
    AudioStats stats(channels);
    LoudnessMeter loudness;
    if (Status started = loudness.start(channels, levels.info.samplerate); !started)
        return Status::failure("'" + path + "': " + started.reason());
    // Two channels would fit 131072 frames in the buffer limit and are held to 8192; 64 channels
    // get 4096. The lower bound keeps at least one frame however many channels there are.
    const sf_count_t readFrames = std::clamp<sf_count_t>(
        static_cast<sf_count_t>(kReadBufferBytes / (sizeof(float) * static_cast<std::size_t>(channels))), 1,
        kReadFrames);
    std::vector<float> frames(static_cast<std::size_t>(readFrames) * static_cast<std::size_t>(channels));
    for (sf_count_t count; (count = file.readFrames(frames.data(), readFrames)) > 0;) {
        // The statistics must see the samples as read, because the counts of non-finite ones come
        // from them. Only then are those samples zeroed in place for the loudness meter.
        stats.add(frames.data(), count);
        for (std::size_t i = 0; i < static_cast<std::size_t>(count) * static_cast<std::size_t>(channels); ++i)
            if (!std::isfinite(frames[i])) frames[i] = 0.0f;
        if (Status added = loudness.add(frames.data(), count); !added)
            return Status::failure("'" + path + "': " + added.reason());
        levels.frames += count;
    }
    // A read error ends the loop just as the end of the file does, so it is asked for here, before
    // the peaks and loudness are filled in.
    if (Status read = file.readStatus(); !read) return read;
    // The result is kept and returned last, so that a file that ended early still gets its levels.
    Status ended = file.endStatus(levels.frames);
    if (!ended && file.knownFrames() > levels.frames) levels.statedFrames = file.knownFrames();
    for (int channel = 0; channel < channels; ++channel) {
        levels.peak.push_back(stats.channelPeak(channel));
        levels.rms.push_back(stats.channelRms(channel));
        levels.truePeak.push_back(loudness.truePeak(channel));
        levels.nonFinite.push_back(stats.nonFiniteSamples(channel));
    }
    levels.overallPeak = stats.peak();
    levels.overallRms = stats.rms();
    levels.overallTruePeak = loudness.truePeak();
    levels.loudnessLufs = loudness.integratedLufs();
    return ended;
}

int reportFiles(const std::vector<std::string>& paths, std::FILE* out, std::FILE* err) {
    int failures = 0;
    for (const std::string& path : paths) {
        // A fresh record for each path keeps statedFrames at -1 when a file does not open, so an
        // earlier file's levels are not printed for it.
        FileLevels levels;
        if (Status measured = measureFile(path, levels); !measured) {
            // A short file is measured as far as it goes.
            if (levels.statedFrames >= 0) printLevels(path, levels, out);
            // Keep the order of the lines on a terminal where out and err meet.
            std::fflush(out);
            std::fprintf(err, "qlumen: %s\n", measured.reason().c_str());
            ++failures;
            continue;
        }
        printLevels(path, levels, out);
    }
    return failures;
}

// lufsText brings its own unit, while the two true peaks share the one dBTP at the end.
std::string loudnessChange(const FileLevels& before, const FileLevels& after) {
    std::string text = lufsText(before.loudnessLufs) + " -> " + lufsText(after.loudnessLufs);
    text +=
        ", true peak " + decibelText(before.overallTruePeak) + " -> " + decibelText(after.overallTruePeak) + " dBTP";
    return text;
}

}  // namespace qlumen::cli
