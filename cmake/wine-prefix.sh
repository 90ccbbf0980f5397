#!/usr/bin/env bash
# Creates a Wine prefix the way this project's tests and tools use it,
# unless it exists already. Sourced by the scripts that run Wine:
#
#   . cmake/wine-prefix.sh; qlumen_create_prefix PREFIX [win32|win64]
#
# A win32 prefix (the default) runs 32-bit programs only; a win64 prefix is
# what a 64-bit Windows is: 64-bit programs in System32 and the native
# registry view, 32-bit ones in SysWOW64 and the Wow6432Node view.
#
# Xvfb has no window manager, so windows are unmanaged: that spares Wine its
# wait for a manager each time a top-level window is hidden or destroyed.
# The UI draws with the fonts a Windows user has: Tahoma from Wine's own
# fonts (fonts-wine, which tools/setup.sh installs; Wine does not find them
# by itself here, so they are copied into the prefix), and Arial from DejaVu
# Sans whatever other fonts the machine has, so screenshots compare alike
# everywhere.
# How long booting a prefix, or its Wine server's end, may take on a loaded
# machine before the caller goes on without waiting any longer.
qlumen_wine_limit=300

qlumen_create_prefix() {
  local prefix=$1 arch=${2:-win32}
  if [ -f "$prefix/system.reg" ]; then
    return 0
  fi
  WINEPREFIX=$prefix WINEARCH=$arch timeout "$qlumen_wine_limit" wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX=$prefix WINEARCH=$arch wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  WINEPREFIX=$prefix WINEARCH=$arch wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'DejaVu Sans' /f >/dev/null 2>&1 || true
  if [ -d "$prefix/drive_c/windows/Fonts" ]; then
    cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  WINEPREFIX=$prefix timeout "$qlumen_wine_limit" wineserver -w || true
}

# The prefix architecture a build tree's programs run in, as its toolchain
# recorded it (win32 where it recorded none).
qlumen_build_winearch() {
  local arch
  arch=$(sed -n 's/^QLUMEN_WINEARCH:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null)
  echo "${arch:-win32}"
}

# "i386" or "x86-64": the machine a PE file (DLL or program) is built for.
qlumen_pe_machine() {
  local pe_offset machine
  pe_offset=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  machine=$(od -An -t x2 -j $((pe_offset + 4)) -N 2 "$1" | tr -d ' ')
  case $machine in
    014c) echo i386 ;;
    8664) echo x86-64 ;;
    *) echo "unknown-$machine" ;;
  esac
}

# The regsvr32 of the DLL's own bitness in the current WINEPREFIX: as on
# 64-bit Windows, a 32-bit DLL in a 64-bit prefix is registered by the one
# in SysWOW64, so that its keys land in the 32-bit registry view.
qlumen_regsvr32_for() {
  if [ "$(qlumen_pe_machine "$1")" = i386 ] && [ -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    echo 'C:\windows\syswow64\regsvr32.exe'
  else
    echo 'C:\windows\system32\regsvr32.exe'
  fi
}
