#!/usr/bin/env bash
# The setup program, run silently in fresh Wine prefixes (copies of one
# freshly booted template per architecture) with the stand-in registrars of
# both bitnesses registered, as the player's registrar would be:
#   - installing, twice: exit 0; each DLL in its program folder, identical
#     to the build's; the class keys of each registry view name the DLL of
#     that bitness; one uninstall entry with the DLL's version, a size and
#     an uninstall command; 32- and 64-bit hosts stream the demo clip
#     through the installed plug-in;
#   - the registered quiet uninstall command, run as deployment tools run
#     it: exit 0 once done, no file, folder, class key or entry left, the
#     user's settings kept; with /REMOVESETTINGS the settings go too, and
#     nothing beside them;
#   - a host holding either DLL loaded: setup and the quiet uninstall
#     command exit 3 and change nothing, and the installation still works
#     afterwards; with the player's registrar gone, uninstalling still
#     removes the class keys;
#   - a newer version installed: setup exits 5 and changes nothing; over an
#     older one it installs;
#   - the 64-bit registration failing: exit 4, and the 32-bit one already
#     made is taken back with everything else;
#   - a 32-bit prefix: exit 2, nothing installed.
set -euo pipefail

while [ $# -gt 0 ]; do
  case $1 in
    --setup) setup=$2 ;;
    --module32) module32=$2 ;;
    --module64) module64=$2 ;;
    --registrar32) registrar32=$2 ;;
    --registrar64) registrar64=$2 ;;
    --host32) host32=$2 ;;
    --host64) host64=$2 ;;
    --holder32) holder32=$2 ;;
    --holder64) holder64=$2 ;;
    --clip) clip=$2 ;;
    --work) work=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

. "$(dirname "$0")/../../cmake/wine-prefix.sh"
. "$(dirname "$0")/../support/prefix-cases.sh"

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Q-lumen'
settings_key='HKCU\Software\TORVEL Soft\Q-lumen\WMP'
folder32='C:\Program Files (x86)\TORVEL Soft\Q-lumen'
folder64='C:\Program Files\TORVEL Soft\Q-lumen'
uninstaller="$folder64\\uninstall.exe"

# The file version in the DLL's fixed version record (signature FEEF04BD).
dll_version() {
  python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.index(struct.pack("<I", 0xFEEF04BD))
high, low = struct.unpack_from("<II", data, at + 8)
print(f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}")
EOF
}
version=$(dll_version "$module64")
version32=$(dll_version "$module32")

[ "$version" = "$version32" ] || { case_name=modules; fail "module versions differ: $version and $version32"; }

# fresh_prefix NAME ARCH REGISTRARS: a copy of the template with the
# stand-in registrars of the given bitnesses ("32 64", "32" or "").
fresh_prefix() {
  start_case "$1" "$2"
  local bits registrar
  for bits in $3; do
    if [ "$bits" = 32 ]; then registrar=$registrar32; else registrar=$registrar64; fi
    wine "$(qlumen_regsvr32_for "$registrar")" /s "$(winepath -w "$registrar" | tr -d '\r')" >/dev/null 2>&1 ||
      fail "registering the $bits-bit stand-in registrar failed"
  done
}

unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_path() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }

run_status() {  # PROGRAM [ARGS...]: runs it to its end, echoes its exit status
  local status=0
  wine "$@" >/dev/null 2>&1 || status=$?
  echo "$status"
}

