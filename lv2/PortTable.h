// The LV2 plug-in's ports: one table from which both the plug-in and its
// description (the TTL, written at build time) are made, so the binary and
// what hosts read about it cannot drift. Control ports carry the values in
// the units the effect's editor shows; the effect itself takes 0..1.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "effect/Programs.h"

namespace qlumen::lv2 {

inline constexpr char kProjectUri[] = "http://q-lumen.org/";
inline constexpr char kPluginUri[] = "http://q-lumen.org/lv2/enhancer";
inline constexpr char kBinaryName[] = "qlumen.so";
inline constexpr char kPluginTtlName[] = "qlumen.ttl";
inline constexpr char kPresetsTtlName[] = "presets.ttl";

enum PortIndex : std::uint32_t {
    kPortInLeft = 0,
    kPortInRight,
    kPortOutLeft,
    kPortOutRight,
    kPortWidth,
    kPortEq,
    kPortBoost,
    kPortMode,
    kPortEnabled,
    kPortLatency,
    kPortCount,
};

enum class PortKind { audioInput, audioOutput, controlInput, controlOutput };

// What a control port is to the host beyond its range.
enum class PortRole {
    plain,        // a continuous value
    enumeration,  // one of its scale points
    enabled,      // the host's bypass switch (lv2:enabled): 1 processes, 0 passes the input through
    latency,      // the plug-in's latency in frames, written by every run
};

struct ScalePoint {
    const char* label;
    float value;
};

inline constexpr float kModeVoice = 0.0f;
inline constexpr float kModeMusic = 1.0f;
inline constexpr std::array<ScalePoint, 2> kModeScalePoints{{{"Voice", kModeVoice}, {"Music", kModeMusic}}};

struct PortSpec {
    std::uint32_t index;
    const char* symbol;
    const char* name;
    PortKind kind;
    PortRole role = PortRole::plain;
    // The effect parameter the port sets, -1 for none.
    int parameter = -1;
    float minimum = 0.0f;
    float maximum = 0.0f;
    // Ports of a parameter take their default from the effect's first program
    // (defaultPortValue); others use this one.
    float fixedDefault = 0.0f;
    bool decibels = false;
    bool integer = false;
    std::span<const ScalePoint> scalePoints{};
};

// Index order; the table's position is the port's index.
extern const std::array<PortSpec, kPortCount> kPorts;

// The value a port starts with: a parameter's value in the effect's first
// program, shown in the port's units, or the port's fixed default.
[[nodiscard]] float defaultPortValue(const PortSpec& port) noexcept;

// A parameter's normalised value in a built-in program.
[[nodiscard]] float programParameterValue(const BuiltInProgram& program, int parameter) noexcept;

// The effect's normalised value (0..1) in the units of the parameter's
// port, and back. Width and EQ read -100..100 with 0 at the centre, Boost
// -20..20 dB, Music/Voice 0 (Voice) or 1 (Music: any normalised value from
// 0.5 up). portToNormalised clamps to the port's range; NaN gives NaN.
[[nodiscard]] float normalisedToPort(int parameter, float normalised) noexcept;
[[nodiscard]] float portToNormalised(int parameter, float portValue) noexcept;

}  // namespace qlumen::lv2
