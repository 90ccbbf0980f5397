#!/usr/bin/env bash
# Makes examples/demo.wav, the project's own demo clip: 4 s of synthesised
# music-like sound, 44.1 kHz, 16-bit stereo, about 700 kB.
#
#   examples/make-demo.sh [OUT.wav]
#
# Needs only sox. -R makes every run give the same bytes.
#
# 0-3 s: two chords (C major, then A minor; different notes on the two
#        channels, so there is a side signal to widen), a 55 Hz bass pulse
#        twice a second (the same on both channels) and a little stereo noise;
# 3-4 s: a quiet passage, a soft chord some 40 dB down that fades out.
# Normalised to -1 dBFS peak.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/demo.wav}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

make() { sox -R -r 44100 -c 2 -n -e floating-point -b 32 "$@"; }

make "$tmp/chord1.wav" synth 1.5 sine 261.63 sine 329.63 synth sine mix 392.00 sine mix 523.25 fade h 0.03 1.5 0.15
make "$tmp/chord2.wav" synth 1.5 sine 220.00 sine 261.63 synth sine mix 329.63 sine mix 440.00 fade h 0.03 1.5 0.15
sox "$tmp/chord1.wav" "$tmp/chord2.wav" "$tmp/chords.wav"
make "$tmp/bass.wav" synth 3 sine 55 synth exp amod 2 0 0 50
make "$tmp/noise.wav" synth 3 pinknoise delay 0 0.011 trim 0 3
sox -m -v 0.30 "$tmp/chords.wav" -v 0.45 "$tmp/bass.wav" -v 0.06 "$tmp/noise.wav" "$tmp/music.wav"
make "$tmp/quiet.wav" synth 1 sine 261.63 sine 392.00 gain -36 fade h 0 1 0.8

sox -R "$tmp/music.wav" "$tmp/quiet.wav" -b 16 -e signed-integer "$out" gain -n -1
