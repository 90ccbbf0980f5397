#!/usr/bin/env bash
# The settings UI as the user sees it: registers this build's module in a
# prefix of its own, lets qlumen-ui open the property page and the editor
# frame from a clean settings key, drag a slider and click the switch, and
# compares the screenshots with the reference pictures.
#
#   screenshots_test.sh --tool qlumen-ui.exe --module DOZUZUVUD.dll
#                       --register register-in-prefix.sh --work DIR
#                       --reference DIR [--update]
#
# The screenshots (PNG) stay in DIR/screenshots as the run's artifacts;
# --update makes them the new references.
set -euo pipefail

update=
while [ $# -gt 0 ]; do
  case $1 in
    --tool) tool=$2; shift 2 ;;
    --module) module=$2; shift 2 ;;
    --register) register=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --reference) reference=$2; shift 2 ;;
    --update) update=--update; shift ;;
    *) echo "screenshots_test: unknown argument $1" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../cmake/wine-run.sh

mkdir -p "$work"
prefix=$work/prefix
dll_stamp=$work/registered
# Registration points the prefix at this build's DLL; it is redone when the
# DLL is newer than the last registration.
if [ ! -f "$dll_stamp" ] || [ "$module" -nt "$dll_stamp" ]; then
  "$register" "$prefix"
  touch "$dll_stamp"
fi

shots=$work/screenshots
rm -rf "$shots"
mkdir -p "$shots"
QLUMEN_WINEPREFIX=$prefix "$wine_run" "$tool" --screenshots "$(WINEPREFIX=$prefix winepath -w "$shots" | tr -d '\r')" --reset-settings
/usr/bin/python3 "$here/../../tools/screenshots.py" compare "$shots" "$reference" $update
