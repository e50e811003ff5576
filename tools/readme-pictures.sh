#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the README's pictures again: the sound menu and the middle of every scene, each
# 160 x 120, and a part of each mode in each look, from a headless run at a fixed time of day (Enter at 1 s answers the menu).
# usage: tools/readme-pictures.sh [OUT_DIR]   (default: docs/; needs `make build` first)
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
out=${1:-$top/docs}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
run() { "$build/drift" --headless --time 12:00:00.00 --keys 1000:1C9C "$@" >/dev/null; }
run --record "$dir/scan"
frames=$("$build/tools/drift_readme_pictures" frames "$dir/scan")
run --record "$dir/pictures" --png "$frames"
mkdir -p "$out"
"$build/tools/drift_readme_pictures" strip "$dir/pictures" "$out"
"$build/tools/drift_readme_pictures" looks "$dir/pictures" "$out"
echo "pictures of frames $frames in $out"
