#!/usr/bin/env bash
# Usage: fuzz/run.sh SECONDS [TARGET...]
#
# Builds the libFuzzer targets in build-fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each named target (all by default:
# FuzzLoad FuzzRoundTrip FuzzRender FuzzDecodeAhead FuzzImport FuzzOptimize FuzzAviImport
# FuzzVideoImport) for SECONDS, one
# after the other, as a single process so the machine stays usable.
#
# Seeds: the builder-made fixtures (fuzz/MakeSeeds.cpp), the small files of the
# public sample folder ../shared/corpus when present, and fuzz/regressions/. FuzzImport, which
# reads bitmap, icon and metafile files, starts from seeds of its own and the import-* files;
# FuzzAviImport from small AVI files made with FFmpeg's encoders and the avi-* files;
# FuzzVideoImport from tiny MP4, MOV, MKV, WebM and animated WebP clips made with the ffmpeg
# program, the AVI seeds and the video-* files.
# The growing corpus lives in build-fuzz/corpus/TARGET and is never committed.
# A finding is written to build-fuzz/findings/; copy it into fuzz/regressions/
# once fixed, where tests/gif/HostileTest.cpp replays it in the normal suite.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if (( $# < 1 )) || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
(( ${#targets[@]} > 0 )) || targets=(FuzzLoad FuzzRoundTrip FuzzRender FuzzDecodeAhead FuzzImport FuzzOptimize FuzzAviImport
  FuzzVideoImport)

scripts/ensure-packages.sh clang-14 libclang-rt-14-dev cmake ninja-build ffmpeg

build=build-fuzz
if [[ ! -f $build/CMakeCache.txt ]]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLOOPCRAFT_FUZZ=ON -DLOOPCRAFT_TESTS=OFF
fi
cmake --build "$build" -j"$(nproc)" --target MakeFuzzSeeds "${targets[@]}"

seeds=$build/seeds
importSeeds=$build/seeds-import
aviSeeds=$build/seeds-avi
videoSeeds=$build/seeds-video
rm -rf "$seeds" "$importSeeds" "$aviSeeds" "$videoSeeds"
mkdir -p "$seeds" "$importSeeds" "$aviSeeds" "$videoSeeds" "$build/findings"
"$build/fuzz/MakeFuzzSeeds" "$seeds" "$importSeeds" "$aviSeeds"
cp "$aviSeeds"/* "$videoSeeds/"
for clip in "h264.mp4:-c:v libx264 -pix_fmt yuv420p" "mpeg4.mov:-c:v mpeg4" "vp9.webm:-c:v libvpx-vp9" \
    "ffv1.mkv:-c:v ffv1" "anim.webp:-c:v libwebp_anim -loop 0"; do
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=16x12:rate=5:duration=0.6 ${clip#*:} \
    "$videoSeeds/video-${clip%%:*}" || echo "(no ${clip%%:*} seed: this ffmpeg cannot make it)"
done
samples=../shared/corpus
if [[ -d $samples ]]; then
  # A few dozen small samples: enough variety to start from, small enough to mutate quickly.
  # The whole sorted list is read (mapfile), so that no stage of the pipe is cut off early and
  # ends the script through pipefail.
  mapfile -d '' -t small < <(find "$samples" -type f -iname '*.gif' -size -6k -print0 | sort -z)
  for file in "${small[@]:0:60}"; do
    cp "$file" "$seeds/sample-$(printf '%s' "$file" | md5sum | cut -c1-12).gif"
  done
fi
if compgen -G "fuzz/regressions/*.gif" >/dev/null; then
  cp fuzz/regressions/*.gif "$seeds/"
fi
if compgen -G "fuzz/regressions/import-*" >/dev/null; then
  cp fuzz/regressions/import-* "$importSeeds/"
fi
if compgen -G "fuzz/regressions/avi-*" >/dev/null; then
  cp fuzz/regressions/avi-* "$aviSeeds/"
fi
if compgen -G "fuzz/regressions/video-*" >/dev/null; then
  cp fuzz/regressions/video-* "$videoSeeds/"
fi

status=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  echo "== $target for $seconds s"
  # -timeout: an input that takes longer than this is reported as a hang.
  # -rss_limit_mb: the library's bounds allow a document of 2^29 pixels; more is a finding.
  start=$seeds
  [[ $target == FuzzImport ]] && start=$importSeeds
  [[ $target == FuzzAviImport ]] && start=$aviSeeds
  [[ $target == FuzzVideoImport ]] && start=$videoSeeds
  if ! "$build/fuzz/$target" "$corpus" "$start" \
      -max_total_time="$seconds" -max_len=16384 -timeout=25 -rss_limit_mb=3072 \
      -artifact_prefix="$build/findings/$target-" -print_final_stats=1 2>&1 |
      tee "$build/$target.log" | grep -E '^(#[0-9]+ +(INITED|DONE)|==|SUMMARY|stat::number_of_executed_units|.*ERROR)'; then
    :
  fi
  if ! grep -q '^Done [0-9]* runs' "$build/$target.log"; then
    echo "!! $target stopped with a finding; see $build/$target.log and $build/findings/" >&2
    status=1
  fi
done
exit $status
