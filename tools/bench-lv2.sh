#!/usr/bin/env bash
# Times the LV2 build in one run: the plug-in's run() beside the effect
# alone at 64, 256 and 1024 frames (and 1, as lv2apply calls it), and
# lv2apply of a long file beside `qlumen render` of it.
#
#   tools/bench-lv2.sh [SECONDS] [ROUNDS]      (defaults: 600 s, 3 rounds)
#
# Whole commands run pinned to one CPU, interleaved in rounds (the order
# rotates each round), and their medians are compared; the run() rows are
# qlumen_bench's, repeated and interleaved by the benchmark library. Both
# file commands write the effect's stream with its latency kept, in the
# input's 16-bit format, without dither (libsndfile's conversion, in
# lv2apply, and qlumen's own round differently by a step). Two more rows split lv2apply's
# time: our own lilv host (qlumen-lv2-file-host) making the same one-frame
# runs but reading and writing in large chunks, and making runs of 1024.
#
# Environment:
#   BENCH_MAKE_INPUT  input generator (default ../shared/bench/make-input.sh
#                     beside the repository)
#   BENCH_WORK        work folder for the input and outputs (default build/bench)
#   BENCH_CPU         CPU to pin to (default the last one)
set -euo pipefail
bench_script=bench-lv2.sh
default_rounds=3
bench_tools=(lv2apply taskset python3)
. "$(dirname "$0")/bench-setup.sh" "$@"

echo "bench: building the native preset's qlumen, LV2 bundle and benchmarks (log: $work/build-lv2.log)"
if ! { cmake --preset native && cmake --build --preset native --target qlumen lv2 qlumen_bench qlumen_lv2_file_host; } \
  >"$work/build-lv2.log" 2>&1; then
  tail -n 40 "$work/build-lv2.log" >&2
  exit 1
fi
build=$repo/build/native
export LV2_PATH=$build/lib/lv2
uri=http://q-lumen.org/lv2/enhancer

in=$work/in-${seconds}s.wav
if [ ! -s "$in" ]; then
  echo "bench: generating a ${seconds} s input"
  bash "$make_input" "$in.tmp.wav" "$seconds" >/dev/null
  mv "$in.tmp.wav" "$in"
fi

qlumen_run=("$build/tools/qlumen/qlumen" render "$in" "$work/out-qlumen.wav" --keep-latency --dither none)
lv2apply_run=(lv2apply -i "$in" -o "$work/out-lv2apply.wav" "$uri")
host_1=("$build/benchmarks/qlumen-lv2-file-host" --block 1 "$in" "$work/out-host-1.wav")
host_1024=("$build/benchmarks/qlumen-lv2-file-host" --block 1024 "$in" "$work/out-host-1024.wav")
names=("qlumen render" "lv2apply" "own lilv host, runs of 1" "own lilv host, runs of 1024")
commands=(qlumen_run lv2apply_run host_1 host_1024)
run_command() {
  local -n argv=${commands[$1]}
  taskset -c "$cpu" "${argv[@]}"
}

count=${#names[@]}
times=$work/times-lv2.txt
: >"$times"
echo "bench: ${seconds} s input, ${rounds} rounds, pinned to CPU ${cpu}"
for round in $(seq "$rounds"); do
  for step in $(seq 0 $((count - 1))); do
    index=$(((step + round - 1) % count))
    start=$(date +%s%N)
    if ! run_command "$index" >"$work/run-lv2.log" 2>&1; then
      echo "bench: '${names[$index]}' failed:" >&2
      tail -n 20 "$work/run-lv2.log" >&2
      exit 1
    fi
    end=$(date +%s%N)
    echo "$index $(((end - start) / 1000))" >>"$times"
  done
  echo "bench: round $round of $rounds done"
done
# The three hosts of the plug-in wrote the same file.
for other in out-host-1.wav out-host-1024.wav; do
  cmp -s "$work/out-lv2apply.wav" "$work/$other" || echo "bench: note: $other differs from lv2apply's output" >&2
done

median() {  # microseconds of one command
  awk -v index_wanted="$1" '$1 == index_wanted { print $2 }' "$times" | sort -n |
    awk '{ value[NR] = $1 } END { if (NR % 2) print value[(NR + 1) / 2]; else print (value[NR / 2] + value[NR / 2 + 1]) / 2 }'
}

echo
printf '%-30s %10s %12s %14s\n' "file command" "median s" "realtime x" "/ qlumen render"
base=$(median 0)
for index in $(seq 0 $((count - 1))); do
  m=$(median "$index")
  awk -v name="${names[$index]}" -v us="$m" -v secs="$seconds" -v base="$base" \
    'BEGIN { printf "%-30s %10.3f %12.1f %14.2f\n", name, us / 1e6, secs / (us / 1e6), us / base }'
done
echo "(target: lv2apply within 1.2 of qlumen render)"

echo
echo "bench: run() beside the effect alone (qlumen_bench, pinned to CPU ${cpu})"
taskset -c "$cpu" "$build/benchmarks/qlumen_bench" --benchmark_filter='BM_(EffectAlone|Lv2Run)/' \
  --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true \
  --benchmark_format=json --benchmark_out="$work/lv2-run.json" --benchmark_out_format=json >/dev/null
python3 - "$work/lv2-run.json" <<'EOF'
import json, statistics, sys
rows = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    kind, mode, block = b["run_name"].split("/")[:3]
    rows.setdefault((mode, int(block)), {}).setdefault(kind, []).append(b["cpu_time"])
print("%-6s %6s %16s %16s %12s" % ("mode", "frames", "effect ns/run", "LV2 run() ns", "LV2/effect"))
for (mode, block) in sorted(rows, key=lambda k: (k[0] != "Music", k[1])):
    effect = statistics.median(rows[(mode, block)]["BM_EffectAlone"])
    plugin = statistics.median(rows[(mode, block)]["BM_Lv2Run"])
    print("%-6s %6d %16.0f %16.0f %12.3f" % (mode, block, effect, plugin, plugin / effect))
print("(target: within 1.10 at 64, 256 and 1024 frames)")
EOF
