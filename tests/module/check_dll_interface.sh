#!/usr/bin/env bash
# The DLL is built for the expected machine, exports exactly the four COM
# server entry points by their plain names and imports only DLLs that every
# Windows system has: no runtime of the compiler, nothing a user would have
# to install.
#
#   check_dll_interface.sh OBJDUMP DLL FORMAT     (FORMAT: pei-i386, pei-x86-64)
set -euo pipefail

objdump=$1
dll=$2
expected_format=$3

status=0
format=$("$objdump" -f "$dll" | sed -n 's/.*file format[[:space:]]*//p')
if [ "$format" != "$expected_format" ]; then
  echo "file format is '$format', expected '$expected_format'" >&2
  status=1
fi

dump=$("$objdump" -p "$dll")

exports=$(printf '%s\n' "$dump" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
expected_exports=$(printf '%s\n' DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)

if [ "$exports" != "$expected_exports" ]; then
  echo "exports differ from the four entry points:" >&2
  diff <(printf '%s\n' "$expected_exports") <(printf '%s\n' "$exports") >&2 || true
  status=1
fi

system_dlls=" advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msdmo.dll msvcrt.dll ole32.dll"
system_dlls+=" oleaut32.dll shell32.dll shlwapi.dll user32.dll version.dll winmm.dll "
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | tr 'A-Z' 'a-z' | sort -u)
if [ -z "$imports" ]; then
  echo "no imports found: objdump output not understood" >&2
  status=1
fi
for import in $imports; do
  case "$system_dlls" in
    *" $import "*) ;;
    *)
      echo "imports a DLL that is not part of the system: $import" >&2
      status=1
      ;;
  esac
done

if [ "$status" -eq 0 ]; then
  echo "format: $format"
  echo "exports: $(echo $exports)"
  echo "imports: $(echo $imports)"
fi
exit "$status"
