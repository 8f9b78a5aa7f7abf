#!/usr/bin/env bash
# Usage: bench/reduction/run.sh [BUILD_DIR]     (default BUILD_DIR: build; REPEAT=N runs, default 5)
#
# Colour reduction quality and speed: loopcraft's octree reduction with and without
# Floyd-Steinberg beside ImageMagick's `convert -colors 256` with `-dither FloydSteinberg` and
# `+dither`, on the generated pictures of Pictures.cpp. Prints markdown tables.
# Needs a build with the benchmarks: cmake -S . -B build -DLOOPCRAFT_BENCH=ON && cmake --build build
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

build=${1:-build}
repeat=${REPEAT:-5}
scripts/ensure-packages.sh imagemagick
# The package's own binary: something else called convert may come first on PATH.
convert=/usr/bin/convert-im6.q16
[[ -x $convert ]] || convert=/usr/bin/convert
bench=$build/bench/reduction/reduction-bench
cli=$build/cli/loopcraft-cli
for tool in "$bench" "$cli"; do
  if [[ ! -x $tool ]]; then
    echo "error: $tool not built; build with -DLOOPCRAFT_BENCH=ON first" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every figure is the best of $repeat runs: on a shared machine that is the run least disturbed
# by other work, the nearest to what the program itself needs.
smallest() { sort -g | head -n 1; }

# milliseconds of the fastest of $repeat runs of the command given
time_ms() {
  for ((i = 0; i < repeat; i++)); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
  done | smallest | awk '{printf "%.1f", $1 / 1000}'
}

echo "### loopcraft in-process (ReduceBitmap, best of $repeat)"
echo '```'
"$bench" measure --repeat "$repeat"
echo '```'
echo

"$bench" write "$work" >/dev/null
megapixels=$(awk 'BEGIN {printf "%.4f", 1024 * 768 / 1e6}')

echo "### ImageMagick in-process (convert -bench 3, best of $repeat: reading the BMP and quantizing)"
echo
echo "| picture | +dither 1 thread MP/s | +dither 2 threads MP/s | FloydSteinberg 1 thread MP/s | FloydSteinberg 2 threads MP/s |"
echo "|---|---|---|---|---|"
for picture in "$work"/*.bmp; do
  name=$(basename "$picture" .bmp)
  row="| $name"
  for dither in +dither "-dither FloydSteinberg"; do
    # -bench prints one line per thread count: "Performance[T]: 3i X.XXXips ..."
    rates=$(for ((i = 0; i < repeat; i++)); do
      # shellcheck disable=SC2086
      "$convert" -bench 3 "$picture" $dither -colors 256 null: 2>&1
    done | awk -v mp="$megapixels" '
      /Performance\[[12]\]/ { t = substr($1, 13, 1); sub("ips", "", $3); if ($3 > best[t]) best[t] = $3 }
      END { printf " | %.1f | %.1f", best[1] * mp, best[2] * mp }')
    row+=$rates
  done
  echo "$row |"
done
echo

echo "### Whole command: BMP in, GIF out (best wall time of $repeat runs, ms; PSNR of the GIF in dB)"
echo
echo "| picture | loopcraft-cli import --dither none | convert +dither -colors 256 | loopcraft-cli import (floyd) | convert -dither FloydSteinberg -colors 256 |"
echo "|---|---|---|---|---|"
for picture in "$work"/*.bmp; do
  name=$(basename "$picture" .bmp)
  ours_plain=$(time_ms "$cli" import "$picture" "$work/$name-ours-plain.gif" --dither none)
  theirs_plain=$(time_ms "$convert" "$picture" +dither -colors 256 "$work/$name-im-plain.gif")
  ours_fs=$(time_ms "$cli" import "$picture" "$work/$name-ours-fs.gif")
  theirs_fs=$(time_ms "$convert" "$picture" -dither FloydSteinberg -colors 256 "$work/$name-im-fs.gif")
  row="| $name"
  for result in "ours-plain:$ours_plain" "im-plain:$theirs_plain" "ours-fs:$ours_fs" "im-fs:$theirs_fs"; do
    psnr=$("$bench" psnr "$picture" "$work/$name-${result%%:*}.gif")
    row+=" | ${result#*:} ms, $psnr dB"
  done
  echo "$row |"
done
echo

echo "### Where the quality goes (PSNR dB without dithering / with Floyd-Steinberg)"
echo
echo "Our octree palette and ImageMagick's palette (from its +dither GIF), each mapped by our"
echo "cached lookup and by an exact search (sum of differences, or squared distance), with our engines."
echo
echo "| picture | palette | cached lookup | exact, sum | exact, distance |"
echo "|---|---|---|---|---|"
for picture in "$work"/*.bmp; do
  name=$(basename "$picture" .bmp)
  "$bench" breakdown "$picture" "$work/$name-im-plain.gif" |
    awk -v name="$name" '
      { v[$1, $2] = $3 " / " $4 }
      END {
        printf "| %s | octree | %s | %s | %s |\n", name, v["octree", "cached"], v["octree", "exact-sum"], v["octree", "exact-distance"]
        printf "| %s | ImageMagick | %s | %s | %s |\n", name, v["other", "cached"], v["other", "exact-sum"], v["other", "exact-distance"]
      }'
done
