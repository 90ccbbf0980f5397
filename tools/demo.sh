#!/usr/bin/env bash
# The main job: set up, build the command-line tool and enhance the demo
# clip with the Default preset, then show what changed.
#
#   tools/demo.sh
#
# Writes build/demo/demo-enhanced.wav.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

demo_dir=build/demo
mkdir -p "$demo_dir"
log=$demo_dir/build.log

echo "demo: building the native preset (log: $log)"
if ! { cmake --preset native && cmake --build --preset native --target qlumen; } >"$log" 2>&1; then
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
