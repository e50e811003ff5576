#!/bin/sh
# SPDX-License-Identifier: MIT
# chroot.sh SUITE: prints the folder of a clean chroot of Debian SUITE (bookworm, trixie,
# unstable) that holds what the source package's Build-Depends, its tests and lintian need,
# made by mmdebstrap from the Debian archive and kept in ~/.cache/drift/chroot-SUITE (or
# $XDG_CACHE_HOME/drift). One older than a week is made again; where the archive cannot be
# reached then, the old one is used. Exits 75 (EX_TEMPFAIL) with one line when there is
# none and the archive cannot be reached. A chroot is only read: each use mounts its own
# scratch layer over it (check-debian.sh). Must run as root.
set -e
suite=${1:?usage: chroot.sh SUITE}
src=$(cd "$(dirname "$0")/../.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/drift
dir=$cache/chroot-$suite
mirror=${DRIFT_DEBIAN_MIRROR:-http://deb.debian.org/debian}
mkdir -p "$cache"
# One maker at a time (two make test on one machine); check-debian.sh holds the lock shared
# while it uses the chroot.
exec 9>"$cache/chroot-$suite.lock"
flock 9

# The Build-Depends as this machine's architecture sees them (no versions, no profiles), and
# what the tests and the checks use.
arch=$(dpkg --print-architecture)
packages=$(sed -n '/^Build-Depends:/,/^[^ ]/p' "$src/debian/control" | sed '1s/^Build-Depends://; /^[^ ]/d' |
  tr ',' '\n' | sed 's/([^)]*)//; s/<[^>]*>//' | awk -v arch="$arch" '
    NF == 0 { next }
    /\[/ { if (index($0, " " arch) == 0 && index($0, "[" arch) == 0) next; sub(/\[.*\]/, "") }
    { gsub(/ /, ""); if ($0 == "debhelper-compat") $0 = "debhelper"; print }')
packages="$packages man-db autopkgtest lintian python3 appstream"
want=$(echo $packages | tr ' ' '\n' | LC_ALL=C sort -u | tr '\n' ' ')

fresh() {  # a chroot made within the week, of the packages wanted now
  [ -f "$dir/.drift-made" ] && [ -n "$(find "$dir/.drift-made" -mtime -7)" ] &&
    [ "$(cat "$dir/.drift-packages" 2>/dev/null)" = "$want" ]
}
if ! fresh; then
  if [ -d "$dir" ]; then
    echo "chroot.sh: the $suite chroot is older than a week or lacks a package: making it again" >&2
  else
    echo "chroot.sh: making a $suite chroot in $dir from $mirror (once a week; a few minutes)" >&2
  fi
  rm -rf "$dir.new"
  start=$(date +%s)
  # A mirror or snapshot may serve unstable's Release after its Valid-Until: its signature
  # is what is checked. A stalled network gives up after 15 minutes.
  if timeout 900 mmdebstrap --quiet --variant=buildd --aptopt='Acquire::Check-Valid-Until "false"' \
    --include="$(echo $want | tr ' ' ',')" "$suite" "$dir.new" "$mirror" \
    >"$cache/chroot-$suite.log" 2>&1; then
    echo "$want" >"$dir.new/.drift-packages"
    date -u +%FT%TZ >"$dir.new/.drift-made"
    rm -rf "$dir"
    mv "$dir.new" "$dir"
    echo "chroot.sh: made the $suite chroot in $(($(date +%s) - start)) s" >&2
  else
    rm -rf "$dir.new"
    if [ -f "$dir/.drift-made" ]; then
      echo "chroot.sh: cannot make the $suite chroot again ($cache/chroot-$suite.log); using the one of $(cat "$dir/.drift-made")" >&2
    else
      echo "chroot.sh: cannot make a $suite chroot: the Debian archive ($mirror) cannot be reached? ($cache/chroot-$suite.log)" >&2
      exit 75
    fi
  fi
fi
echo "$dir"
