#!/usr/bin/env bash
# Times `qlumen render` side by side with the sox and ffmpeg chains that
# users would run instead, on the same music-like input, in the same run.
#
#   tools/bench-peers.sh [SECONDS] [ROUNDS]      (defaults: 600 s, 5 rounds)
#
# Every command runs as a whole process, single-threaded, pinned to one CPU,
# interleaved in rounds (the order rotates each round) so that machine drift
# hits all alike; the medians are compared as realtime factors and ratios.
#
# qlumen's setting matches the peers' tuning (the Voice table, width 0.7,
# +2 dB boost): --param 0=0.7 (Q-lumen3D) 1=1.0 (Q-lumenEQ, the full curve)
# 2=0.55 (Q-lumenBoost, 40 x 0.55 - 20 = +2 dB) 3=0.0 (Music/Voice: Voice).
#
# Environment:
#   BENCH_MAKE_INPUT  input generator (default ../shared/bench/make-input.sh
#                     beside the repository)
#   BENCH_WORK        work folder for the input and outputs (default build/bench)
#   BENCH_CPU         CPU to pin to (default the last one)
#   QLUMEN            qlumen binary to time (default: built with the native preset)
set -euo pipefail
bench_script=bench-peers.sh
default_rounds=5
bench_tools=(sox ffmpeg taskset)
. "$(dirname "$0")/bench-setup.sh" "$@"

qlumen=${QLUMEN:-}
if [ -z "$qlumen" ]; then
  echo "bench: building qlumen (native preset, log: $work/build.log)"
  if ! { cmake --preset native && cmake --build --preset native --target qlumen; } >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    exit 1
  fi
  qlumen=$repo/build/native/tools/qlumen/qlumen
fi

in=$work/in-${seconds}s.wav
if [ ! -s "$in" ]; then
  echo "bench: generating a ${seconds} s input"
  bash "$make_input" "$in.tmp.wav" "$seconds" >/dev/null
  mv "$in.tmp.wav" "$in"
fi

# The peer chains, exactly as published with the benchmark input.
sox_chain=(sox -V1 --single-threaded "$in" -b 16 "$work/out-sox.wav" remix 1v1.2,2v-0.2 1v-0.2,2v1.2 allpass 700 0.7q allpass 2200 0.7q allpass 7000 0.7q compand 0.015,0.05 6:-80,-100,-70,-70,-20,-20,0,-11.84 4 -90 0.00499 bass -8 79.6 equalizer 250.2 1q 8 equalizer 501.3 1q 8 equalizer 800 3.16q 2 equalizer 3577.7 1q 16 treble -8 6143 compand 0,0.199 3:-2.1,-2.1,0,-2.1 2 -90 0.00499)
ffmpeg_chain=(ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1 -y -i "$in" -af aformat=sample_fmts=dblp,stereotools=mlev=1:slev=1.4,allpass=f=300:o=1:c=FL:r=f64,allpass=f=420:o=1:c=FL:r=f64,allpass=f=560:o=1:c=FL:r=f64,allpass=f=750:o=1:c=FL:r=f64,allpass=f=1000:o=1:c=FL:r=f64,allpass=f=1330:o=1:c=FL:r=f64,allpass=f=1780:o=1:c=FL:r=f64,allpass=f=2370:o=1:c=FL:r=f64,allpass=f=3160:o=1:c=FL:r=f64,allpass=f=4220:o=1:c=FL:r=f64,allpass=f=5620:o=1:c=FL:r=f64,allpass=f=7500:o=1:c=FL:r=f64,acompressor=threshold=0.1:ratio=2.45:attack=15.2:release=50:makeup=1.585:knee=2.8:link=maximum:detection=rms,lowshelf=f=79.6:g=-8:p=1:r=f64,equalizer=f=250.2:t=q:w=1:g=8:r=f64,equalizer=f=501.3:t=q:w=1:g=8:r=f64,equalizer=f=800:t=q:w=3.16:g=2:r=f64,equalizer=f=3577.7:t=q:w=1:g=16:r=f64,highshelf=f=6143:g=-8:p=1:r=f64,volume=2dB:precision=double,alimiter=limit=0.989:attack=5:release=199:level=0 -c:a pcm_s16le "$work/out-ffmpeg.wav")
qlumen_run=("$qlumen" render "$in" "$work/out-qlumen.wav" --param 0=0.7 --param 1=1.0 --param 2=0.55 --param 3=0.0)
sox_copy=(sox -V1 --single-threaded "$in" -b 16 "$work/out-copy.wav")
file_copy=(cp "$in" "$work/out-cp.wav")

names=("cp" "sox decode+encode" "sox chain" "ffmpeg chain" "qlumen")
commands=(file_copy sox_copy sox_chain ffmpeg_chain qlumen_run)
run_command() {
  local -n argv=${commands[$1]}
  taskset -c "$cpu" "${argv[@]}"
}

count=${#names[@]}
times=$work/times.txt
: >"$times"
echo "bench: ${seconds} s input, ${rounds} rounds, pinned to CPU ${cpu}"
for round in $(seq "$rounds"); do
  for step in $(seq 0 $((count - 1))); do
    index=$(((step + round - 1) % count))
    start=$(date +%s%N)
    if ! run_command "$index" >"$work/run.log" 2>&1; then
      echo "bench: '${names[$index]}' failed:" >&2
      tail -n 20 "$work/run.log" >&2
      exit 1
    fi
    end=$(date +%s%N)
    echo "$index $(((end - start) / 1000))" >>"$times"
  done
  echo "bench: round $round of $rounds done"
done

median() {  # microseconds of one command
  awk -v index_wanted="$1" '$1 == index_wanted { print $2 }' "$times" | sort -n |
    awk '{ value[NR] = $1 } END { if (NR % 2) print value[(NR + 1) / 2]; else print (value[NR / 2] + value[NR / 2 + 1]) / 2 }'
}

echo
printf '%-20s %12s %12s\n' "command" "median s" "realtime x"
medians=()
for index in $(seq 0 $((count - 1))); do
  m=$(median "$index")
  medians+=("$m")
  awk -v name="${names[$index]}" -v us="$m" -v secs="$seconds" \
    'BEGIN { printf "%-20s %12.3f %12.1f\n", name, us / 1e6, secs / (us / 1e6) }'
done
echo
awk -v q="${medians[4]}" -v s="${medians[2]}" -v f="${medians[3]}" 'BEGIN {
  printf "qlumen / sox chain:     %5.2f x  (target >= 6)\n", s / q
  printf "qlumen / ffmpeg chain:  %5.2f x  (target >= 4)\n", f / q
}'
