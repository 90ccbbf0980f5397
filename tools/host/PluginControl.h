// What the host tools do through the plug-in's private control interface:
// choose a preset the way the settings UI does, and read the state a user
// checking an installation wants to see.
#pragma once

#include <windows.h>

#include <string>

#include "plugin/IKestrelControl.h"

namespace qlumen::host {

struct PresetChoice {
    int index = -1;
    std::string name;
};

// Finds a preset of the plug-in's table by its index ("3") or its name,
// compared without regard to case ("rock"). False with a one-line reason
// (listing the presets) when there is none.
[[nodiscard]] bool findPreset(IKestrelControl& control, const std::string& nameOrIndex, PresetChoice& choice,
                              std::string& error);

// [ui thread] Sets the entry's four parameters through the effect's plain
// setParameter entry and names the preset, as choosing it from the editor
// frame's menu does. Not while the plug-in streams.
[[nodiscard]] HRESULT applyPreset(IKestrelControl& control, int index) noexcept;

struct PluginState {
    std::string presetName;
    float parameters[4] = {};
    LONG bypass = 0;
    int latencyFrames = 0;  // the effect record's initialDelay
};

// [any thread] The plug-in's current settings and the latency its effect
// reports for the sample rate it was last given.
[[nodiscard]] HRESULT readPluginState(IKestrelControl& control, PluginState& state) noexcept;

}  // namespace qlumen::host
