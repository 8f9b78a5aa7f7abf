#!/usr/bin/env bash
# Usage: bench/optimize/compare-gifsicle.sh [BUILD_DIR]   (default BUILD_DIR: build; REPEAT=N runs, default 3)
#
# Output size and time of `loopcraft-cli optimize` beside gifsicle -O2 and -O3 on the animated
# sample files. Every animation is first coalesced by `gifsicle --unoptimize` (each frame the
# whole picture), so that both programs start from the same unoptimized frames; the animations
# as they come are measured too. Prints markdown tables.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

build=${1:-build}
repeat=${REPEAT:-3}
corpus=../shared/corpus
scripts/ensure-packages.sh gifsicle >&2
cli=$build/cli/loopcraft-cli
if [[ ! -x $cli ]]; then
  echo "error: $cli not built; build it first: cmake --build $build --target loopcraft-cli" >&2
  exit 1
fi
if [[ ! -f $corpus/index.csv ]]; then
  echo "error: no sample files at $corpus" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# milliseconds of the fastest of $repeat runs of the command given; fails when it fails
time_ms() {
  local best=
  for ((i = 0; i < repeat; i++)); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || return 1
    end=$(date +%s%N)
    local us=$(((end - start) / 1000))
    if [[ -z $best || $us -lt $best ]]; then best=$us; fi
  done
  awk -v us="$best" 'BEGIN {printf "%.1f", us / 1000}'
}

size() { stat -c %s "$1"; }

# The animated samples that are not cut short, one path a line. Paths may hold commas: the
# index quotes them.
python3 - "$corpus" >"$work/files" <<'EOF'
import csv, os, sys
root = sys.argv[1]
seen = set()
with open(os.path.join(root, "index.csv"), newline="") as index:
    for row in csv.DictReader(index):
        if not row["frames"] or int(row["frames"]) < 2 or row["truncated_in"] or row["sha256"] in seen:
            continue
        seen.add(row["sha256"])
        print(os.path.join(root, row["source"], row["path"]))
EOF

# name | input | loopcraft defaults | loopcraft --drop-invisible | gifsicle -O2 | gifsicle -O3 |
# loopcraft --steps-only, each "bytes ms"
measure() {
  local input=$1 name=$2
  local ours ours_all o2 o3 steps
  ours=$(time_ms "$cli" optimize "$input" "$work/ours.gif") || return 1
  ours_all=$(time_ms "$cli" optimize "$input" "$work/ours-all.gif" --drop-invisible) || return 1
  o2=$(time_ms gifsicle -w -O2 "$input" -o "$work/o2.gif") || return 1
  o3=$(time_ms gifsicle -w -O3 "$input" -o "$work/o3.gif") || return 1
  steps=$(time_ms "$cli" optimize "$input" "$work/steps.gif" --steps-only) || return 1
  echo "$name $(size "$input") $(size "$work/ours.gif") $ours $(size "$work/ours-all.gif") $ours_all $(size "$work/o2.gif") $o2 $(size "$work/o3.gif") $o3 $(size "$work/steps.gif") $steps"
}

: >"$work/coalesced.txt"
: >"$work/as-is.txt"
skipped=0
n=0
while IFS= read -r file; do
  n=$((n + 1))
  name=$(realpath --relative-to="$corpus" "$file" | tr ' ' '_')
  # Both programs must read the file: gifsicle coalesces it, and we load the result.
  if ! gifsicle -w --unoptimize "$file" -o "$work/in.gif" 2>/dev/null || ! "$cli" info "$work/in.gif" >/dev/null 2>&1 ||
    ! "$cli" info "$file" >/dev/null 2>&1; then
    skipped=$((skipped + 1))
    continue
  fi
  measure "$work/in.gif" "$name" >>"$work/coalesced.txt" || { skipped=$((skipped + 1)); continue; }
  measure "$file" "$name" >>"$work/as-is.txt" || true
done <"$work/files"

report() {
  local title=$1 data=$2
  echo "### $title"
  echo
  awk '
    function pct(a, b) { return b > 0 ? sprintf("%.1f%%", 100 * a / b) : "-" }
    { files++; input += $2; ours += $3; ours_t += $4; all += $5; all_t += $6; o2 += $7; o2_t += $8; o3 += $9; o3_t += $10
      steps += $11; steps_t += $12
      if ($3 <= $9) not_larger++
      if ($3 <= $7) not_larger_o2++
      if ($3 > 1.05 * $7) above_o2++ }
    END {
      printf "%d animations, %d bytes in all.\n\n", files, input
      print "| | bytes | of the input | time, s (best of runs, summed) |"
      print "|---|---|---|---|"
      printf "| input | %d | 100%% | |\n", input
      printf "| loopcraft optimize (defaults: steps, then minimized) | %d | %s | %.2f |\n", ours, pct(ours, input), ours_t / 1000
      printf "| loopcraft optimize --steps-only (wizard defaults) | %d | %s | %.2f |\n", steps, pct(steps, input), steps_t / 1000
      printf "| loopcraft optimize --drop-invisible | %d | %s | %.2f |\n", all, pct(all, input), all_t / 1000
      printf "| gifsicle -O2 | %d | %s | %.2f |\n", o2, pct(o2, input), o2_t / 1000
      printf "| gifsicle -O3 | %d | %s | %.2f |\n", o3, pct(o3, input), o3_t / 1000
      printf "\nloopcraft (defaults) at most as large as gifsicle -O2 on %d of %d files, as -O3 on %d; more than 5%% above -O2 on %d.\n", not_larger_o2, files, not_larger, above_o2
    }' "$data"
  echo
  echo "The 15 largest inputs (bytes, and ms for the best run):"
  echo
  echo "| file | input | loopcraft | loopcraft --steps-only | loopcraft --drop-invisible | gifsicle -O2 | gifsicle -O3 |"
  echo "|---|---|---|---|---|---|---|"
  sort -k2,2nr "$data" |
    awk 'NR <= 15 { printf "| %s | %d | %d (%s ms) | %d (%s ms) | %d (%s ms) | %d (%s ms) | %d (%s ms) |\n", $1, $2, $3, $4, $11, $12, $5, $6, $7, $8, $9, $10 }'
  echo
  echo "Files more than 5 % above gifsicle -O2 (loopcraft / -O2):"
  echo
  awk '$3 > 1.05 * $7 { printf "- %s: %d / %d bytes (%.2f)\n", $1, $3, $7, $3 / $7 }' "$data"
  echo
}

echo "$n animated samples, $skipped skipped (one of the two programs does not read them)."
echo
report "Coalesced by gifsicle --unoptimize, then optimized" "$work/coalesced.txt"
report "As they come" "$work/as-is.txt"
