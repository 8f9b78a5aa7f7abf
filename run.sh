#!/usr/bin/env bash
# Usage: ./run.sh [FILE.gif]
# Installs what is missing, builds, and starts Loopcraft.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

# Path of the editor executable inside build/. Leave empty until the GUI target
# exists; once set, run.sh starts the editor (with FILE, when given).
editor=""

scripts/build.sh

if [[ -n $editor ]]; then
  exec "$editor" "$@"
fi

if (( $# == 0 )); then
  echo "The Loopcraft editor is not built yet. To inspect a GIF file: ./run.sh FILE.gif" >&2
  echo "(runs build/cli/loopcraft-cli info FILE.gif)" >&2
  exit 0
fi

exec build/cli/loopcraft-cli info "$1"
