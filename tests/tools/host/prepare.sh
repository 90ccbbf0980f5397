#!/usr/bin/env bash
# Set-up for the DirectShow-graph tests: registers the plug-in DLL (with the
# stand-in for the player's registrar) in the tests' own Wine prefix, makes
# the clips and renders the native references.
#
#   prepare.sh --work DIR --prefix PREFIX --register REGISTER.sh --clip DEMO.wav [--native QLUMEN]
#
# REGISTER.sh PREFIX registers this build's DLLs into PREFIX. The native
# renderer may be absent (QLUMEN_NATIVE_QLUMEN overrides its path): then the
# comparisons with it are skipped, and native-missing.txt in DIR says why.
set -euo pipefail

work= prefix= register= clip= native=
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2 ;;
    --prefix) prefix=$2 ;;
    --register) register=$2 ;;
    --clip) clip=$2 ;;
    --native) native=$2 ;;
    *) echo "prepare: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
if [ -z "$work" ] || [ -z "$prefix" ] || [ -z "$register" ] || [ -z "$clip" ]; then
  echo "usage: $0 --work DIR --prefix PREFIX --register REGISTER.sh --clip DEMO.wav [--native QLUMEN]" >&2
  exit 2
fi
native=${QLUMEN_NATIVE_QLUMEN:-$native}

mkdir -p "$work"
bash "$register" "$prefix"

# The demo clip, 16-bit stereo 44.1 kHz; a synthesised one when the demo
# clip is not there.
if [ -f "$clip" ]; then
  cp "$clip" "$work/clip16.wav"
else
  sox -R -n -r 44100 -c 2 -b 16 "$work/clip16.wav" synth 3 sine 220 sine 330 gain -6
fi
# sox writes 24-bit audio as WAVE_FORMAT_EXTENSIBLE, as it should be.
sox -R "$work/clip16.wav" -b 24 "$work/clip24.wav"

# References: the native renderer's own stream (latency kept) in blocks of
# the DMO Wrapper's 40 ms at 44.1 kHz. The clip and preset pairs are the
# ones the tests play.
rm -f "$work"/native-*.wav "$work/native-missing.txt"
if [ -z "$native" ] || [ ! -x "$native" ]; then
  echo "the native qlumen renderer is not built (${native:-no path given}): build the native preset, or set QLUMEN_NATIVE_QLUMEN" \
    >"$work/native-missing.txt"
  cat "$work/native-missing.txt"
  exit 0
fi
for pair in clip16:0 clip24:3; do
  name=${pair%%:*}
  preset=${pair##*:}
  "$native" render "$work/$name.wav" "$work/native-$name-preset$preset.wav" \
    --keep-latency --block 1764 --preset "$preset" --dither none
done
