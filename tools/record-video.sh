#!/bin/sh
# Records the demo headless and makes a video of it with ffmpeg: every scan-out shown for
# exactly its own frame time (70 Hz in text and mode 13h, 57 Hz in 256 x 256), scaled to a
# 4:3 picture with hard pixel edges, with the recorded sound.
#
# usage: tools/record-video.sh OUT.mp4 [drift options, e.g. --time 12:00:00.00 --keys ...]
set -e
if [ $# -lt 1 ]; then
  echo "usage: $0 OUT.mp4 [drift options]" >&2
  exit 64
fi
if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "$0: needs ffmpeg (sudo apt-get install ffmpeg)" >&2
  exit 69
fi
out=$(realpath "$1")
shift
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
(cd "$top/build" && ./drift --headless --sound none "$@" --record "$dir" --png all) || true
# Each image lasts until the next one is scanned out; the first also covers the time
# before it, so that picture and sound start together.
awk -F'\t' 'NR > 1 {
  if (have) printf "file frame-%06d.png\nduration %.6f\n", last, ($2 - start) / 1e6
  last = $1; start = have ? $2 : 0; have = 1
} END { printf "file frame-%06d.png\nduration 0.014268\n", last }' "$dir/frames.tsv" > "$dir/frames.ffconcat"
ffmpeg -loglevel error -y -f concat -safe 0 -i "$dir/frames.ffconcat" -i "$dir/audio.wav" \
  -vf "scale=960:720:flags=neighbor,fps=60" -pix_fmt yuv420p -c:v libx264 -crf 18 \
  -c:a aac -b:a 192k -shortest "$out"
echo "wrote $out"
