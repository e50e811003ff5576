#!/bin/sh
# SPDX-License-Identifier: MIT
# The video's memory and speed as whole runs: peak resident memory and wall time of
# `drift --video` at each size on each set of processors, runs of the programs given taking
# turns (A B A B ...) so that a shared machine's drift falls on all of them alike; the
# median of each is printed. Not a test: nothing is judged.
#
#   bench/video-memory.sh [-n RUNS] [-s "1440x1080 3840x2160"] [-c "0,1 0-7 all"] DRIFT [DRIFT ...]
#
# DRIFT is a drift program with drift-video.so beside it (build/drift; a copy of an older
# build to hold against). Needs GNU time (/usr/bin/time) and taskset.
set -eu
runs=3
sizes="1440x1080 3840x2160"
cpus="0,1 0-7 all"
while getopts n:s:c: flag; do
  case $flag in
    n) runs=$OPTARG ;;
    s) sizes=$OPTARG ;;
    c) cpus=$OPTARG ;;
    *) exit 64 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-n RUNS] [-s SIZES] [-c CPU-LISTS] DRIFT [DRIFT ...]" >&2; exit 64; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-10s %-6s %-40s %10s %12s\n' size cpus program "wall s" "peak RSS MB"
for size in $sizes; do
  for list in $cpus; do
    [ "$list" = all ] && list=0-$(($(nproc --all) - 1))
    i=0
    while [ $i -lt "$runs" ]; do
      for drift in "$@"; do
        key=$(printf '%s' "$drift" | tr -c 'A-Za-z0-9' _)
        /usr/bin/time -f '%e %M' -o "$work/t" taskset -c "$list" "$drift" --sound none --time 12:00:00.00 \
          --video "$work/v.mp4" --video-size "$size" >/dev/null 2>"$work/err" ||
          { echo "$drift failed at $size on $list:" >&2; cat "$work/err" >&2; exit 1; }
        tail -n 1 "$work/t" >>"$work/$key.$size.$list"
      done
      i=$((i + 1))
    done
    for drift in "$@"; do
      key=$(printf '%s' "$drift" | tr -c 'A-Za-z0-9' _)
      f="$work/$key.$size.$list"
      printf '%-10s %-6s %-40s %10s %12s\n' "$size" "$list" "$drift" "$(cut -d' ' -f1 "$f" | median)" \
        "$(cut -d' ' -f2 "$f" | median | awk '{ printf "%.0f", $1 / 1024 }')"
    done
  done
done
