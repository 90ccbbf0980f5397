/*
 * Holds the port table and converts control values between the ports' units and the effect's 0..1
 * range. A parameter's default is read from the first built-in program and passed through
 * normalisedToPort; portToNormalised goes the other way and clamps first. The table writes its
 * limits out separately from the span constants, so a changed range has to be edited in both
 * places.
 */
#include "lv2/PortTable.h"

#include <algorithm>
#include <cmath>

#include "effect/EnhancerEffect.h"
#include "effect/Programs.h"

namespace qlumen::lv2 {
namespace {

// The editor's readings: width and EQ -100..100 around the centre 0.5,
// boost 40 x value - 20 dB.
constexpr double kCentredSpan = 200.0;
constexpr double kBoostSpanDb = 40.0;
constexpr double kBoostLowestDb = -20.0;

}  // namespace

// Names of the parameter ports are the effect's own parameter names, which
// the bundle's generator asks the effect for; null here.
const std::array<PortSpec, kPortCount> kPorts{{
    {.index = kPortInLeft, .symbol = "in_l", .name = "Left in", .kind = PortKind::audioInput},
    {.index = kPortInRight, .symbol = "in_r", .name = "Right in", .kind = PortKind::audioInput},
    {.index = kPortOutLeft, .symbol = "out_l", .name = "Left out", .kind = PortKind::audioOutput},
    {.index = kPortOutRight, .symbol = "out_r", .name = "Right out", .kind = PortKind::audioOutput},
    {.index = kPortWidth,
     .symbol = "width",
     .name = nullptr,
     .kind = PortKind::controlInput,
     .parameter = kParamWidth,
     .minimum = -100.0f,
     .maximum = 100.0f},
    {.index = kPortEq,
     .symbol = "eq",
     .name = nullptr,
     .kind = PortKind::controlInput,
     .parameter = kParamEq,
     .minimum = -100.0f,
     .maximum = 100.0f},
    {.index = kPortBoost,
     .symbol = "boost",
     .name = nullptr,
     .kind = PortKind::controlInput,
     .parameter = kParamBoost,
     .minimum = -20.0f,
     .maximum = 20.0f,
     .decibels = true},
    {.index = kPortMode,
     .symbol = "mode",
     .name = nullptr,
     .kind = PortKind::controlInput,
     .role = PortRole::enumeration,
     .parameter = kParamMusicVoice,
     .minimum = kModeVoice,
     .maximum = kModeMusic,
     .integer = true,
     .scalePoints = kModeScalePoints},
    {.index = kPortEnabled,
     .symbol = "enabled",
     .name = "Enabled",
     .kind = PortKind::controlInput,
     .role = PortRole::enabled,
     .minimum = 0.0f,
     .maximum = 1.0f,
     .fixedDefault = 1.0f,
     .integer = true},
    {.index = kPortLatency,
     .symbol = "latency",
     .name = "Latency",
     .kind = PortKind::controlOutput,
     .role = PortRole::latency,
     .minimum = 0.0f,
     // The look-ahead is a few milliseconds; its frames fit 16 bits at
     // any rate the effect takes.
     .maximum = 65535.0f,
     .integer = true},
}};

// An index without a case yields 0 and no error, so a new parameter needs a case here and in both
// converters.
float programParameterValue(const BuiltInProgram& program, int parameter) noexcept {
    switch (parameter) {
        case kParamWidth:
            return program.width;
        case kParamEq:
            return program.eqAmount;
        case kParamBoost:
            return program.boost;
        case kParamMusicVoice:
            return program.musicVoice;
        default:
            return 0.0f;
    }
}

float defaultPortValue(const PortSpec& port) noexcept {
    // This test comes first because -1 matches no program value. The enabled port gives 1 here;
    // the latency and audio ports set no default of their own and give 0.
    if (port.parameter < 0) return port.fixedDefault;
    return normalisedToPort(port.parameter, programParameterValue(kBuiltInPrograms[0], port.parameter));
}

float normalisedToPort(int parameter, float normalised) noexcept {
    const double value = normalised;
    switch (parameter) {
        case kParamWidth:
        case kParamEq:
            // A normalised 0.75 reads as 0.25 x 200 = 50. Nothing is clamped in this direction, so
            // an input outside 0..1 leaves the port's range.
            return static_cast<float>((value - 0.5) * kCentredSpan);
        case kParamBoost:
            // 0.5 reads as 20 - 20 = 0 dB, and 0.75 as 10 dB.
            return static_cast<float>(value * kBoostSpanDb + kBoostLowestDb);
        case kParamMusicVoice:
            // The same threshold as in portToNormalised, so a mode survives the trip in both
            // directions.
            return normalised >= 0.5f ? kModeMusic : kModeVoice;
        default:
            return 0.0f;
    }
}

float portToNormalised(int parameter, float portValue) noexcept {
    // NaN leaves before the switch: the Music/Voice comparison would turn it into Voice, and
    // std::clamp needs values it can order. Callers have to be ready to get NaN back.
    if (std::isnan(portValue)) return portValue;
    switch (parameter) {
        case kParamWidth:
        case kParamEq: {
            // Clamping before scaling keeps the result within 0..1: 150 counts as 100 and gives 1,
            // while -50 gives -0.25 + 0.5 = 0.25.
            const double shown = std::clamp(static_cast<double>(portValue), -100.0, 100.0);
            return static_cast<float>(shown / kCentredSpan + 0.5);
        }
        case kParamBoost: {
            const double decibels =
                std::clamp(static_cast<double>(portValue), kBoostLowestDb, kBoostLowestDb + kBoostSpanDb);
            // Measured from the lowest level, 5 dB is 25 dB up, and 25 / 40 gives 0.625.
            return static_cast<float>((decibels - kBoostLowestDb) / kBoostSpanDb);
        }
        // Nearest scale point: Music from 0.5 up.
        case kParamMusicVoice:
            return portValue >= 0.5f ? 1.0f : 0.0f;
        default:
            return 0.0f;
    }
}

}  // namespace qlumen::lv2
