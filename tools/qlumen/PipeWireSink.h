// `qlumen pipewire`: a PipeWire drop-in that loads the enhancer's LV2 bundle
// in a filter-chain as a virtual sink, with one preset's values. PipeWire's
// filter-chain sets control ports only (it cannot load LV2 presets), so the
// drop-in carries the values, in the units of the bundle's control ports.
#pragma once

#include <optional>
#include <string>

#include "tools/qlumen/Status.h"

namespace qlumen::cli {

// The LV2 plug-in and its control ports' symbols, as the bundle declares them.
inline constexpr char kLv2PluginUri[] = "http://q-lumen.org/lv2/enhancer";
// The chain's one node: live changes address its ports as "enhancer:boost".
inline constexpr char kChainNodeName[] = "enhancer";
inline constexpr char kDefaultSinkName[] = "qlumen";

// The sink a drop-in describes: its node name and a preset's values in the
// bundle's port units.
struct PipeWireSink {
    std::string nodeName = kDefaultSinkName;
    std::string presetName;
    double widthPort = 0.0;  // -100..100
    double eqPort = 0.0;     // -100..100
    double boostDb = 0.0;    // -20..20
    bool music = true;       // mode port: 1 Music, 0 Voice
};

// A node name PipeWire, wpctl and a shell all take as it is: letters,
// digits, '.', '-' and '_', starting with a letter or digit, at most 64.
[[nodiscard]] Status checkNodeName(const std::string& name);

// The sink for a preset (a name in any case or an index; none: the first),
// its values read from the effect itself.
[[nodiscard]] Status sinkForPreset(const std::optional<std::string>& preset, const std::string& nodeName,
                                   PipeWireSink& sink);

// The drop-in's text.
[[nodiscard]] std::string dropInText(const PipeWireSink& sink);

// Where PipeWire reads a user's drop-ins: $XDG_CONFIG_HOME (else ~/.config)
// /pipewire/pipewire.conf.d/<name>.conf. Fails without either variable.
[[nodiscard]] Status defaultDropInPath(const std::string& nodeName, std::string& path);

// Writes the drop-in to path ("-": standard output), creating the default
// folder's missing parents when asked, through a temporary file renamed into
// place, so an existing configuration is never left half written.
[[nodiscard]] Status writeDropIn(const std::string& path, const std::string& text, bool createFolders);

// What to run next: restart PipeWire, make the sink the default output,
// send one program to it, change a value live.
[[nodiscard]] std::string nextStepsText(const PipeWireSink& sink, const std::string& path);

}  // namespace qlumen::cli
