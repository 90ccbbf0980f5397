#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's own 32-bit prefix
# (never the user's ~/.wine). The prefix is created on first use; concurrent
# callers wait for the one that creates it.
#
#   wine-run.sh PROGRAM.exe [ARGS...]
#
# QLUMEN_WINEPREFIX overrides the prefix location.
set -euo pipefail

program=$1
shift
build_dir=${QLUMEN_BUILD_DIR:-}
if [ -z "$build_dir" ]; then
  # Walk up from the program to the directory holding CMakeCache.txt.
  build_dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$build_dir" != / ] && [ ! -f "$build_dir/CMakeCache.txt" ]; do
    build_dir=$(dirname "$build_dir")
  done
fi

export WINEPREFIX=${QLUMEN_WINEPREFIX:-$build_dir/wineprefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1 || true
      # Xvfb has no window manager: unmanaged windows spare Wine its wait
      # for one each time a top-level window is hidden or destroyed.
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
      wineserver -w || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi

exec wine "$program" "$@"
