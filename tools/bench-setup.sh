#!/usr/bin/env bash
# What the benchmark scripts share: their arguments, environment and input
# generator. Sourced by a script that has set bench_script (its name),
# default_rounds and bench_tools (the commands it needs), with its arguments:
#
#   . tools/bench-setup.sh "$@"
#
# Sets repo, seconds, rounds, make_input, work and cpu; exits 2 on bad
# arguments and 1 when a tool or the input generator is missing.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo=$(pwd)

seconds=${1:-600}
rounds=${2:-$default_rounds}
case "$seconds$rounds" in *[!0-9]*) echo "usage: tools/$bench_script [SECONDS] [ROUNDS]" >&2; exit 2 ;; esac
if [ "$seconds" -lt 1 ] || [ "$rounds" -lt 1 ]; then
  echo "usage: tools/$bench_script [SECONDS] [ROUNDS] (both at least 1)" >&2
  exit 2
fi

make_input=${BENCH_MAKE_INPUT:-$repo/../shared/bench/make-input.sh}
work=${BENCH_WORK:-$repo/build/bench}
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
for tool in "${bench_tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (run tools/setup.sh)" >&2; exit 1; }
done
[ -r "$make_input" ] || { echo "bench: input generator not found: $make_input (set BENCH_MAKE_INPUT)" >&2; exit 1; }
mkdir -p "$work"
