// The bundle's description in Turtle, made from the port table and the
// effect's program table: manifest.ttl, the plug-in's TTL and the presets.
#pragma once

#include <array>
#include <string>

#include "effect/EnhancerEffect.h"

namespace qlumen::lv2 {

struct BundleFacts {
    // The effect's own parameter names, by index.
    std::array<std::string, kNumParams> parameterNames;
    std::string vendor;
    int minorVersion = 0;
    int microVersion = 0;
};

[[nodiscard]] std::string manifestTtl();
[[nodiscard]] std::string pluginTtl(const BundleFacts& facts);
[[nodiscard]] std::string presetsTtl();

// The preset's URI: the plug-in's with a fragment made of the program's
// name ("TV News" -> #preset-tv-news).
[[nodiscard]] std::string presetUri(const char* programName);
// A number as Turtle reads it back to the same float: decimal notation
// with enough digits and always a point ("40.0", "-3.99999905").
[[nodiscard]] std::string turtleNumber(float value);

}  // namespace qlumen::lv2
