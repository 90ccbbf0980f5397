#!/usr/bin/env bash
# Runs the fuzz target of qlumen's reading and rendering for SECONDS
# (default 60) under AddressSanitizer and UndefinedBehaviorSanitizer, from
# the seed corpus and the fixtures of damaged files, and fails on any
# report. Builds the `fuzz` preset first. Further arguments go to libFuzzer
# (-jobs=N -workers=N: N runs side by side, each with its log
# build/fuzz/fuzz-K.log; -seed=N: a given sequence).
#
#   tests/tools/qlumen/fuzz/run.sh [SECONDS] [LIBFUZZER OPTIONS...]
#
# The corpus grows in build/fuzz/corpus and is kept, so that each run goes
# on from the last; an input that makes a report is kept in
# build/fuzz/artifacts/ and can be replayed with
#   build/fuzz/tests/tools/qlumen/fuzz/qlumen_render_fuzz FILE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../../.." && pwd)
seconds=${1:-60}
shift || true
cd "$top"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

# In the build tree: with -jobs, libFuzzer writes each job's log,
# fuzz-K.log, where it runs.
cd build/fuzz
fuzzer=tests/tools/qlumen/fuzz/qlumen_render_fuzz
corpus=corpus
artifacts=artifacts
mkdir -p "$corpus" "$artifacts"
# libFuzzer names corpus files by their contents: a seed already there is
# not added twice.
cp -n "$here"/corpus/* "$corpus"/
for fixture in "$here"/../fixtures/hostile/*; do
  case $fixture in *.sh | *'*') continue ;; esac
  cp -n "$fixture" "$corpus"/
done

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$here/lsan-suppressions.txt:print_suppressions=0
# Inputs up to 128 KiB, room for the largest fixture; libFuzzer starts with
# short ones and lets them grow. One input taking longer than 60 s is a
# fault too (a read that never ends), and so is a single allocation over
# 128 MB: the render's buffers have a fixed budget whatever the header says.
before=$(find "$artifacts" -type f | wc -l)
status=0
"$fuzzer" -max_total_time="$seconds" -max_len=131072 -timeout=60 -rss_limit_mb=2048 -malloc_limit_mb=128 -close_fd_mask=3 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$corpus" || status=$?
echo "fuzz: corpus $(find "$corpus" -type f | wc -l) files, $(du -sk "$corpus" | cut -f1) KiB in build/fuzz/$corpus"
# With -jobs the parent's status does not say whether a job found a fault;
# what it kept does.
after=$(find "$artifacts" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$after" -gt "$before" ]; then
  echo "fuzz: FAILED (status $status; $((after - before)) new inputs in build/fuzz/$artifacts)" >&2
  exit 1
fi
