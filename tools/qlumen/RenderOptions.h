// What a render is asked to do, and the checks that turn command-line text
// into it. Each parser answers a one-line reason when the text is unusable.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/qlumen/SoundFile.h"
#include "tools/qlumen/Status.h"

namespace qlumen::cli {

constexpr int kDefaultBlockFrames = 4096;
// Caps the tool's own buffers; the effect handles any block size.
constexpr int kMaxBlockFrames = 1 << 20;

struct ParameterSetting {
    int index;
    float value;  // normalised, 0..1
};

// Dither before integer quantisation: automatic is TPDF for integer
// outputs of 16 bits and fewer, none otherwise.
enum class DitherMode { automatic, none, tpdf };

struct RenderOptions {
    std::string inputPath;
    std::string outputPath;
    std::optional<std::string> preset;         // a program name or index; none keeps the effect's first
    std::vector<ParameterSetting> parameters;  // applied in order, after the preset
    int blockFrames = kDefaultBlockFrames;
    bool keepLatency = false;
    bool monoToStereo = false;
    SampleType sampleType = SampleType::keep;
    bool verbose = false;
    bool quiet = false;  // no progress display, no notes; errors still print

    // Output container, dither and lossy encoding.
    std::string containerType;  // --type: overrides the output name's extension
    DitherMode dither = DitherMode::automatic;
    std::optional<double> quality;  // --quality 0..10 for Vorbis, Opus and MP3
};

// "INDEX=VALUE", INDEX 0..3, VALUE a number from 0 to 1.
[[nodiscard]] Status parseParameterSetting(const std::string& text, ParameterSetting& setting);

// The parameters in the units the effect's editor shows them. Width and EQ
// read -100..100 with 0 at the centre (normalised 0.5): the editor displays
// (value - 0.5) x 200. The boost reads -20..20 dB (normalised (dB + 20) / 40).
// The mode is "music" (normalised 1) or "voice" (0), in any case.
[[nodiscard]] Status parseWidth(const std::string& text, ParameterSetting& setting);
[[nodiscard]] Status parseEq(const std::string& text, ParameterSetting& setting);
[[nodiscard]] Status parseBoostDecibels(const std::string& text, ParameterSetting& setting);
[[nodiscard]] Status parseMode(const std::string& text, ParameterSetting& setting);
// A positive frame count no larger than kMaxBlockFrames.
[[nodiscard]] Status parseBlockFrames(const std::string& text, int& frames);
// Files rendered at once: 1 to kMaxParallelFiles, or 0 for one per core.
constexpr int kMaxParallelFiles = 256;
[[nodiscard]] Status parseParallelFiles(const std::string& text, int& files);
// "pcm16", "pcm24" or "float".
[[nodiscard]] Status parseSampleType(const std::string& text, SampleType& type);
// "none" or "tpdf".
[[nodiscard]] Status parseDither(const std::string& text, DitherMode& mode);
// A number from 0 (smallest) to 10 (best).
[[nodiscard]] Status parseQuality(const std::string& text, double& quality);
// The response command's settings: a sample rate from kMinResponseRateHz
// to kMaxResponseRateHz, points per octave from 1 to kMaxPointsPerOctave,
// and the test sine's peak level from kMinResponseLevelDbfs to 0 dBFS.
constexpr double kMinResponseRateHz = 8000.0;
constexpr double kMaxResponseRateHz = 384000.0;
constexpr int kMaxPointsPerOctave = 48;
constexpr double kMinResponseLevelDbfs = -90.0;
[[nodiscard]] Status parseResponseRate(const std::string& text, double& rateHz);
[[nodiscard]] Status parsePointsPerOctave(const std::string& text, int& points);
[[nodiscard]] Status parseResponseLevel(const std::string& text, double& levelDbfs);
// A program index 0..names.size()-1, or one of the names, ignoring case.
[[nodiscard]] Status parseProgram(const std::string& text, const std::vector<std::string>& names, int& program);

}  // namespace qlumen::cli
