#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the pictures of docs/how-it-works.md again: the inside view beside the picture at a
# moment of every scene, each 1280 x 720, from a run at 12:00:00.00 without sound, and the
# music section with a sound card chosen (music.png) and with No Sound (music-nosound.png).
# usage: tools/inside-pictures.sh [OUT_DIR]   (default: docs/inside/; needs `make build` first)
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
out=${1:-$top/docs/inside}
mkdir -p "$out"
"$build/tools/drift_inside_pictures" "$build" "$out" \
  warning=+60 letter-fade=letter+40 letter=letter+300 title=title+150 title-next=title+151 \
  landscape-rise=landscape+40 landscape=landscape+300 picture=picture+400 picture-fade=picture+600 \
  spotlight=spotlight+60 credits=credits+160 melt1=melt1+120 melt1-melt=melt1+180 melt3=melt3+190 \
  music-nosound=landscape+300
"$build/tools/drift_inside_pictures" --card "Built-in Audio" "$build" "$out" music=landscape+300
echo "pictures in $out"
