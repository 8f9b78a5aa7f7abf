#!/usr/bin/env bash
# Usage: bench/decode-cli.sh [RUNS] [FILE.gif...]
#
# Whole-process decoding: `loopcraft-cli info FILE` against `giflib-slurp FILE` (DGifSlurp in a
# program of a few lines), each run RUNS times (default 11) in alternation, on long generated
# animations (written once by loopcraft-bench --write-inputs) or on the files given. Prints
# the median wall time of each, their ratio (above 1: ours is faster), and the peak memory of
# a load against the frame buffers it ends with.
#
# Builds in $BUILD_DIR (default build-perf) with LOOPCRAFT_BENCH=ON.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

runs=11
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
  runs=$1
  shift
fi
build=${BUILD_DIR:-build-perf}

scripts/ensure-packages.sh build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev libgif-dev
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLOOPCRAFT_BENCH=ON >/dev/null
cmake --build "$build" --target loopcraft-cli giflib-slurp loopcraft-bench loopcraft-memprobe >/dev/null

files=("$@")
if (( ${#files[@]} == 0 )); then
  inputs="$build/bench-inputs"
  if [[ ! -f $inputs/screen-long.gif ]]; then
    "$build/bench/loopcraft-bench" --write-inputs "$inputs"
  fi
  files=("$inputs"/photo-long.gif "$inputs"/cartoon-long.gif "$inputs"/screen-long.gif)
fi

ours=("$build/cli/loopcraft-cli" info)
theirs=("$build/bench/giflib-slurp")

# Wall time of one run in microseconds; the output is not kept.
elapsed() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}

# The q-quantile (0.5: the median) of the numbers on standard input, interpolated.
quantile() {
  sort -n | awk -v q="$1" '{ v[NR] = $1 } END { p = 1 + (NR - 1) * q; i = int(p); f = p - i
    print (i < NR) ? v[i] + f * (v[i + 1] - v[i]) : v[NR] }'
}

echo "runs: $runs each, alternating; machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
# The quartiles of our times show how much the machine moved them during the runs.
printf '%-28s %14s %14s %8s %20s\n' file "giflib ms" "loopcraft ms" ratio "loopcraft quartiles"
for file in "${files[@]}"; do
  # One run of each first, so that both find the file in the page cache.
  "${ours[@]}" "$file" >/dev/null
  "${theirs[@]}" "$file" >/dev/null
  a=() b=()
  for (( i = 0; i < runs; i++ )); do
    b+=("$(elapsed "${theirs[@]}" "$file")")
    a+=("$(elapsed "${ours[@]}" "$file")")
  done
  mine=$(printf '%s\n' "${a[@]}" | quantile 0.5)
  low=$(printf '%s\n' "${a[@]}" | quantile 0.25)
  high=$(printf '%s\n' "${a[@]}" | quantile 0.75)
  giflib=$(printf '%s\n' "${b[@]}" | quantile 0.5)
  awk -v f="$(basename "$file")" -v g="$giflib" -v o="$mine" -v l="$low" -v h="$high" \
    'BEGIN { printf "%-28s %14.1f %14.1f %8.2f %9.1f - %-8.1f\n", f, g / 1000, o / 1000, g / o, l / 1000, h / 1000 }'
done

echo
echo "peak memory while loading (loopcraft-memprobe):"
for file in "${files[@]}"; do
  printf '%-28s ' "$(basename "$file")"
  "$build/bench/loopcraft-memprobe" "$file" | tr '\n' ' '
  echo
done
