#!/usr/bin/env bash
# The layers' include walls: a source compiled as a layer's own finds that layer's headers and
# those of the layers below, and never a header of a layer above.
# Usage: check-layer-walls.sh COMPILER LAYER:INCLUDE-FLAGS...   (flags joined by '|')
set -u
compiler=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A headers=(
  [platform]=platform/Streams.h [gif]=gif/GIFImage.h [app]=app/EditModel.h [ui]=ui/GifMainForm.h
)
order=(platform gif app ui)
failures=0
for entry in "$@"; do
  layer=${entry%%:*}
  IFS='|' read -r -a flags <<< "${entry#*:}"
  above=0
  for other in "${order[@]}"; do
    printf '#include "%s"\n' "${headers[$other]}" > "$work/probe.cpp"
    if "$compiler" -std=c++20 -fsyntax-only "${flags[@]}" "$work/probe.cpp" 2>/dev/null; then found=1; else found=0; fi
    if (( above == 0 && found == 0 )); then
      echo "$layer cannot include ${headers[$other]}, a header of its own or of a layer below"
      failures=$((failures + 1))
    elif (( above == 1 && found == 1 )); then
      echo "$layer can include ${headers[$other]}, a header of a layer above"
      failures=$((failures + 1))
    fi
    [[ $other == "$layer" ]] && above=1
  done
done
(( failures == 0 )) && echo "every layer sees itself and the layers below, none above"
exit $(( failures > 0 ))
