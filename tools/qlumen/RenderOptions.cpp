/*
 * Turns the text of command-line options into checked numbers, enum values and normalised effect
 * settings, or into a usage failure that names the option. Two strict number readers feed the
 * numeric parsers, while word options are compared without regard to case. The effect's parameters
 * go by index 0 to 3, and the width, EQ, boost and mode parsers map what the user types onto 0..1.
 * The parsers share no state and can run in any order. Use an output after success alone: some
 * parsers write to it before their last check.
 */
#include "tools/qlumen/RenderOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "hosting/EffectHost.h"

namespace qlumen::cli {
namespace {

// The whole text must be the number: "0.5x" and "" are not numbers.
bool parseWholeLong(const std::string& text, long long& value) {
    // strtoll skips leading white space by itself, so " 5" would pass the end check below; it is
    // turned away here. A sign is accepted: "-3" and "+3" both parse, and the callers check the
    // range.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    // errno catches a number too large for long long; the end pointer catches trailing text, such
    // as the "k" in "12k".
    return errno == 0 && end == text.c_str() + text.size();
}

// Decimal only: strtod also reads hexadecimal ("0x10" as 16), "inf" and "nan".
bool parseWholeDouble(const std::string& text, double& value) {
    // The character filter also stops leading spaces, which strtod would skip. It lets through
    // shapes that are not numbers, such as "1e" or "--1"; the end check below rejects those.
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size();
}

// Goes byte by byte. The casts to unsigned char matter because tolower and isspace are undefined
// for negative char values other than EOF.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// Splits at the first '=': "1=0.75" gives index 1 and value 0.75, while "1=0=5" fails because
// "0=5" is not a number. The setting is written after the last check, so a failure leaves it as it
// was.
Status parseParameterSetting(const std::string& text, ParameterSetting& setting) {
    const auto equals = text.find('=');
    if (equals == std::string::npos)
        return Status::usageFailure("--param '" + text + "': expected INDEX=VALUE, e.g. 1=0.75");
    const std::string indexText = text.substr(0, equals);
    const std::string valueText = text.substr(equals + 1);
    long long index = 0;
    if (!parseWholeLong(indexText, index) || index < 0 || index >= kEnhancerParameterCount)
        return Status::usageFailure("--param '" + text + "': parameter index must be 0 to " +
                                    std::to_string(kEnhancerParameterCount - 1));
    double value = 0.0;
    if (!parseWholeDouble(valueText, value) || !std::isfinite(value))
        return Status::usageFailure("--param '" + text + "': '" + valueText + "' is not a number");
    if (value < 0.0 || value > 1.0)
        return Status::usageFailure("--param '" + text + "': value must be from 0 to 1 (normalised)");
    setting.index = static_cast<int>(index);
    setting.value = static_cast<float>(value);
    return Status::success();
}

namespace {

// A finite number from low to high, or a one-line reason naming the option.
[[nodiscard]] Status parseRanged(const char* option, const std::string& text, double low, double high, const char* unit,
                                 double& value) {
    if (!parseWholeDouble(text, value) || !std::isfinite(value))
        return Status::usageFailure(std::string(option) + " '" + text + "' is not a number");
    // Both ends belong to the range. The output already holds the rejected number here, so
    // parseCentred and parseBoostDecibels read into a local and leave their setting alone on
    // failure.
    if (value < low || value > high) {
        char range[96];
        std::snprintf(range, sizeof range, " must be from %g to %g%s", low, high, unit);
        return Status::usageFailure(std::string(option) + " " + text + range);
    }
    return Status::success();
}

// -100..100 with 0 at the centre, as the editor's width and EQ displays read.
[[nodiscard]] Status parseCentred(const char* option, int index, const std::string& text, ParameterSetting& setting) {
    double shown = 0.0;
    if (Status parsed = parseRanged(option, text, -100.0, 100.0, "", shown); !parsed) return parsed;
    setting.index = index;
    // -100 becomes 0, 0 becomes 0.5 and 50 becomes 0.75.
    setting.value = static_cast<float>(shown / 200.0 + 0.5);
    return Status::success();
}

}  // namespace

Status parseWidth(const std::string& text, ParameterSetting& setting) {
    return parseCentred("--width", 0, text, setting);
}

Status parseEq(const std::string& text, ParameterSetting& setting) {
    return parseCentred("--eq", 1, text, setting);
}

Status parseBoostDecibels(const std::string& text, ParameterSetting& setting) {
    double decibels = 0.0;
    if (Status parsed = parseRanged("--boost-db", text, -20.0, 20.0, " dB", decibels); !parsed) return parsed;
    setting.index = 2;
    // -20 dB becomes 0, 0 dB becomes 0.5 and 5 dB becomes 25 / 40 = 0.625.
    setting.value = static_cast<float>((decibels + 20.0) / 40.0);
    return Status::success();
}

// The index is set before the word is compared, so an unknown word leaves a setting with index 3
// and its old value.
Status parseMode(const std::string& text, ParameterSetting& setting) {
    setting.index = 3;
    if (equalIgnoringCase(text, "music")) {
        setting.value = 1.0f;
    } else if (equalIgnoringCase(text, "voice")) {
        setting.value = 0.0f;
    } else {
        return Status::usageFailure("--mode '" + text + "': choose music or voice");
    }
    return Status::success();
}

Status parseBlockFrames(const std::string& text, int& frames) {
    long long value = 0;
    if (!parseWholeLong(text, value)) return Status::usageFailure("--block '" + text + "' is not a whole number");
    // The range is checked on the long long, so the cast to int below cannot lose anything.
    if (value <= 0 || value > kMaxBlockFrames)
        return Status::usageFailure("--block must be from 1 to " + std::to_string(kMaxBlockFrames) + " frames");
    frames = static_cast<int>(value);
    return Status::success();
}

Status parseParallelFiles(const std::string& text, int& files) {
    long long value = 0;
    if (!parseWholeLong(text, value) || value < 0 || value > kMaxParallelFiles)
        return Status::usageFailure("-j '" + text + "': give 1 to " + std::to_string(kMaxParallelFiles) +
                                    " files at once, or 0 for one per core");
    // hardware_concurrency may return 0 when the core count is not known; max then still gives one
    // file at a time.
    files = value > 0 ? static_cast<int>(value) : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return Status::success();
}

Status parseSampleType(const std::string& text, SampleType& type) {
    if (equalIgnoringCase(text, "pcm16")) {
        type = SampleType::pcm16;
    } else if (equalIgnoringCase(text, "pcm24")) {
        type = SampleType::pcm24;
    } else if (equalIgnoringCase(text, "float")) {
        type = SampleType::float32;
    } else {
        return Status::usageFailure("--format '" + text + "': choose pcm16, pcm24 or float");
    }
    return Status::success();
}

// DitherMode::automatic has no word here: it is the default in RenderOptions and stays in force
// when nothing else is chosen.
Status parseDither(const std::string& text, DitherMode& mode) {
    if (equalIgnoringCase(text, "none")) {
        mode = DitherMode::none;
    } else if (equalIgnoringCase(text, "tpdf")) {
        mode = DitherMode::tpdf;
    } else {
        return Status::usageFailure("--dither '" + text + "': choose none or tpdf");
    }
    return Status::success();
}

Status parseQuality(const std::string& text, double& quality) {
    if (!parseWholeDouble(text, quality) || !std::isfinite(quality) || quality < 0.0 || quality > 10.0)
        return Status::usageFailure("--quality '" + text + "': choose a number from 0 (smallest) to 10 (best)");
    return Status::success();
}

Status parseResponseRate(const std::string& text, double& rateHz) {
    // Text "4000" gives the reason "--rate 4000 must be from 8000 to 384000 Hz".
    return parseRanged("--rate", text, kMinResponseRateHz, kMaxResponseRateHz, " Hz", rateHz);
}

Status parsePointsPerOctave(const std::string& text, int& points) {
    long long value = 0;
    if (!parseWholeLong(text, value) || value < 1 || value > kMaxPointsPerOctave)
        return Status::usageFailure("--points-per-octave '" + text + "': give a whole number from 1 to " +
                                    std::to_string(kMaxPointsPerOctave));
    points = static_cast<int>(value);
    return Status::success();
}

Status parseResponseLevel(const std::string& text, double& levelDbfs) {
    return parseRanged("--level", text, kMinResponseLevelDbfs, 0.0, " dBFS", levelDbfs);
}

Status parseProgram(const std::string& text, const std::vector<std::string>& names, int& program) {
    long long index = 0;
    // A whole number is taken as an index before any name is tried, so a program whose name is
    // itself a number can be chosen by its index alone, and a number out of range fails at once.
    if (parseWholeLong(text, index)) {
        if (index < 0 || index >= static_cast<long long>(names.size()))
            return Status::usageFailure("--preset " + text + ": index must be 0 to " +
                                        std::to_string(names.size() - 1));
        program = static_cast<int>(index);
        return Status::success();
    }
    // If two names match, the first one wins.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (equalIgnoringCase(text, names[i])) {
            program = static_cast<int>(i);
            return Status::success();
        }
    }
    return Status::usageFailure("--preset '" + text + "': no such preset (see 'qlumen presets')");
}

}  // namespace qlumen::cli
