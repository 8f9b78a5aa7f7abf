#!/usr/bin/env bash
# Usage: bench/quality/compare.sh [BUILD_DIR]   (default BUILD_DIR: build)
#
# Clips made with FFmpeg, turned into GIFs side by side, in one run: loopcraft (`build`, then
# `optimize`), gifski 1.7.1 -Q 90, FFmpeg's palettegen/paletteuse, that file through
# `gifsicle -O3 --lossy=80`, and through `loopcraft-cli optimize --lossy 80`. For each: bytes,
# mean PSNR and SSIM (luma, 7 x 7 windows) of every source frame against the picture the GIF
# shows at its time (decoded with giflib), the lowest frame SSIM, and wall time. Prints markdown.
#
# gifski is an outside yardstick only: its Linux binary is taken from the npm package at run
# time into a cache folder outside the repository (GIFSKI_CACHE, default ~/.cache/loopcraft-bench),
# never linked, shipped or committed. CLIPS=name,name limits the clips; FRAMES (40), SIZE
# (320x240) and FPS (10) shape them; KEEP=1 leaves the work folder with every clip and GIF.
#
# The clips come in two sets, each with a table and a summary against the goals of its own: those
# the defaults were tuned on, and those held back from the tuning (never measured while the
# defaults were chosen), which show whether what was tuned holds on pictures it never saw.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

