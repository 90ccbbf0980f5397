#!/usr/bin/env bash
# Registration of DOZUZUVUD.dll with regsvr32, each case in a fresh Wine
# prefix of the build's architecture (a copy of one freshly booted template):
#   - no media-player registrar: registration fails (regsvr32 status 5,
#     REGDB_E_CLASSNOTREG) and writes no class keys;
#   - with the stand-in registrar: the player's registration receives the
#     plug-in's name, description, type, class and media type; the class keys
#     are written; registering again clears what was added under them;
#     unregistering tells the player, ignores its refusal, removes both class
#     keys and keeps CLSID; unregistering again still succeeds;
#   - the player refuses: its error comes back and no class key is written;
#   - in a 64-bit prefix, given the 32-bit module too: each registers in the
#     registry view of its own bitness and neither registering nor
#     unregistering one touches the other's keys.
set -euo pipefail

while [ $# -gt 0 ]; do
  case $1 in
    --module) module=$2 ;;
    --registrar) registrar=$2 ;;
    --caller) caller=$2 ;;
    --register-script) register_script=$2 ;;
    --work) work=$2 ;;
    --arch) arch=$2 ;;
    --module32) module32=$2 ;;
    --registrar32) registrar32=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

export WINEARCH=${arch:-win32}
. "$(dirname "$0")/../../cmake/wine-prefix.sh"
. "$(dirname "$0")/../support/prefix-cases.sh"

registrar_clsid='{5569E7F5-424B-4B93-89CA-79D17924689A}'
dsp_type='{6434BAEA-4954-498D-ABD5-2B07123E1F04}'

fresh_prefix() {
  start_case "$1" "$WINEARCH"
  module_path=$(winepath -w "$module" | tr -d '\r')
  registrar_path=$(winepath -w "$registrar" | tr -d '\r')
  regsvr32=$(qlumen_regsvr32_for "$module")
  # The registry view of the module's bitness (Wine's reg.exe would read the
  # 32-bit view of a 64-bit prefix by default).
  if [ "$(qlumen_pe_machine "$module")" = x86-64 ]; then reg_view=/reg:64; else reg_view=/reg:32; fi
  log=$case_dir/registrar.log
  : >"$log"
  export QLUMEN_REGISTRAR_LOG
  QLUMEN_REGISTRAR_LOG=$(winepath -w "$log" | tr -d '\r')
  unset QLUMEN_REGISTRAR_REGISTER_RESULT QLUMEN_REGISTRAR_UNREGISTER_RESULT
}

regsvr32_status() {  # [/u] DLL
  local status=0
  wine "$regsvr32" /s "$@" >/dev/null 2>&1 || status=$?
  echo "$status"
}

call_export() {  # EXPORT -> the HRESULT it returned
  wine "$caller" "$module_path" "$1" 2>/dev/null | tr -d '\r'
}

key_exists() {
  wine reg query "$1" "$reg_view" >/dev/null 2>&1
}

