#!/usr/bin/env bash
# Usage: scripts/ensure-packages.sh PKG...
#
# Makes sure the named Debian packages are installed. As root it installs the
# missing ones; as anyone else it names them and stops, because a build that
# half-works without them only produces confusing errors later.
set -euo pipefail

if (( $# == 0 )); then
  echo "usage: $0 PKG..." >&2
  exit 2
fi

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "error: dpkg-query not found; these scripts expect Debian 12." >&2
  echo "Install the equivalents of: $*" >&2
  exit 1
fi

missing=()
for pkg in "$@"; do
  # "ii" = wanted and installed; anything else (absent, half-configured,
  # removed with config left behind) needs an install.
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
  if [[ $status != ii* ]]; then
    missing+=("$pkg")
  fi
done

if (( ${#missing[@]} == 0 )); then
  exit 0
fi

if (( EUID != 0 )); then
  echo "error: missing Debian packages: ${missing[*]}" >&2
  echo "Install them as root, then run this again:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "Installing missing packages: ${missing[*]}"
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
