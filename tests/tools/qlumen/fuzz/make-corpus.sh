#!/usr/bin/env bash
# Writes the fuzz target's seed corpus: one short file for each container
# and sample type that libsndfile reads, a few KB each, from the same
# synthesised signal (two sweeps, 8 kHz unless the codec wants another
# rate). The files are committed; this script says how they were made and
# makes them again, byte for byte, with Debian 12's sox, ffmpeg and Python.
# (The damaged files the runs also start from are the reading tests'
# fixtures, in ../fixtures/hostile.)
#
#   tests/tools/qlumen/fuzz/make-corpus.sh [FOLDER]   (default: corpus/ beside it)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/corpus}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# sox: repeatable, no dither, no comment of its own.
sx() { sox -R -D --no-clobber "$@"; }
# ffmpeg: no encoder or version tags, fixed stream serials.
ff() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$1" -map_metadata -1 -fflags +bitexact -flags:a +bitexact \
    "${@:2}"
}

stereo=$work/stereo.wav   # 400 frames, 2 channels, 8 kHz, float
mono=$work/mono.wav       # the left channel
sx -n -r 8000 -c 2 -e floating-point -b 32 "$stereo" synth 0.05 sine 200-2400 sine 3000-300 gain -3
sx "$stereo" "$mono" remix 1

# The WAV family, every sample width.
sx "$mono" -e unsigned-integer -b 8 "$out/wav-u8.wav"
sx "$stereo" -e signed-integer -b 16 -t wavpcm "$out/wav-s16.wav"
sx "$stereo" -e signed-integer -b 24 -t wavpcm "$out/wav-s24.wav"
sx "$mono" -e signed-integer -b 32 -t wavpcm "$out/wav-s32.wav"
sx "$stereo" -e floating-point -b 32 -t wavpcm "$out/wav-float.wav"
sx "$mono" -e floating-point -b 64 -t wavpcm "$out/wav-double.wav"
sx "$mono" -e u-law "$out/wav-ulaw.wav"
sx "$mono" -e a-law "$out/wav-alaw.wav"
sx "$mono" -e ima-adpcm "$out/wav-ima-adpcm.wav"
sx "$stereo" -e ms-adpcm "$out/wav-ms-adpcm.wav"
sx "$mono" -e gsm-full-rate "$out/wav-gsm.wav"
# Extensible WAV: three channels with a speaker mask (front left, right,
# centre), so the channels beyond the pair pass through.
sx "$stereo" -e signed-integer -b 16 -t wav "$out/wavex-s16-3ch.wav" remix 1 2 1,2
ff "$stereo" -c:a pcm_s24le -rf64 always -f wav "$out/rf64-s24.rf64"

# AIFF, AIFC, AU, W64, CAF and the rarer containers.
sx "$stereo" -e signed-integer -b 16 "$out/aiff-s16.aiff"
sx "$mono" -e signed-integer -b 8 "$out/aiff-s8.aiff"
sx "$stereo" -e floating-point -b 32 "$out/aifc-float.aifc"
sx "$mono" -e signed-integer -b 16 "$out/au-s16.au"
sx "$mono" -e u-law "$out/au-ulaw.au"
sx "$stereo" -e signed-integer -b 24 "$out/w64-s24.w64"
ff "$stereo" -c:a pcm_s16be -f caf "$out/caf-s16.caf"
sx "$mono" -e signed-integer -b 16 "$out/nist-s16.sph"
sx "$mono" -e signed-integer -b 16 "$out/ircam-s16.sf"
sx "$mono" -e unsigned-integer -b 8 "$out/voc-u8.voc"
sx "$mono" -e signed-integer -b 8 "$out/iff-s8.8svx"
sx "$mono" -e signed-integer -b 16 "$out/avr-s16.avr"
sx "$mono" -e signed-integer -b 16 "$out/paf-s16.paf"
sx "$mono" -e signed-integer -b 16 -t mat5 "$work/mat5-s16.mat"
# libsndfile writes the time into the MAT5 header's text: a fixed one.
python3 - "$work/mat5-s16.mat" "$out/mat5-s16.mat" <<'PYTHON'
import re
import sys

data = open(sys.argv[1], "rb").read()
data = re.sub(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC", b"2000-01-01 00:00:00 UTC", data, count=1)
open(sys.argv[2], "wb").write(data)
PYTHON
sx "$mono" -e signed-integer -b 16 "$out/htk-s16.htk"
sx "$mono" -e signed-integer -b 16 "$out/sds-s16.sds"
sx "$mono" -b 16 "$out/xi-dpcm16.xi"

# Compressed: FLAC, Vorbis and Opus in Ogg, MP3.
sx "$stereo" -b 16 "$out/flac-s16.flac"
ff "$mono" -c:a libvorbis -q:a 0 "$out/vorbis.ogg"
ff "$stereo" -c:a libopus -b:a 16k -ar 48000 "$out/opus.opus"
ff "$mono" -c:a libmp3lame -b:a 8k "$out/mp3.mp3"
