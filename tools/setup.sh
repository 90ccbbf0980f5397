#!/usr/bin/env bash
# Installs what building and testing the project needs on Debian 12, as root.
# Quick when everything is there: apt is only asked about missing packages.
#
#   tools/setup.sh
set -euo pipefail

packages=(
  # native build, the command-line tool, tests and benchmarks
  cmake ninja-build g++ pkg-config libsndfile1-dev libcli11-dev libgtest-dev googletest libbenchmark-dev
  # loudness and true peak in qlumen (EBU R128); resampling for Opus outputs; MPEG
  # audio input (the decoder, and the encoder library's list of ID3 genres)
  libebur128-dev libsoxr-dev libmpg123-dev libmp3lame-dev
  # the fuzz target of qlumen's reading: clang with libFuzzer and the sanitizers' runtimes
  clang libclang-rt-14-dev
  # the one source format of the tree (tools/check-format.sh)
  clang-format
  # the Windows module: 32- and 64-bit mingw-w64 with POSIX threads
  g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  # running and testing it: 32- and 64-bit Wine, a virtual display, the player's audio pipeline
  wine wine32:i386 wine64 xvfb xauth
  gstreamer1.0-plugins-good:i386 gstreamer1.0-plugins-base:i386
  gstreamer1.0-plugins-good gstreamer1.0-plugins-base
  # the Windows installer
  nsis
  # demo, benchmarks and their peer chains
  sox ffmpeg
  # the LV2 build and its tests: the headers and the specification's TTL, lilv's
  # tools (lv2apply, lv2info) and library (the tests' own host), sord_validate
  lv2-dev lilv-utils liblilv-dev sordi
  # the enhancer live in PipeWire (qlumen pipewire, its test and the demo): a
  # headless session (daemon, session manager, session bus), and Debian's
  # NumPy to align the recordings
  pipewire pipewire-bin wireplumber libspa-0.2-modules libpipewire-0.3-modules dbus python3-numpy
  # plots of the presets' responses (qlumen response)
  gnuplot-nox
  # the UI's artwork generator (resources/artwork): Debian's Python with Pillow, DejaVu fonts
  python3-pil fonts-dejavu-core
  # the fonts the UI draws with under Wine (Tahoma)
  fonts-wine
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing ${missing[*]}; run tools/setup.sh as root to install them" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
