#!/usr/bin/env bash
# Creates a 32-bit Wine prefix the way this project's tests and tools use
# it, unless it exists already. Sourced by the scripts that run Wine:
#
#   . cmake/wine-prefix.sh; qlumen_create_prefix PREFIX
#
# Xvfb has no window manager, so windows are unmanaged: that spares Wine its
# wait for a manager each time a top-level window is hidden or destroyed.
# The UI draws with the fonts a Windows user has: Tahoma from Wine's own
# fonts (fonts-wine, which tools/setup.sh installs; Wine does not find them
# by itself here, so they are copied into the prefix), and Arial from DejaVu
# Sans whatever other fonts the machine has, so screenshots compare alike
# everywhere.
qlumen_create_prefix() {
  local prefix=$1
  if [ -f "$prefix/system.reg" ]; then
    return 0
  fi
  WINEPREFIX=$prefix WINEARCH=win32 wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX=$prefix WINEARCH=win32 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  WINEPREFIX=$prefix WINEARCH=win32 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'DejaVu Sans' /f >/dev/null 2>&1 || true
  if [ -d "$prefix/drive_c/windows/Fonts" ]; then
    cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  WINEPREFIX=$prefix wineserver -w || true
}
