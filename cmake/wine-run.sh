#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's own prefix (never the
# user's ~/.wine), 32- or 64-bit as the build's toolchain says. The prefix is
# created on first use; concurrent callers wait for the one that creates it.
#
#   wine-run.sh PROGRAM.exe [ARGS...]
#
# QLUMEN_WINEPREFIX overrides the prefix location, QLUMEN_WINEARCH its
# architecture.
set -euo pipefail
. "$(dirname "$0")/wine-prefix.sh"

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
export WINEARCH
WINEARCH=${QLUMEN_WINEARCH:-$(qlumen_build_winearch "$build_dir")}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      qlumen_create_prefix "$WINEPREFIX" "$WINEARCH"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

exec wine "$program" "$@"
