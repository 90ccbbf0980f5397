#include "tools/qlumen/RenderOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tools/qlumen/EffectHost.h"

namespace qlumen::cli {
namespace {

// The whole text must be the number: "0.5x" and "" are not numbers.
bool parseWholeLong(const std::string& text, long long& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end == text.c_str() + text.size();
}

bool parseWholeDouble(const std::string& text, double& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size();
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

Status parseParameterSetting(const std::string& text, ParameterSetting& setting) {
  const auto equals = text.find('=');
  if (equals == std::string::npos)
    return Status::usageFailure("--param '" + text + "': expected INDEX=VALUE, e.g. 1=0.75");
  const std::string indexText = text.substr(0, equals);
  const std::string valueText = text.substr(equals + 1);
  long long index = 0;
  if (!parseWholeLong(indexText, index) || index < 0 || index >= kParameterCount)
    return Status::usageFailure("--param '" + text + "': parameter index must be 0 to " +
                           std::to_string(kParameterCount - 1));
  double value = 0.0;
  if (!parseWholeDouble(valueText, value) || !std::isfinite(value))
    return Status::usageFailure("--param '" + text + "': '" + valueText + "' is not a number");
  if (value < 0.0 || value > 1.0)
    return Status::usageFailure("--param '" + text + "': value must be from 0 to 1 (normalised)");
  setting.index = static_cast<int>(index);
  setting.value = static_cast<float>(value);
  return Status::success();
}

Status parseBlockFrames(const std::string& text, int& frames) {
  long long value = 0;
  if (!parseWholeLong(text, value)) return Status::usageFailure("--block '" + text + "' is not a whole number");
  if (value <= 0 || value > kMaxBlockFrames)
    return Status::usageFailure("--block must be from 1 to " + std::to_string(kMaxBlockFrames) + " frames");
  frames = static_cast<int>(value);
  return Status::success();
}

Status parseSampleType(const std::string& text, SampleType& type) {
  if (text == "pcm16") {
    type = SampleType::pcm16;
  } else if (text == "pcm24") {
    type = SampleType::pcm24;
  } else if (text == "float") {
    type = SampleType::float32;
  } else {
    return Status::usageFailure("--format '" + text + "': choose pcm16, pcm24 or float");
  }
  return Status::success();
}

Status parseDither(const std::string& text, DitherMode& mode) {
  if (text == "none") {
    mode = DitherMode::none;
  } else if (text == "tpdf") {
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

Status parseProgram(const std::string& text, const std::vector<std::string>& names, int& program) {
  long long index = 0;
  if (parseWholeLong(text, index)) {
    if (index < 0 || index >= static_cast<long long>(names.size()))
      return Status::usageFailure("--preset " + text + ": index must be 0 to " + std::to_string(names.size() - 1));
    program = static_cast<int>(index);
    return Status::success();
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (equalIgnoringCase(text, names[i])) {
      program = static_cast<int>(i);
      return Status::success();
    }
  }
  return Status::usageFailure("--preset '" + text + "': no such preset (see 'qlumen presets')");
}

}  // namespace qlumen::cli
