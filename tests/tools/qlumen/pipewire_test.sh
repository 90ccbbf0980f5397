#!/usr/bin/env bash
# The enhancer live in PipeWire: a session of its own (bus, PipeWire,
# WirePlumber) in a temporary folder, with a null sink and the drop-in that
# `qlumen pipewire` writes into the session's configuration folder. A clip is
# played into the chain and recorded from the null sink:
# - it matches `qlumen render` of the clip (correlation above 0.99, level
#   within 0.5 dB, aligned by cross-correlation: the graph adds quanta of lag
#   and does not compensate the plug-in's latency), and closely: what is left
#   after subtracting the render is 50 dB below it (a control 5 steps off
#   leaves -27 dB);
# - a live `pw-cli set-param` of the boost moves the level by that many dB
#   (within 1 dB);
# - bypass (the enabled port at 0) gives the dry clip back;
# - after the `wpctl set-default` command that `qlumen pipewire` prints, a
#   program that names no target plays through the chain.
# The daemons are stopped by their ids however the test ends.
#
#   pipewire_test.sh QLUMEN LV2_PATH
set -euo pipefail

qlumen=$1
# Absolute: PipeWire's LV2 loader cannot map a relative folder (0.3.65 then crashes).
LV2_PATH=$(cd "$2" && pwd)
export LV2_PATH
here=$(cd "$(dirname "$0")" && pwd)
match() { /usr/bin/python3 "$here/recording_match.py" "$@"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qlumen-pipewire.XXXXXX")
. "$here/../../../tools/pipewire-session.sh"
finish() {
  local status=$?
  qlumen_pw_stop
  if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "pipewire_test: logs kept in $work" >&2; fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM

qlumen_pw_prepare "$work"
null_sink=qlumen-test-null
qlumen_pw_null_sink "$null_sink"
sink=qlumen

# The drop-in goes where PipeWire reads the user's: under XDG_CONFIG_HOME.
"$qlumen" pipewire >"$work/steps.txt"
dropin=$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/$sink.conf
if [ ! -f "$dropin" ]; then
  echo "FAIL qlumen pipewire wrote no $dropin" >&2
  exit 1
fi
grep -q "wpctl set-default" "$work/steps.txt" && grep -q "pw-play --target $sink" "$work/steps.txt" ||
  { echo "FAIL qlumen pipewire printed no next steps" >&2; exit 1; }

# A clip quiet enough that neither the compressor nor the limiter acts, so
# the boost is a plain gain; pw-play drops the last partial quantum, so it
# ends in silence.
clip=$work/clip.wav
sox -n -r 48000 -c 2 -b 16 "$clip" synth 4 pinknoise synth 4 sine amod 0.3 50 gain -30 pad 0.5 1.5 2>/dev/null
reference=$work/render.wav
"$qlumen" render "$clip" "$reference" --format float --dither none -q

qlumen_pw_start
if ! qlumen_pw_wait_node "$sink" || ! qlumen_pw_wait_node "$null_sink"; then
  echo "FAIL the chain's sink '$sink' or the null sink did not appear (logs in $work)" >&2
  pw-cli ls Node >&2 || true
  exit 1
fi
echo "PipeWire $(pipewire --version | awk '/Linked/ { print $NF }'), WirePlumber $(wireplumber --version | awk '/Linked/ { print $NF }')"

# play_and_record NAME [PW-PLAY OPTIONS]: the clip through the chain,
# recorded into NAME.wav.
play_and_record() {
  local recording=$work/$1.wav
  shift
  qlumen_pw_record "$null_sink" "$recording" || { echo "FAIL the recorder did not link to $null_sink" >&2; return 1; }
  pw-play "$@" "$clip"
  qlumen_pw_stop_record
}

# set_control SYMBOL VALUE: a live change of the chain's control port.
set_control() {
  pw-cli set-param "$sink" Props "{ params = [ \"enhancer:$1\" $2 ] }" >/dev/null
  # Applied once the node reports it.
  qlumen_pw_wait_for 50 sh -c "pw-cli enum-params '$sink' Props | grep -A1 '\"enhancer:$1\"' | grep -q 'Float $2'"
}

failures=0
check() { "$@" || failures=$((failures + 1)); }

check play_and_record enhanced --target "$sink"
check match "$reference" "$work/enhanced.wav" --min-correlation 0.99 --level-db 0 --tolerance-db 0.5 --max-residual-db -50

check set_control boost 6.000000
check play_and_record boosted --target "$sink"
check match "$reference" "$work/boosted.wav" --min-correlation 0.99 --level-db 6 --tolerance-db 1 --max-residual-db -50

check set_control boost 0.000000
check set_control enabled 0.000000
check play_and_record bypassed --target "$sink"
check match "$clip" "$work/bypassed.wav" --min-correlation 0.99 --level-db 0 --tolerance-db 0.5 --max-residual-db -50

check set_control enabled 1.000000
# The command as printed, run as a user would paste it.
set_default=$(grep -m1 'wpctl set-default' "$work/steps.txt")
check eval "$set_default"
check play_and_record by-default
check match "$reference" "$work/by-default.wav" --min-correlation 0.99 --level-db 0 --tolerance-db 0.5 --max-residual-db -50

# What the graph is told of the plug-in's latency (0.3.65: nothing).
echo "the chain's ProcessLatency params: $(pw-cli enum-params "$sink" ProcessLatency 2>/dev/null | grep -c 'Param:ProcessLatency' || true)"

if [ "$failures" -gt 0 ]; then
  echo "pipewire_test: $failures checks failed"
  exit 1
fi
echo "pipewire_test: the chain matches the render, follows the boost, bypasses and plays as the default output"
