#!/usr/bin/env bash
# The main job: set up, build the command-line tool and enhance the demo
# clip with the Default preset, then show what changed.
#
#   tools/demo.sh
#
# Writes build/demo/demo-enhanced.wav, the same clip played through the
# LV2 plug-in in a headless PipeWire session (demo-enhanced-pipewire.wav)
# and through the real module under Wine (demo-enhanced-wmp.wav), and
# screenshots of the module's settings UI (page.png, frame-default.png,
# frame-changed.png), and builds the setup program for 64-bit Windows and
# the Debian package of the Linux parts.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

demo_dir=build/demo
mkdir -p "$demo_dir"
log=$demo_dir/build.log

echo "demo: building the native preset (log: $log)"
if ! { cmake --preset native && cmake --build --preset native --target qlumen lv2; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "demo: build failed" >&2
  exit 1
fi
qlumen=build/native/tools/qlumen/qlumen

input=examples/demo.wav
output=$demo_dir/demo-enhanced.wav
echo
echo "demo: enhancing $input with the Default preset"
"$qlumen" render --verbose --preset Default "$input" "$output"
echo
echo "demo: levels before and after"
"$qlumen" info "$input" "$output"

# --- Through PipeWire ---------------------------------------------------------
# The LV2 bundle in a filter-chain, configured by the drop-in that
# `qlumen pipewire` writes, in a PipeWire session of the demo's own (session
# bus, PipeWire, WirePlumber, a null sink) under build/demo/pipewire; the
# clip is played into the chain and recorded from the null sink, then
# trimmed of the silence before and after it.
pw_dir=$demo_dir/pipewire
pw_output=$demo_dir/demo-enhanced-pipewire.wav
rm -rf "$pw_dir"
mkdir -p "$pw_dir"
echo
echo "demo: playing $input through the LV2 plug-in in a headless PipeWire session"
(
  . tools/pipewire-session.sh
  trap qlumen_pw_stop EXIT
  qlumen_pw_prepare "$pw_dir"
  export LV2_PATH=$PWD/build/native/lib/lv2
  qlumen_pw_null_sink demo-null
  "$qlumen" pipewire --preset Default >"$pw_dir/steps.txt"
  qlumen_pw_start
  qlumen_pw_wait_node qlumen
  echo "demo: PipeWire $(pipewire --version | awk '/Linked/ { print $NF }'), WirePlumber $(wireplumber --version | awk '/Linked/ { print $NF }'), the sink \"qlumen\" with the preset Default"
  # pw-play drops the last partial quantum: a second of silence after the clip.
  sox "$input" "$pw_dir/clip.wav" pad 0 1
  qlumen_pw_record demo-null "$pw_dir/recording.wav"
  pw-play --target qlumen "$pw_dir/clip.wav"
  qlumen_pw_stop_record
)
sox -V1 "$pw_dir/recording.wav" "$pw_output" silence 1 1 -80d reverse silence 1 1 -80d reverse
echo "demo: levels before and after PipeWire's chain (its output at the graph's 48 kHz)"
"$qlumen" info "$input" "$pw_output"

# --- The real module under Wine ----------------------------------------------
# Builds the win32 preset's DLL and host tools, registers the DLL (with the
# stand-in for the player's plug-in registrar, which Wine lacks) in the
# build's own Wine prefix, and plays the demo clip through it in the
# DirectShow graph of a player's chain: File Source, WAVE parser, DMO
# Wrapper, Sample Grabber, Null Renderer. The output keeps the effect's
# latency, as a player's stream does.
# Every Wine process of the demo shares one wine server, whose desktop takes
# the display of the first: start the virtual display before the first.
. tools/xvfb.sh
qlumen_start_xvfb "$demo_dir" >/dev/null
win_log=$demo_dir/build-win32.log
echo
echo "demo: building the win32 preset: DOZUZUVUD.dll and the host tools (log: $win_log)"
if ! { cmake --preset win32 &&
  cmake --build --preset win32 --target DOZUZUVUD qlumen_standin_registrar qlumen-graph qlumen-host qlumen-ui; } >"$win_log" 2>&1; then
  tail -n 40 "$win_log" >&2
  echo "demo: win32 build failed" >&2
  exit 1
fi
# Registered once per build of the DLL; the stamp lives in the prefix, so a
# new prefix registers again.
stamp=build/win32/wineprefix/qlumen-registered
if [ -f "$stamp" ] && [ "$stamp" -nt build/win32/module/DOZUZUVUD.dll ]; then
  echo "demo: DOZUZUVUD.dll is registered in build/win32/wineprefix"
else
  echo "demo: registering DOZUZUVUD.dll in build/win32/wineprefix"
  build/win32/register-in-prefix.sh build/win32/wineprefix
  touch "$stamp"
fi
wmp_output=$demo_dir/demo-enhanced-wmp.wav
echo "demo: playing $input through the module in a DirectShow graph under Wine"
cmake/wine-run.sh build/win32/tools/host/qlumen-graph.exe "$input" "$wmp_output" --preset Default

# --- The settings UI ----------------------------------------------------------
# Opens the registered module's property page in a host window as the player
# does, with the editor frame the page opens, on a virtual display; drags the
# Boost slider and clicks the Music/Voice switch with the mouse, and keeps
# screenshots of before and after. Starts from no stored settings, so the
# pictures show the Default preset first.
echo
echo "demo: opening the settings UI of the module under Wine"
shots=$demo_dir/ui
rm -rf "$shots"
mkdir -p "$shots"
cmake/wine-run.sh build/win32/tools/host/qlumen-ui.exe --screenshots "$(WINEPREFIX=$PWD/build/win32/wineprefix winepath -w "$shots" | tr -d '\r')" --reset-settings
/usr/bin/python3 tools/screenshots.py png "$shots" >/dev/null
for name in page frame-default frame-changed; do
  mv "$shots/$name.png" "$demo_dir/$name.png"
done
rm -rf "$shots"
echo "demo: screenshots: $demo_dir/page.png, $demo_dir/frame-default.png, $demo_dir/frame-changed.png"

# --- The setup program --------------------------------------------------------
# The win64 preset builds the 64-bit module, the 32-bit one in a tree beside
# itself, and the setup that installs both on 64-bit Windows.
win64_log=$demo_dir/build-win64.log
echo
echo "demo: building the win64 preset: both modules and their setup program (log: $win64_log)"
if ! { cmake --preset win64 && cmake --build --preset win64 --target installer; } >"$win64_log" 2>&1; then
  tail -n 40 "$win64_log" >&2
  echo "demo: win64 build failed" >&2
  exit 1
fi
setup=$(ls -t build/win64/installer/*-setup.exe | head -n 1)
echo "demo: setup program for 64-bit Windows: $setup"

# --- The Linux package --------------------------------------------------------
# The native preset packs qlumen, its manual page and bash completion and the
# LV2 bundle as a Debian package (cpack), for `apt install ./FILE`.
package_log=$demo_dir/build-package.log
echo
echo "demo: building the Debian package of the Linux parts (log: $package_log)"
if ! cmake --build --preset native --target package >"$package_log" 2>&1; then
  tail -n 40 "$package_log" >&2
  echo "demo: package build failed" >&2
  exit 1
fi
deb=$(ls -t build/native/package/*.deb | head -n 1)
echo "demo: Debian package: $deb"
