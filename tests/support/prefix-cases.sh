#!/usr/bin/env bash
# The case fixture of the shell tests that run each case in a fresh Wine
# prefix. Sourced, after the test has set $work:
#
#   . tests/support/prefix-cases.sh
#
#   start_case NAME ARCH   $case_name, an empty $case_dir, and WINEPREFIX (with
#                          WINEARCH) a copy of a freshly booted ARCH prefix,
#                          booted once under $work (concurrent tests wait)
#   fail TEXT              counts a failed check of the case
#   expect_equal WHAT EXPECTED ACTUAL
#   end_case               stops the prefix's processes; keeps $case_dir only
#                          when something failed, for a look afterwards
#   wait_until WHAT COMMAND...
#                          polls COMMAND until it succeeds; a failed check
#                          (status 1) when $wait_limit seconds pass first
#
# It also sets what the tests share: Wine quiet and without the .NET and
# HTML runtimes' installers, none of the stand-in registrar's switches
# inherited, and the module's two classes.
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
unset QLUMEN_REGISTRAR_LOG QLUMEN_REGISTRAR_REGISTER_RESULT QLUMEN_REGISTRAR_UNREGISTER_RESULT
plugin_clsid='{CC7C345E-41F5-45F7-B63F-5FBC6D5B4D78}'
page_clsid='{7C2FE4EB-56B8-46E2-8FEC-988C667B63DD}'
# Longer than any program or wait of these tests takes, even on a loaded
# machine; a dialog waiting for a click in silent mode hangs until then.
wait_limit=300

# Every Wine program the tests start ends by the deadline (timeout runs the
# program wine, not this function).
wine() { timeout "$wait_limit" wine "$@"; }

. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

booted_template() {  # ARCH -> its path
  local template=$work/template-$1
  mkdir -p "$work"
  (
    flock 9
    if [ ! -f "$template/system.reg" ]; then
      rm -rf "$template"
      WINEPREFIX=$template WINEARCH=$1 timeout "$wait_limit" wineboot -i >/dev/null 2>&1 || true
      WINEPREFIX=$template timeout "$wait_limit" wineserver -w || true
    fi
  ) 9>"$work/template-$1.lock"
  echo "$template"
}

start_case() {  # NAME ARCH
  case_name=$1
  case_dir=$work/$1
  rm -rf "$case_dir"
  mkdir -p "$case_dir"
  cp -a "$(booted_template "$2")" "$case_dir/prefix"
  export WINEPREFIX=$case_dir/prefix WINEARCH=$2
}

wait_until() {  # WHAT COMMAND...
  local what=$1 deadline=$((SECONDS + wait_limit))
  shift
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      fail "$what: still not so after $wait_limit s"
      return 1
    fi
    sleep 0.1
  done
}

end_case() {
  wineserver -k >/dev/null 2>&1 || true
  timeout "$wait_limit" wineserver -w >/dev/null 2>&1 || fail "the prefix's Wine server did not stop"
  if [ "$failures" -eq 0 ]; then
    rm -rf "$case_dir"
  fi
}
