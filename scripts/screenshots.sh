#!/usr/bin/env bash
# Usage: scripts/screenshots.sh DIR
# Builds the editor and draws every window into DIR as PNG files: under Xvfb when it is
# installed (real window decorations and fonts of an X desktop), else on Qt's offscreen platform.
set -euo pipefail
if (( $# != 1 )); then
  echo "usage: $0 DIR" >&2
  exit 2
fi
out=$(realpath -m "$1")
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/build.sh >/dev/null
if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" build/loopcraft-screenshots "$out"
fi
QT_QPA_PLATFORM=offscreen exec build/loopcraft-screenshots "$out"