build=${1:-build}
frames=${FRAMES:-40}
size=${SIZE:-320x240}
fps=${FPS:-10}
width=${size%x*}
height=${size#*x}
scripts/ensure-packages.sh ffmpeg gifsicle libgif-dev g++ xvfb xterm fonts-dejavu-core >&2
# npm comes with some builds of Node.js rather than as a package of its own.
command -v npm >/dev/null || scripts/ensure-packages.sh npm >&2
cli=$(realpath "$build/cli/loopcraft-cli")
if [[ ! -x $cli || ! -x $build/cli/loopcraft-cli-app ]]; then
  echo "error: $cli not built; build it first: cmake --build $build --target loopcraft-cli" >&2
  exit 1
fi

cache=${GIFSKI_CACHE:-$HOME/.cache/loopcraft-bench}
gifski=$cache/gifski-1.7.1
if [[ ! -x $gifski ]]; then
  mkdir -p "$cache"
  (cd "$cache" && npm pack --silent gifski@1.7.1 >/dev/null && tar xzf gifski-1.7.1.tgz package/bin/debian/gifski &&
    mv package/bin/debian/gifski "$gifski" && rm -rf package gifski-1.7.1.tgz)
fi

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [[ -n ${KEEP:-} ]]; then trap - EXIT; echo "work folder: $work" >&2; fi

c++ -O2 -std=c++20 -o "$work/gif-fidelity" bench/quality/GifFidelity.cpp -lgif

# Each clip as PNG frames in $work/NAME/ and as packed RGB in $work/NAME.rgb.
make_clip() {
  local name=$1 filter=$2
  mkdir -p "$work/$name"
  # Opaque RGB: a clip with an alpha channel would be flattened differently by each tool.
  ffmpeg -loglevel error -f lavfi -i "$filter,format=rgb24" -frames:v "$frames" "$work/$name/%03d.png"
}

# A terminal on a virtual screen, recorded through x11grab while text scrolls and a line is typed.
make_screen_clip() {
  local display=:77
  Xvfb $display -screen 0 "${width}x${height}x24" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  DISPLAY=$display xterm -geometry 200x100+0+0 -bg black -fg grey80 \
    -e bash -c 'for i in $(seq 1 200); do printf "%4d  %s\n" $i "$(date +%N | md5sum | cut -c1-24) build step $i ok"; sleep 0.07; done; sleep 30' \
    >/dev/null 2>&1 &
  local term=$!
  sleep 1
  mkdir -p "$work/screen"
  ffmpeg -loglevel error -f x11grab -framerate "$fps" -video_size "$size" -i "$display" -frames:v "$frames" \
    "$work/screen/%03d.png"
  kill "$term" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}

tuned=(mandelbrot testsrc2 life gradients screen grain)
unseen=(cellauto bars credits softnoise)
declare -a clips=("${tuned[@]}" "${unseen[@]}")
if [[ -n ${CLIPS:-} ]]; then IFS=, read -r -a clips <<<"$CLIPS"; fi
# Lines of text for the scrolling credits, the same every run.
for i in $(seq 1 60); do printf 'Line %02d  frames, tables and the colours they keep\n' "$i"; done >"$work/credits.txt"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
for clip in "${clips[@]}"; do
  case $clip in
  mandelbrot) make_clip mandelbrot "mandelbrot=size=$size:rate=$fps" ;;
  testsrc2) make_clip testsrc2 "testsrc2=size=$size:rate=$fps" ;;
  life) make_clip life "life=size=$size:rate=$fps:seed=7:mold=10:ratio=0.1:death_color=#c83232:life_color=#00ff00,scale=$size" ;;
  # FFmpeg 5.1 draws random colours whatever the seed: name them, so every run sees one clip.
  gradients) make_clip gradients "gradients=size=$size:rate=$fps:speed=0.05:n=4:seed=7:c0=#1f3f9f:c1=#e0a030:c2=#30b060:c3=#c03070" ;;
  screen) make_screen_clip ;;
  # Photo-like: a soft, detailed picture panning slowly, with film grain that changes every frame.
  grain) make_clip grain "mandelbrot=size=$((width * 2))x$((height * 2)):rate=$fps:end_scale=0.05,gblur=sigma=3,scale=$size,eq=saturation=0.6,noise=alls=12:allf=t+u" ;;
  # Held back from the tuning: a scrolling cellular automaton (hard edges, two colours), colour
  # bars drifting diagonally, anti-aliased text scrolling over a soft gradient, and a blurred
  # carpet fractal under half the grain of `grain`.
  cellauto) make_clip cellauto "cellauto=size=$size:rate=$fps:rule=110:random_seed=3:random_fill_ratio=0.5:scroll=1" ;;
  bars) make_clip bars "smptehdbars=size=$size:rate=$fps,scroll=horizontal=0.013:vertical=0.004" ;;
  credits) make_clip credits "gradients=size=$size:rate=$fps:c0=#203050:c1=#405070:n=2:speed=0.02:x0=0:y0=0:x1=$width:y1=$height:seed=1,drawtext=fontfile=$font:expansion=none:fontsize=16:fontcolor=#f0e8d0:line_spacing=6:x=16:y=h-t*45:textfile=$work/credits.txt" ;;
  softnoise) make_clip softnoise "sierpinski=size=$size:rate=$fps:seed=5:jump=20:type=carpet,gblur=sigma=1.5,eq=saturation=0.8,noise=alls=6:allf=t+u:all_seed=11" ;;
  *) echo "unknown clip $clip" >&2; exit 2 ;;
  esac
  ffmpeg -loglevel error -framerate "$fps" -i "$work/$clip/%03d.png" -f rawvideo -pix_fmt rgb24 "$work/$clip.rgb"
done

delay=$(awk -v f="$fps" 'BEGIN {printf "%.2f", 1 / f}')
# seconds of wall time of the command given
timed() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN {printf "%.2f", ns / 1e9}'
}
measure() { "$work/gif-fidelity" "$work/$1.rgb" "$width" "$height" "$fps" "$2"; }

