#!/usr/bin/env bash
# Installs the build tree BUILD into a fresh prefix and checks that everything lands where the
# desktop and the programs look for it. Usage: check-install.sh BUILD
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
prefix=$(realpath "$prefix")
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for program in loopcraft loopcraft-cli loopcraft-cli-app; do
  [[ -x $prefix/bin/$program ]] || fail "bin/$program is not installed as a program"
done
for file in share/loopcraft/help/index.html share/loopcraft/Images/spinner.gif \
            share/applications/loopcraft.desktop share/icons/hicolor/scalable/apps/loopcraft.svg; do
  [[ -s $prefix/$file ]] || fail "$file is missing or empty"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/loopcraft.svg" || fail "the icon is not an SVG picture"

# The desktop entry: validated by the desktop's own tool when it is there, and its keys read here.
desktop=$prefix/share/applications/loopcraft.desktop
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
fi
[[ $(head -n 1 "$desktop") == "[Desktop Entry]" ]] || fail "the entry does not start with [Desktop Entry]"
value() { sed -n "s/^$1=//p" "$desktop"; }
declare -A expected=(
  [Type]="Application"
  [Exec]="loopcraft %f"
  [Icon]="loopcraft"
  [MimeType]="image/gif;"
  [Categories]="Graphics;2DGraphics;RasterGraphics;"
  [Terminal]="false"
)
for key in "${!expected[@]}"; do
  [[ $(value "$key" | wc -l) -eq 1 ]] || fail "$key is not given exactly once"
  [[ $(value "$key") == "${expected[$key]}" ]] || fail "$key is '$(value "$key")', not '${expected[$key]}'"
done
[[ -n $(value Name) ]] || fail "the entry has no Name"
# Exec and Icon name what was installed.
[[ -x $prefix/bin/$(value Exec | cut -d' ' -f1) ]] || fail "Exec names no installed program"
[[ -f $prefix/share/icons/hicolor/scalable/apps/$(value Icon).svg ]] || fail "Icon names no installed icon"

# The installed editor finds its help page in share/, not beside its executable.
help=$("$prefix/bin/loopcraft" --help | sed -n 's/^Help page: //p')
[[ $help == "$prefix/share/loopcraft/help/index.html" ]] || fail "the editor looks for its help page at '$help'"
[[ -f $help ]] || fail "the help page the editor names is not there"

# The installed command-line tool finds the program beside it that builds animations.
work=$prefix/work
mkdir "$work"
"$prefix/bin/loopcraft-cli" build "$work/copy.gif" "$prefix/share/loopcraft/Images/spinner.gif" >/dev/null ||
  fail "the installed loopcraft-cli cannot build an animation"
[[ -s $work/copy.gif ]] || fail "the installed loopcraft-cli wrote no animation"

if ((failures > 0)); then
  exit 1
fi
echo "installed layout checked in $prefix"
