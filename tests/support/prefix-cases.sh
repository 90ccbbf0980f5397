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
failures=0
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}
expect_equal() {  # what expected actual
  if [ "$2" != "$3" ]; then
    fail "$1: expected '$2', got '$3'"
  fi
}

booted_template() {  # ARCH -> its path
  local template=$work/template-$1
  mkdir -p "$work"
  (
    flock 9
    if [ ! -f "$template/system.reg" ]; then
      rm -rf "$template"
      WINEPREFIX=$template WINEARCH=$1 wineboot -i >/dev/null 2>&1 || true
      WINEPREFIX=$template wineserver -w || true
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

end_case() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [ "$failures" -eq 0 ]; then
    rm -rf "$case_dir"
  fi
}
