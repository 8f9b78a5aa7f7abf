#!/usr/bin/env bash
# Usage: ./run.sh [FILE.gif]
# Installs what is missing, builds, and starts the Loopcraft editor (opening FILE.gif when given).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

scripts/build.sh

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
  echo "run.sh: no display to open the editor's window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "On a machine without a desktop, start it under a virtual X server:" >&2
  echo "  apt-get install -y xvfb && xvfb-run -a ./run.sh ${1:-}" >&2
  echo "To inspect a GIF file without the window: build/cli/loopcraft-cli info FILE.gif" >&2
  exit 1
fi

exec build/loopcraft "$@"
