#!/usr/bin/env bash
# Every test: the native build, the 32- and 64-bit Windows builds under Wine,
# the native tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, and a minute of
# fuzzing qlumen's reading. Every build treats warnings as errors.
#
#   tools/test.sh
#
# It first checks that every C++ file is formatted as .clang-format says.
# Build output goes to build/test-logs/; test results are printed. Exits
# non-zero if any build or test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

logs=build/test-logs
mkdir -p "$logs"

# The Windows tests create windows: give them a virtual display unless one
# is there already.
. tools/xvfb.sh
qlumen_start_xvfb "$logs"

failures=()

echo
echo "== format: every C++ file as .clang-format says"
if ! tools/check-format.sh; then
  failures+=("format")
fi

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
run_preset win64
run_preset native-asan
run_preset native-tsan

# A fixed sequence, so that a report here can be had again; longer runs
# (see the README) take their own. Each input is read by name and from a
# pipe.
echo
echo "== fuzz: qlumen's reading by name and from a pipe for 60 s (log: $logs/fuzz.log)"
if tests/tools/qlumen/fuzz/run.sh 60 -seed=1 >"$logs/fuzz.log" 2>&1; then
  grep -E '^(stat::average_exec_per_sec|fuzz: corpus)' "$logs/fuzz.log" || true
else
  tail -n 60 "$logs/fuzz.log" >&2
  failures+=("fuzz")
fi

echo
if [ ${#failures[@]} -gt 0 ]; then
  echo "test: FAILED: ${failures[*]}"
  exit 1
fi
echo "test: all builds and tests passed"