# The text of a REG_SZ value (default value without a name).
text_value() {  # KEY [NAME]
  local selector=(/ve)
  if [ $# -gt 1 ]; then
    selector=(/v "$2")
  fi
  wine reg query "$1" "${selector[@]}" "$reg_view" 2>/dev/null | tr -d '\r' | sed -n 's/.*    REG_SZ    //p'
}

# check_class_keys and check_no_class_keys look at $module_path in $reg_view.
check_class_keys() {  # CLSID NAME
  local key="HKCR\\CLSID\\$1"
  expect_equal "default value of $1" "$2" "$(text_value "$key")"
  expect_equal "server of $1" "$module_path" "$(text_value "$key\\InprocServer32")"
  expect_equal "threading model of $1" Apartment "$(text_value "$key\\InprocServer32" ThreadingModel)"
}

check_no_class_keys() {
  for clsid in "$plugin_clsid" "$page_clsid"; do
    if key_exists "HKCR\\CLSID\\$clsid"; then
      fail "class key $clsid exists"
    fi
  done
}

register_record="WMPRegisterPlayerPlugin
friendlyName='TORVEL Soft Q-lumen'
description='Lumen Enricher'
uninstallString=(null)
priority=1
pluginType=$dsp_type
clsid=$plugin_clsid
mediaTypeCount=1
mediaType={73647561-0000-0010-8000-00AA00389B71} {00000001-0000-0010-8000-00AA00389B71}"

unregister_record="WMPUnRegisterPlayerPlugin
pluginType=$dsp_type
clsid=$plugin_clsid"

# --- No registrar in the prefix -------------------------------------------
fresh_prefix without_registrar
expect_equal "regsvr32 status" 5 "$(regsvr32_status "$module_path")"
expect_equal "DllRegisterServer" 0x80040154 "$(call_export DllRegisterServer)"
expect_equal "DllUnregisterServer" 0x80040154 "$(call_export DllUnregisterServer)"
check_no_class_keys
end_case

# --- Register, register again, unregister ---------------------------------
fresh_prefix register_and_unregister
status=0
timeout "$wait_limit" bash "$register_script" --arch "$WINEARCH" --registrar "$registrar" "$WINEPREFIX" "$module" || status=$?
expect_equal "register-in-prefix status" 0 "$status"
if ! key_exists "HKCR\\CLSID\\$registrar_clsid"; then
  fail "the stand-in registrar was not registered"
fi
expect_equal "what the player received" "$register_record" "$(cat "$log")"
check_class_keys "$plugin_clsid" "Kestrel Class"
check_class_keys "$page_clsid" "Kestrel PropertyPage Class"

wine reg add "HKCR\\CLSID\\$plugin_clsid\\Stray" /f "$reg_view" >/dev/null 2>&1
wine reg add "HKCR\\CLSID\\$page_clsid\\Stray\\Deeper" /f "$reg_view" >/dev/null 2>&1
key_exists "HKCR\\CLSID\\$plugin_clsid\\Stray" || fail "could not add a stray key"
expect_equal "second regsvr32 status" 0 "$(regsvr32_status "$module_path")"
for clsid in "$plugin_clsid" "$page_clsid"; do
  if key_exists "HKCR\\CLSID\\$clsid\\Stray"; then
    fail "registering again left the stray key under $clsid"
  fi
done
check_class_keys "$plugin_clsid" "Kestrel Class"
check_class_keys "$page_clsid" "Kestrel PropertyPage Class"
expect_equal "player registrations" "$register_record
$register_record" "$(cat "$log")"

: >"$log"
export QLUMEN_REGISTRAR_UNREGISTER_RESULT=0x80004005
expect_equal "regsvr32 /u status, the player refusing" 0 "$(regsvr32_status /u "$module_path")"
expect_equal "what the player received" "$unregister_record" "$(cat "$log")"
check_no_class_keys
key_exists 'HKCR\CLSID' || fail "CLSID was removed"
key_exists "HKCR\\CLSID\\$registrar_clsid" || fail "another class under CLSID was removed"
unset QLUMEN_REGISTRAR_UNREGISTER_RESULT
expect_equal "DllUnregisterServer when not registered" 0x00000000 "$(call_export DllUnregisterServer)"
end_case

# --- The player refuses the registration -----------------------------------
fresh_prefix player_refuses
expect_equal "registrar regsvr32 status" 0 "$(regsvr32_status "$registrar_path")"
export QLUMEN_REGISTRAR_REGISTER_RESULT=0x80070005
expect_equal "regsvr32 status" 5 "$(regsvr32_status "$module_path")"
expect_equal "DllRegisterServer" 0x80070005 "$(call_export DllRegisterServer)"
expect_equal "what the player received" "$register_record
$register_record" "$(cat "$log")"
check_no_class_keys
end_case

# --- Both modules side by side in a 64-bit prefix --------------------------
if [ -n "${module32:-}" ]; then
  fresh_prefix side_by_side
  module64_path=$module_path
  module32_path=$(winepath -w "$module32" | tr -d '\r')
  check_both() {  # 32-BIT-STATE 64-BIT-STATE (registered or absent)
    local view path state
    for view in 32 64; do
      if [ "$view" = 32 ]; then path=$module32_path state=$1; else path=$module64_path state=$2; fi
      if [ "$state" = registered ]; then
        reg_view=/reg:$view module_path=$path check_class_keys "$plugin_clsid" "Kestrel Class"
        reg_view=/reg:$view module_path=$path check_class_keys "$page_clsid" "Kestrel PropertyPage Class"
      else
        reg_view=/reg:$view check_no_class_keys
      fi
    done
  }
  status=0
  timeout "$wait_limit" bash "$register_script" --arch win64 --registrar "$registrar32" "$WINEPREFIX" "$module32" || status=$?
  expect_equal "32-bit register-in-prefix status" 0 "$status"
  check_both registered absent
  timeout "$wait_limit" bash "$register_script" --arch win64 --registrar "$registrar" "$WINEPREFIX" "$module" || status=$?
  expect_equal "64-bit register-in-prefix status" 0 "$status"
  check_both registered registered
  expect_equal "each player registration" "$register_record
$register_record" "$(cat "$log")"

  expect_equal "64-bit regsvr32 /u status" 0 "$(regsvr32_status /u "$module64_path")"
  check_both registered absent
  expect_equal "64-bit regsvr32 status" 0 "$(regsvr32_status "$module64_path")"
  expect_equal "32-bit regsvr32 /u status" 0 \
    "$(regsvr32='C:\windows\syswow64\regsvr32.exe' regsvr32_status /u "$module32_path")"
  check_both absent registered
  end_case
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; prefixes kept under $work" >&2
  exit 1
fi
echo "registration: all checks passed"
