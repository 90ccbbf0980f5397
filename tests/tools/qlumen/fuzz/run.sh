#!/usr/bin/env bash
# Runs the fuzz target of qlumen's reading and rendering for SECONDS
# (default 60) under AddressSanitizer and UndefinedBehaviorSanitizer, from
# the seed corpus and the fixtures of damaged files, and fails on any
# report. Builds the `fuzz` preset first. Further arguments go to libFuzzer
# (-fork=N runs N processes; -runs=N stops after N inputs).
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

fuzzer=build/fuzz/tests/tools/qlumen/fuzz/qlumen_render_fuzz
corpus=build/fuzz/corpus
artifacts=build/fuzz/artifacts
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
"$fuzzer" -max_total_time="$seconds" -max_len=131072 -timeout=60 -rss_limit_mb=2048 -malloc_limit_mb=128 -close_fd_mask=3 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$corpus"
echo "fuzz: corpus $(find "$corpus" -type f | wc -l) files, $(du -sk "$corpus" | cut -f1) KiB in $corpus"
