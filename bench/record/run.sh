#!/usr/bin/env bash
# Usage: bench/record/run.sh [BUILD_DIR]   (default BUILD_DIR: build-perf; RUN_SECONDS=N a
#                                          recording, default 60; SCREENS="desktop video")
#
# The screen recorder beside the ffmpeg program's x11grab writing a GIF file directly, on a
# 1280 x 720 Xvfb screen kept busy by screen-activity, at 15 and 30 frames a second: pictures
# taken and left out, what the recording holds a minute, peak memory, the GIF's size and the time
# it took to make. Then the time one picture of the whole screen takes, through xcb's shared
# memory and through x11grab. Prints markdown tables.
# Needs a build with the benchmarks: cmake -S . -B build-perf -DLOOPCRAFT_BENCH=ON && cmake --build build-perf
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

build=${1:-build-perf}
seconds=${RUN_SECONDS:-60}
screens=${SCREENS:-desktop video}
scripts/ensure-packages.sh xvfb ffmpeg time
bench=$build/bench/record/record-bench
activity=$build/bench/record/screen-activity
for tool in "$bench" "$activity"; do
  if [[ ! -x $tool ]]; then
    echo "error: $tool not built; build with -DLOOPCRAFT_BENCH=ON first" >&2
    exit 1
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the descriptor given.
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for ((i = 0; i < 100; i++)); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || { echo "error: Xvfb did not start" >&2; exit 1; }
display=:$(head -n 1 "$work/display")

frames_in() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}
megabytes() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

echo "Screen $display, 1280 x 720, ${seconds} s a recording, $(nproc) cores, $(date -u +%F)"
echo
echo "| screen | fps | program | pictures | left out | held a minute | peak memory recording / in all | GIF | made in |"
echo "|---|---|---|---|---|---|---|---|---|"
for screen in $screens; do
  "$activity" "$display" "$screen" &
  activity_pid=$!
  pids+=("$activity_pid")
  sleep 1
  for fps in 15 30; do
    expected=$((fps * seconds))
    # Peak memory from the kernel's count for both programs (GNU time's %M, in KiB).
    /usr/bin/time -f "%M" -o "$work/rss" "$bench" record "$display" "$fps" "$seconds" "$work/ours.gif" >"$work/ours.txt"
    read -r taken dropped < <(sed -n 's/.*: \([0-9]*\) pictures, \([0-9]*\) left out.*/\1 \2/p' "$work/ours.txt")
    held=$(sed -n 's/.*(\([0-9.]*\) MB a minute).*/\1/p' "$work/ours.txt")
    made=$(sed -n 's/.*GIF made in \([0-9.]*\) s.*/\1/p' "$work/ours.txt")
    recording_peak=$(sed -n 's/.*peak memory while recording \([0-9]*\) MB.*/\1/p' "$work/ours.txt")
    limit=$(grep -o 'ended at the [a-z ]*' "$work/ours.txt" || true)
    echo "| $screen | $fps | loopcraft | $taken of $expected${limit:+ ($limit)} | $dropped | $held MB |" \
      "$recording_peak / $(($(cat "$work/rss") / 1024)) MB |" \
      "$(megabytes "$(stat -c %s "$work/ours.gif")") MB | $made s after |"
    # x11grab writes the GIF as it grabs: what it holds is its own buffers, and a picture it
    # could not take in time is taken late, or never when the run ends first.
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/rss" ffmpeg -hide_banner -nostdin -loglevel error -f x11grab -draw_mouse 0 \
      -framerate "$fps" -video_size 1280x720 -i "$display" -t "$seconds" -y "$work/ffmpeg.gif"
    end=$(date +%s%N)
    written=$(frames_in "$work/ffmpeg.gif")
    wall=$(awk -v n=$((end - start)) 'BEGIN { printf "%.1f", n / 1e9 }')
    echo "| $screen | $fps | ffmpeg x11grab | $written of $expected | $((expected > written ? expected - written : 0)) |" \
      "none (streams) | $(($(cat "$work/rss") / 1024)) MB in all | $(megabytes "$(stat -c %s "$work/ffmpeg.gif")") MB |" \
      "${wall} s in all |"
  done
  kill "$activity_pid" 2>/dev/null || true
  wait "$activity_pid" 2>/dev/null || true
done

echo
echo "| one picture of 1280 x 720 | time |"
echo "|---|---|"
"$bench" grab "$display" 300 | sed -n 's/.*: \([0-9.]*\) ms a picture.*/| xcb shared memory (record-bench grab) | \1 ms |/p'
start=$(date +%s%N)
ffmpeg -hide_banner -nostdin -loglevel error -f x11grab -draw_mouse 0 -framerate 1000 -video_size 1280x720 \
  -i "$display" -frames:v 300 -f null -
end=$(date +%s%N)
awk -v n=$((end - start)) 'BEGIN { printf "| ffmpeg x11grab to nothing (-f null, start-up included) | %.2f ms |\n", n / 1e6 / 300 }'
