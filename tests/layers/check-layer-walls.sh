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
  [platform]=platform/Streams.h [gif]=gif/GIFImage.h [app]=app/EditModel.h
  [captions]=captions/CaptionText.h [screencast]=screencast/ScreenCast.h [ui]=ui/GifMainForm.h
)
order=(platform gif app captions screencast ui)
# Layers side by side on the same one below, neither using the other: neither is checked
# against the other.
declare -A beside=([captions]=screencast [screencast]=captions)
failures=0
for entry in "$@"; do
  layer=${entry%%:*}
  IFS='|' read -r -a flags <<< "${entry#*:}"
  above=0
  for other in "${order[@]}"; do
    [[ ${beside[$layer]:-} == "$other" ]] && continue
    # A layer's own headers and those below must compile with its flags alone; a header above
    # must not even be reachable (it may need libraries the layer below never sees).
    if (( above == 0 )); then
      printf '#include "%s"\n' "${headers[$other]}" > "$work/probe.cpp"
    else
      printf '#if !__has_include("%s")\n#error unreachable\n#endif\n' "${headers[$other]}" > "$work/probe.cpp"
    fi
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
