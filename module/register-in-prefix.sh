#!/usr/bin/env bash
# Registers DOZUZUVUD.dll into a Wine prefix, creating the prefix (32-bit, or
# 64-bit with --arch win64) when it does not exist yet. Each DLL is
# registered by the regsvr32 of its own bitness, so a 32-bit DLL in a 64-bit
# prefix lands in the 32-bit registry view. With --registrar, first registers that DLL as the
# media player's plug-in registrar (a prefix without the player needs one:
# the module registers itself with the player before it registers its
# classes).
#
#   register-in-prefix.sh [--arch win32|win64] [--registrar REGISTRAR.dll] PREFIX MODULE.dll
#
# The DLLs are registered where they are (their paths go into the prefix's
# registry). Exit status: 0 when everything registered; otherwise the
# failing regsvr32's status (3: the DLL did not load, 5: its
# DllRegisterServer failed) or 2 for wrong usage.
set -euo pipefail
. "$(dirname "$0")/../cmake/wine-prefix.sh"

registrar=
arch=win32
while [ $# -gt 2 ]; do
  case $1 in
    --arch) arch=$2 ;;
    --registrar) registrar=$2 ;;
    *) break ;;
  esac
  shift 2
done
if [ $# -ne 2 ]; then
  echo "usage: $0 [--arch win32|win64] [--registrar REGISTRAR.dll] PREFIX MODULE.dll" >&2
  exit 2
fi
prefix=$1
module=$2

mkdir -p "$prefix"
export WINEPREFIX
WINEPREFIX=$(cd "$prefix" && pwd)
export WINEARCH=$arch
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

qlumen_create_prefix "$WINEPREFIX" "$WINEARCH"

register() {
  local dll=$1 status=0
  if [ ! -f "$dll" ]; then
    echo "register-in-prefix: no such file: $dll" >&2
    exit 2
  fi
  local windows_path
  windows_path=$(winepath -w "$dll" 2>/dev/null | tr -d '\r')
  wine "$(qlumen_regsvr32_for "$dll")" /s "$windows_path" >/dev/null 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "register-in-prefix: regsvr32 $windows_path failed with status $status" >&2
    exit "$status"
  fi
}

if [ -n "$registrar" ]; then
  register "$registrar"
fi
register "$module"
# Let the wine server write the registry out before anyone copies the prefix.
timeout "$qlumen_wine_limit" wineserver -w || true
