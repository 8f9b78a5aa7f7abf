#!/usr/bin/env bash
# Usage: bench/video/run.sh [BUILD_DIR]   (default BUILD_DIR: build; CLIPS=testsrc2,grain,
#                                         SECONDS_LONG=60 the clip's length, RUNS=3)
#
# Video in: a 1280 x 720 H.264 clip at 30 frames a second made into a GIF of 10 frames a second,
# 480 pixels wide, by `loopcraft-cli import-video` and by FFmpeg's own GIF pipeline
# (fps, Lanczos scale, palettegen, paletteuse) on the same range: bytes, wall time (median of
# RUNS, the two tools taking turns) and their ratio, and how faithfully each GIF shows the clip
# (PSNR and SSIM of every frame against FFmpeg's own decoding of it at the same ticks and size,
# measured through giflib by bench/quality/GifFidelity.cpp).
# Video out: `loopcraft-cli export-video` of a few animations to WebP, APNG, MP4 and WebM, the
# bytes of each beside the GIF's. Prints markdown tables.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

build=${1:-build}
seconds=${SECONDS_LONG:-60}
runs=${RUNS:-3}
IFS=, read -r -a clips <<<"${CLIPS:-testsrc2,grain}"
scripts/ensure-packages.sh ffmpeg libgif-dev g++ >&2
cli=$(realpath "$build/cli/loopcraft-cli")
if [[ ! -x $cli || ! -x $build/cli/loopcraft-cli-app ]]; then
  echo "error: $cli not built; build it first: cmake --build $build --target loopcraft-cli loopcraft-cli-app" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ -n ${KEEP:-} ]]; then trap - EXIT; echo "work folder: $work" >&2; fi
c++ -O2 -std=c++20 -o "$work/gif-fidelity" bench/quality/GifFidelity.cpp -lgif

# Wall seconds of a command, its output dropped; a failure stops the benchmark.
timed() {
  local start end
  start=$(date +%s%N)
  if ! "$@" >/dev/null 2>"$work/err"; then
    echo "error: $* failed: $(cat "$work/err")" >&2
    exit 1
  fi
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN {printf "%.2f", ns / 1e9}'
}
median() { tr ' ' '\n' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

fps=10
width=480
height=270
# Each tick takes the frame on screen at it, as import-video does: FFmpeg's fps filter rounds a
# frame's time to the nearest tick by default, which takes the frame a third of a tick later.
# The reference and FFmpeg's GIF take the same frames as ours, so that the figures compare
# pictures, not moments.
scale="fps=$fps:round=up,scale=$width:-2:flags=lanczos"
echo "## Import of ${seconds} s of 1280 x 720 at $fps frames a second, $width pixels wide"
echo
echo "| clip | tool | bytes | PSNR dB | SSIM | lowest SSIM | time s | time / FFmpeg's |"
echo "|---|---|---|---|---|---|---|---|"
for clip in "${clips[@]}"; do
  case $clip in
  # The moving test picture: sharp edges, flat colours, a counter and a sweeping line.
  testsrc2) source="testsrc2=size=1280x720:rate=30" ;;
  # Soft colours drifting under film grain that changes every frame, standing in for camera
  # footage.
  grain) source="gradients=size=1280x720:rate=30:speed=0.02:n=4:seed=7:c0=#1f3f9f:c1=#e0a030:c2=#30b060:c3=#c03070,noise=alls=10:allf=t+u" ;;
  *) echo "unknown clip $clip" >&2; exit 2 ;;
  esac
  d=$work/$clip
  mkdir -p "$d"
  # As a phone or a screen recorder writes it: H.264, 4:2:0, good quality, its colours in BT.709
  # and saying so (an HD clip that does not say is shown in BT.709 by players and by
  # import-video, but converted in BT.601 by FFmpeg).
  ffmpeg -nostdin -loglevel error -f lavfi -i "$source" -t "$seconds" \
    -vf "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" -colorspace bt709 -color_primaries bt709 \
    -color_trc bt709 -c:v libx264 -preset veryfast -crf 18 "$d/clip.mp4"
  ffmpeg -nostdin -loglevel error -i "$d/clip.mp4" -vf "$scale,format=rgb24" -f rawvideo "$d/reference.rgb"
  ours=()
  theirs=()
  for ((run = 0; run < runs; run++)); do
    ours+=("$(timed "$cli" import-video "$d/clip.mp4" "$d/ours.gif" --fps "$fps" --width "$width")")
    theirs+=("$(timed ffmpeg -nostdin -loglevel error -y -i "$d/clip.mp4" \
      -vf "$scale,split[a][b];[a]palettegen[p];[b][p]paletteuse" "$d/ffmpeg.gif")")
  done
  t_ours=$(echo "${ours[*]}" | median)
  t_theirs=$(echo "${theirs[*]}" | median)
  for tool in ours ffmpeg; do
    read -r _ psnr ssim low < <("$work/gif-fidelity" "$d/reference.rgb" "$width" "$height" "$fps" "$d/$tool.gif")
    if [[ $tool == ours ]]; then
      label="loopcraft-cli import-video"
      t=$t_ours
    else
      label="FFmpeg palettegen/paletteuse"
      t=$t_theirs
    fi
    ratio=$(awk -v a="$t" -v b="$t_theirs" 'BEGIN {printf "%.2f", a / b}')
    echo "| $clip | $label | $(stat -c %s "$d/$tool.gif") | $psnr | $ssim | $low | $t | $ratio |"
  done
done
echo
echo "Times are wall seconds, medians of $runs runs of each tool taking turns."
echo

echo "## Export of animations to other formats (default quality)"
echo
echo "| animation | frames | GIF bytes | WebP | APNG | MP4 | WebM |"
echo "|---|---|---|---|---|---|---|"
samples=("$build"/Images/*.gif)
for clip in "${clips[@]}"; do
  # Ten seconds of the imported clip, as one posts it.
  "$cli" import-video "$work/$clip/clip.mp4" "$work/$clip-10s.gif" --to 10 --fps "$fps" --width "$width" 2>/dev/null
  samples+=("$work/$clip-10s.gif")
done
for gif in "${samples[@]}"; do
  name=$(basename "$gif" .gif)
  frames=$("$cli" info "$gif" | awk '/^Frames:/ {print $2; exit}')
  row="| $name | ${frames:-?} | $(stat -c %s "$gif")"
  for ext in webp png mp4 webm; do
    "$cli" export-video "$gif" "$work/$name.$ext" >/dev/null 2>&1 && row="$row | $(stat -c %s "$work/$name.$ext")" ||
      row="$row | failed"
  done
  echo "$row |"
done
