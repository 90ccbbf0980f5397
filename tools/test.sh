#!/usr/bin/env bash
# Every test: the native build, the Windows build under Wine, and the native
# tests again under AddressSanitizer with UndefinedBehaviorSanitizer and
# under ThreadSanitizer. Every build treats warnings as errors.
#
#   tools/test.sh
#
# Build output goes to build/test-logs/; test results are printed. Exits
# non-zero if any build or test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

logs=build/test-logs
mkdir -p "$logs"

# The Windows tests create windows: give them a virtual display unless one
# is there already.
xvfb_pid=
stop_xvfb() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi; }
trap stop_xvfb EXIT
if [ -z "${DISPLAY:-}" ]; then
  display_file=$logs/xvfb-display
  : >"$display_file"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >"$logs/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$display_file" ]; then
    echo "test: Xvfb did not start (see $logs/xvfb.log)" >&2
    exit 1
  fi
  export DISPLAY=:$(head -n 1 "$display_file")
  echo "test: Xvfb on display $DISPLAY"
fi

failures=()

# run_preset PRESET [CTEST ARGS...]
run_preset() {
  local preset=$1
  shift
  local log=$logs/$preset.log
  echo
  echo "== $preset: configure and build (log: $log)"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    failures+=("$preset build")
    return 0
  fi
  echo "== $preset: tests"
  if ! ctest --preset "$preset" "$@"; then
    failures+=("$preset tests")
  fi
}

run_preset native
run_preset win32
run_preset native-asan
run_preset native-tsan

echo
if [ ${#failures[@]} -gt 0 ]; then
  echo "test: FAILED: ${failures[*]}"
  exit 1
fi
echo "test: all builds and tests passed"