# The rows of one clip, "clip|tool|bytes|psnr|ssim|low|time" each, into $work/rows.
run_clip() {
  local clip=$1 d=$work/$1 t1 t2 t_ours t_gifski t_ffmpeg t_sicle t_lossy tool t psnr ssim low
  t1=$(timed "$cli" build "$d/built.gif" "$d"/*.png --delay "$delay")
  t2=$(timed "$cli" optimize "$d/built.gif" "$d/ours.gif")
  t_ours=$(awk -v a="$t1" -v b="$t2" 'BEGIN {printf "%.2f", a + b}')
  t_gifski=$(timed "$gifski" -q -r "$fps" -Q 90 -o "$d/gifski.gif" "$d"/*.png)
  t_ffmpeg=$(timed ffmpeg -loglevel error -framerate "$fps" -i "$d/%03d.png" \
    -vf "split[a][b];[a]palettegen[p];[b][p]paletteuse" "$d/ffmpeg.gif")
  t_sicle=$(timed gifsicle -O3 --lossy=80 "$d/ffmpeg.gif" -o "$d/gifsicle-lossy.gif")
  t_lossy=$(timed "$cli" optimize "$d/ffmpeg.gif" "$d/ours-lossy.gif" --lossy 80)
  for tool in ours gifski ffmpeg gifsicle-lossy ours-lossy; do
    case $tool in
    ours) t=$t_ours ;;
    gifski) t=$t_gifski ;;
    ffmpeg) t=$t_ffmpeg ;;
    gifsicle-lossy) t=$t_sicle ;;
    ours-lossy) t=$t_lossy ;;
    esac
    read -r _ psnr ssim low < <(measure "$clip" "$d/$tool.gif")
    echo "$clip|$tool|$(stat -c %s "$d/$tool.gif")|$psnr|$ssim|$low|$t" >>"$work/rows"
  done
}

# The table of the rows of the clips named, and how they stand against the goals.
report() {
  local title=$1
  shift
  local names=" $* "
  echo "### $title"
  echo
  echo "| clip | tool | bytes | PSNR dB | SSIM | lowest SSIM | time s |"
  echo "|---|---|---|---|---|---|---|"
  awk -F'|' -v names="$names" '
    BEGIN {
      label["ours"] = "loopcraft build + optimize"; label["gifski"] = "gifski -Q 90"
      label["ffmpeg"] = "FFmpeg palettegen/paletteuse"; label["gifsicle-lossy"] = "FFmpeg + gifsicle -O3 --lossy=80"
      label["ours-lossy"] = "FFmpeg + loopcraft optimize --lossy 80"
    }
    index(names, " " $1 " ") { printf "| %s | %s | %s | %s | %s | %s | %s |\n", $1, label[$2], $3, $4, $5, $6, $7 }' "$work/rows"
  echo
  awk -F'|' -v names="$names" '
    !index(names, " " $1 " ") { next }
    { bytes[$1, $2] = $3; psnr[$1, $2] = $4; ssim[$1, $2] = $5; time[$1, $2] = $7 }
    $2 == "ours" { order[++n] = $1 }
    END {
      if (n == 0) exit
      worst = 1; below = ""
      for (i = 1; i <= n; ++i) {
        c = order[i]
        d = ssim[c, "ours"] - ssim[c, "gifski"]
        if (d < worst) { worst = d; worstClip = c }
        if (d < -0.002) below = below " " c
        ob += bytes[c, "ours"]; gb += bytes[c, "gifski"]; ot += time[c, "ours"]; gt += time[c, "gifski"]
        lb += bytes[c, "ours-lossy"]; sb += bytes[c, "gifsicle-lossy"]
        lp += psnr[c, "ours-lossy"]; sp += psnr[c, "gifsicle-lossy"]
      }
      printf "- SSIM against gifski -Q 90: lowest difference %+.4f (%s)%s\n", worst, worstClip, \
        below == "" ? ", none below -0.002" : "; below -0.002 on" below
      printf "- bytes: %d against gifski%s %d, %+.1f %%; time %.2f s against %.2f s (%.2f times)\n", \
        ob, "\047s", gb, 100 * (ob - gb) / gb, ot, gt, ot / gt
      printf "- lossy 80: %d bytes against gifsicle%s %d, %+.1f %%; mean PSNR %.2f dB against %.2f dB\n", \
        lb, "\047s", sb, 100 * (lb - sb) / sb, lp / n, sp / n
    }' "$work/rows"
  echo
}

for clip in "${clips[@]}"; do run_clip "$clip"; done
seen=() held=()
for clip in "${clips[@]}"; do
  if [[ " ${unseen[*]} " == *" $clip "* ]]; then held+=("$clip"); else seen+=("$clip"); fi
done
if ((${#seen[@]})); then report "Clips the defaults were tuned on" "${seen[@]}"; fi
if ((${#held[@]})); then report "Clips held back from the tuning" "${held[@]}"; fi
