#!/usr/bin/env bash
# The settings UI as the user sees it: registers this build's module in a
# prefix of its own, lets qlumen-ui open the property page and the editor
# frame from a clean settings key, drag a slider and click the switch, and
# compares the screenshots with the reference pictures. Then a new plug-in
# object in another process (qlumen-host playing a clip) must find the
# change again in the stored settings.
#
#   screenshots_test.sh --tool qlumen-ui.exe --host qlumen-host.exe
#                       --module DOZUZUVUD.dll --register register-in-prefix.sh
#                       --clip CLIP.wav --work DIR --reference DIR [--update]
#
# Last, the page again at 144 DPI (page-144dpi). The screenshots (PNG) stay
# in DIR/screenshots as the run's artifacts;
# --update makes them the new references.
set -euo pipefail

update=
while [ $# -gt 0 ]; do
  case $1 in
    --tool) tool=$2; shift 2 ;;
    --host) host=$2; shift 2 ;;
    --clip) clip=$2; shift 2 ;;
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
work=$(cd "$work" && pwd)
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
windows_path() { WINEPREFIX=$prefix winepath -w "$1" | tr -d '\r'; }
QLUMEN_WINEPREFIX=$prefix "$wine_run" "$tool" --screenshots "$(windows_path "$shots")" --reset-settings |
  tee "$work/ui.log"
status=0

# qlumen-ui dragged Boost to about 0.8 (+12 dB) and switched to Voice, which
# made the preset "Custom"; the page stored it all as it closed.
if ! grep -qF "qlumen-ui: preset Custom, bypass off" "$work/ui.log"; then
  echo "screenshots_test: the change in the editor did not make the preset Custom" >&2
  status=1
fi
# A new plug-in object in another process restores the parameters and the
# name, and the "Custom" entry holds the same values.
expected="'Custom' (3D 0.500, EQ 0.500, Boost +12.0 dB, Voice)"
for preset in "" Custom; do
  log=$work/host${preset:+-$preset}.log
  QLUMEN_WINEPREFIX=$prefix "$wine_run" "$host" "$(windows_path "$clip")" "$(windows_path "$work/restored.wav")" \
    ${preset:+--preset "$preset"} | tee "$log"
  if ! grep -qF "$expected" "$log"; then
    echo "screenshots_test: a new plug-in object${preset:+ with --preset $preset} does not show $expected" >&2
    status=1
  fi
done

# The page at 144 DPI, where the dialog outgrows its background picture: the
# picture's edges must continue to the page's edges. The prefix's DPI is set
# back to 96 however the run ends.
set_dpi() {
  QLUMEN_WINEPREFIX=$prefix "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d "$1" /f >/dev/null
}
trap 'set_dpi 96' EXIT
set_dpi 144
shots144=$work/screenshots-144dpi
rm -rf "$shots144"
mkdir -p "$shots144"
QLUMEN_WINEPREFIX=$prefix "$wine_run" "$tool" --screenshots "$(windows_path "$shots144")" --reset-settings \
  >"$work/ui-144dpi.log" || status=1
set_dpi 96
if [ -f "$shots144/page.bmp" ]; then
  cp "$shots144/page.bmp" "$shots/page-144dpi.bmp"
else
  echo "screenshots_test: no page screenshot at 144 DPI" >&2
  status=1
fi

/usr/bin/python3 "$here/../../tools/screenshots.py" compare "$shots" "$reference" $update || status=1
exit $status