# The registered quiet uninstall command as a deployment tool runs it, the
# command line as it stands (through a batch file: Wine would quote its last
# switch, path blanks and all, and the uninstaller would not recognise it),
# waiting for that process's end. EXTRA SWITCHES go before the closing
# _?=, which has to come last.
quiet_uninstall_status() {  # [EXTRA SWITCHES]
  local command batch=$case_dir/quiet-uninstall.bat
  command=$(reg_value "$uninstall_key" QuietUninstallString 64)
  expect_equal "quiet uninstall command" "\"$uninstaller\" /S _?=$folder64" "$command"
  if [ $# -gt 0 ] && [[ $command == *" _?="* ]]; then
    command="${command%% _\?=*} $* _?=${command#* _\?=}"
  elif [ $# -gt 0 ]; then
    command="$command $*"
  fi
  printf '@%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$command" >"$batch"
  run_status cmd /c "$(windows_path "$batch")"
}

# Once the uninstaller has ended, a copy of it removes its file and its
# folder, then the publisher's folder unless something else is in it;
# everything else is gone already.
cleanup_done() {
  local publisher
  publisher=$(unix_path "${folder64%\\Q-lumen}")
  [ ! -e "$(unix_path "$folder64")" ] && { [ ! -d "$publisher" ] || [ -n "$(ls -A "$publisher")" ]; }
}
quiet_uninstall_expecting() {  # STATUS [EXTRA SWITCHES]
  local expected=$1
  shift
  expect_equal "quiet uninstall status${1:+, $*}" "$expected" "$(quiet_uninstall_status "$@")"
  if [ "$expected" = 0 ]; then
    wait_until "the uninstaller's folder removed after its end" cleanup_done || true
  fi
}

key_exists() {  # KEY 32|64
  wine reg query "$1" "/reg:$2" >/dev/null 2>&1
}

# A value's data: REG_SZ as it is, REG_DWORD in decimal. Empty NAME: the
# default value.
reg_value() {  # KEY NAME 32|64
  local selector=(/ve) line
  if [ -n "$2" ]; then selector=(/v "$2"); fi
  line=$(wine reg query "$1" "${selector[@]}" "/reg:$3" 2>/dev/null | tr -d '\r' | grep -E '    REG_(SZ|DWORD)    ' || true)
  case $line in
    *REG_DWORD*) echo $((${line##*    })) ;;
    *REG_SZ*) echo "${line#*    REG_SZ    }" ;;
  esac
}

# What a repeated run must leave alone: the files with their times, and
# every key the installation owns.
snapshot() {
  local bits clsid
  (cd "$(unix_path 'C:\')" && find 'Program Files/TORVEL Soft' 'Program Files (x86)/TORVEL Soft' -type f -exec sha256sum {} + -exec stat -c '%n %Y' {} + 2>&1 | sort)
  for bits in 32 64; do
    for clsid in "$plugin_clsid" "$page_clsid"; do
      wine reg query "HKCR\\CLSID\\$clsid" /s "/reg:$bits" 2>&1 | tr -d '\r'
    done
  done
  wine reg query "$uninstall_key" /s /reg:64 2>&1 | tr -d '\r'
}

check_installed() {
  local bits folder module clsid name expected entries
  for bits in 32 64; do
    if [ "$bits" = 32 ]; then folder=$folder32 module=$module32; else folder=$folder64 module=$module64; fi
    cmp -s "$module" "$(unix_path "$folder\\DOZUZUVUD.dll")" || fail "$folder\\DOZUZUVUD.dll is not the $bits-bit module"
    for clsid in "$plugin_clsid" "$page_clsid"; do
      expect_equal "$bits-bit server of $clsid" "$folder\\DOZUZUVUD.dll" \
        "$(reg_value "HKCR\\CLSID\\$clsid\\InprocServer32" "" "$bits")"
    done
  done
  while read -r name expected; do
    expect_equal "uninstall entry $name" "$expected" "$(reg_value "$uninstall_key" "$name" 64)"
  done <<EOF
DisplayName Q-lumen
Publisher TORVEL Soft
DisplayVersion $version
UninstallString "$uninstaller"
QuietUninstallString "$uninstaller" /S _?=$folder64
InstallLocation $folder64
DisplayIcon $uninstaller,0
NoModify 1
NoRepair 1
EOF
  # At least the two DLLs, in KB.
  local least=$((($(stat -c %s "$module32") + $(stat -c %s "$module64")) / 1024))
  local size
  size=$(reg_value "$uninstall_key" EstimatedSize 64)
  [ "${size:-0}" -ge "$least" ] || fail "EstimatedSize ${size:-none} below the DLLs' $least KB"
  entries=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:64 2>/dev/null |
    tr -d '\r' | grep -c 'DisplayName    REG_SZ    Q-lumen$' || true)
  expect_equal "uninstall entries" 1 "$entries"
}

check_nothing_installed() {
  local bits clsid folder
  for folder in "$folder32" "$folder64"; do
    [ ! -e "$(unix_path "$folder")" ] || fail "$folder is left"
    [ ! -e "$(unix_path "${folder%\\Q-lumen}")" ] || fail "${folder%\\Q-lumen} is left"
  done
  for bits in 32 64; do
    for clsid in "$plugin_clsid" "$page_clsid"; do
      if key_exists "HKCR\\CLSID\\$clsid" "$bits"; then fail "$bits-bit class key $clsid is left"; fi
    done
  done
  if key_exists "$uninstall_key" 64; then fail "the uninstall entry is left"; fi
  if key_exists "$uninstall_key" 32; then fail "an uninstall entry in the 32-bit view"; fi
}

# Both hosts create the plug-in through COM and stream the demo clip: every
# frame comes back, changed by the effect, alike from either bitness.
check_hosts_stream() {
  local bits host output clip_path
  clip_path=$(windows_path "$clip")
  for bits in 32 64; do
    if [ "$bits" = 32 ]; then host=$host32; else host=$host64; fi
    output=$case_dir/enhanced-$bits.wav
    rm -f "$output"
    expect_equal "$bits-bit host status" 0 \
      "$(run_status "$host" "$clip_path" "$(windows_path "$output")" --preset Default)"
    if [ ! -s "$output" ]; then
      fail "the $bits-bit host wrote no output"
    elif cmp -s "$clip" "$output"; then
      fail "the $bits-bit host's output is the input unchanged"
    fi
  done
  cmp -s "$case_dir/enhanced-32.wav" "$case_dir/enhanced-64.wav" || fail "32- and 64-bit outputs differ"
}

setup_expecting() {  # STATUS
  expect_equal "setup status" "$1" "$(run_status "$setup" /S)"
}

# --- Install twice, use, uninstall; again with the settings removed -------------
fresh_prefix install_and_uninstall win64 "32 64"
setup_expecting 0
setup_expecting 0
check_installed
check_hosts_stream
wine reg add "$settings_key" /v PresetName /d Default /f >/dev/null 2>&1
quiet_uninstall_expecting 0
check_nothing_installed
expect_equal "kept setting" Default "$(reg_value "$settings_key" PresetName 64)"

setup_expecting 0
check_installed
another_folder="$(unix_path 'C:\Program Files (x86)\TORVEL Soft')/Another product"
mkdir -p "$another_folder"
wine reg add 'HKCU\Software\TORVEL Soft\Another product' /f >/dev/null 2>&1
quiet_uninstall_expecting 0 /REMOVESETTINGS
if key_exists 'HKCU\Software\TORVEL Soft\Q-lumen' 64; then fail "the settings are left"; fi
key_exists 'HKCU\Software\TORVEL Soft\Another product' 64 || fail "another product's key was removed"
[ -d "$another_folder" ] || fail "another product's folder was removed"
rmdir "$another_folder" "$(dirname "$another_folder")"
check_nothing_installed
end_case

# --- A host holds a DLL loaded: nothing changes -----------------------------------
holding_or_ended() { grep -q '^holding' "$held" || ! kill -0 "$holder_pid" 2>/dev/null; }
fresh_prefix in_use win64 "32 64"
setup_expecting 0
for bits in 32 64; do
  if [ "$bits" = 32 ]; then holder=$holder32 folder=$folder32; else holder=$holder64 folder=$folder64; fi
  release=$case_dir/release-$bits
  held=$case_dir/held-$bits.txt
  rm -f "$release"
  : >"$held"
  wine "$holder" "$(windows_path "$release")" >"$held" 2>&1 &
  holder_pid=$!
  wait_until "the $bits-bit holder's report" holding_or_ended || true
  expect_equal "$bits-bit holder" "holding $folder\\DOZUZUVUD.dll" "$(tr -d '\r' <"$held")"
  before=$(snapshot)
  expect_equal "setup status, $bits-bit DLL in use" 3 "$(run_status "$setup" /S)"
  expect_equal "what setup changed, $bits-bit DLL in use" "$before" "$(snapshot)"
  expect_equal "quiet uninstall status, $bits-bit DLL in use" 3 "$(quiet_uninstall_status)"
  expect_equal "what the uninstaller changed, $bits-bit DLL in use" "$before" "$(snapshot)"
  touch "$release"
  status=0
  wait "$holder_pid" || status=$?
  expect_equal "$bits-bit holder status" 0 "$status"
done
check_installed
check_hosts_stream

# The player went first: the modules cannot unregister themselves without
# its registrar, and the uninstaller removes their class keys itself.
for registrar in "$registrar32" "$registrar64"; do
  wine "$(qlumen_regsvr32_for "$registrar")" /u /s "$(windows_path "$registrar")" >/dev/null 2>&1 ||
    fail "unregistering the stand-in registrar $registrar failed"
done
quiet_uninstall_expecting 0
check_nothing_installed
end_case

# --- Another version installed: kept when newer, replaced when older ----------
# The uninstall entry's DisplayVersion is what setup compares with its own.
IFS=. read -r major minor build revision <<<"$version"
fresh_prefix other_version win64 "32 64"
setup_expecting 0
while read -r installed expected; do
  wine reg add "$uninstall_key" /v DisplayVersion /d "$installed" /f /reg:64 >/dev/null 2>&1
  before=$(snapshot)
  expect_equal "setup status over $installed" "$expected" "$(run_status "$setup" /S)"
  if [ "$expected" = 5 ]; then
    expect_equal "what setup changed over $installed" "$before" "$(snapshot)"
  else
    check_installed
  fi
done <<EOF
$((major + 1)).0.0.0 5
$major.$minor.$build.$((revision + 1)) 5
$major.$((minor + 1)).0.0 5
$((major - 1)).99.99.99 0
$version 0
EOF
end_case

# --- The 64-bit registration fails: the 32-bit one is taken back --------------
fresh_prefix registration_fails win64 "32"
setup_expecting 4
check_nothing_installed
end_case

# --- 32-bit Windows -----------------------------------------------------------------
fresh_prefix not_64bit win32 "32"
setup_expecting 2
[ ! -e "$(unix_path 'C:\Program Files\TORVEL Soft')" ] || fail "setup wrote into the program folder"
if key_exists "HKCR\\CLSID\\$plugin_clsid" 32; then fail "setup registered the module"; fi
end_case

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; prefixes kept under $work" >&2
  exit 1
fi
echo "installer: all checks passed"
