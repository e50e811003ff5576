#!/bin/sh
# SPDX-License-Identifier: MIT
# check-builds.sh MAIN_BUILD: the builds a distribution makes, checked against the main build
# (make test runs it). Each builds the program and its video module only, with -Werror:
#   1. gcc Release;
#   2. and 3. Debian's package build (tools/package/deb.sh: dpkg-buildflags, build type None)
#      from two clones of the tree in different folders, with SOURCE_DATE_EPOCH set: both
#      install the same bytes and make the same .deb, and nothing installed names the
#      folders they were built in.
# Each plays the demo headless once, to the main build's frames.tsv. Then, with the clone
# and its build folder removed, the installed tree plays and makes a video; the .deb
# installs into a scratch root, plays from /usr/games/drift and is removed leaving no file;
# lintian finds no error in it (its warnings are printed).
# Clones carry the working tree's uncommitted changes too, so that what is checked is what
# the other tests saw.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
main=$(cd "$1" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$src/build-check
rm -rf "$work"
mkdir -p "$work"
SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct)
export SOURCE_DATE_EPOCH JOBS="$jobs"
run="--headless --sound none --time 12:00:00.00"
video="--sound none --time 12:00:00.00 --keys 500:01,600:81 --video-size 160x120 --video"
fail() {
  echo "check-builds: $*" >&2
  exit 1
}
clock=$(date +%s)
lap() {  # lap WHAT: how long the step took
  now=$(date +%s)
  echo "check-builds: $1 ($((now - clock)) s)"
  clock=$now
}
plays() {  # plays PROGRAM NAME: a headless run from / to the main build's frames
  (cd / && "$1" $run --record "$work/$2" >/dev/null) || fail "$1 did not play to its end"
  cmp -s "$work/main/frames.tsv" "$work/$2/frames.tsv" || fail "$2: frames.tsv differs from the main build's"
}
(cd "$main" && ./drift $run --record "$work/main" >/dev/null)

# 1. gcc Release.
cmake -S "$src" -B "$work/release" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_BUILD_TYPE=Release -DDRIFT_WERROR=ON -DBUILD_TESTING=OFF -DDRIFT_BENCH=OFF >"$work/release.log" ||
  { cat "$work/release.log"; fail "gcc Release does not configure"; }
cmake --build "$work/release" -j"$jobs" --target drift drift_video >>"$work/release.log" 2>&1 ||
  { cat "$work/release.log"; fail "gcc Release does not build with -Werror"; }
plays "$work/release/drift" release-run
lap "gcc Release with -Werror builds and plays"

# 2. and 3. The package build, from two clones in different folders.
clone() {
  git clone -q --no-checkout "$src" "$1"
  git -C "$1" checkout -q --detach "$(git -C "$src" rev-parse HEAD)"
  git -C "$src" diff HEAD --binary >"$work/changes.patch"
  [ ! -s "$work/changes.patch" ] || git -C "$1" apply "$work/changes.patch"
  (cd "$src" && git ls-files -z --others --exclude-standard | tar --null -T - -cf -) | tar -C "$1" -xf -
}
a=$work/a/drift
b=$work/elsewhere/b/drift-again
for tree in "$a" "$b"; do
  clone "$tree"
  "$tree/tools/package/deb.sh" "$tree/build-deb" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DDRIFT_WERROR=ON >"$tree.log" 2>&1 || { cat "$tree.log"; fail "the package build in $tree failed"; }
done
lap "Debian's build flags with -Werror, twice"
plays "$a/build-deb/drift" package-run
diff -r "$a/build-deb/stage" "$b/build-deb/stage" || fail "two builds of one commit installed different files"
debs=$(cd "$a/build-deb" && ls drift_*.deb)
cmp "$a/build-deb/$debs" "$b/build-deb/$debs" || fail "two builds of one commit made different packages"
if grep -r -a -l -F -e "$src" -e "$work" "$a/build-deb/stage"; then
  fail "these installed files name the folder they were built in"
fi
echo "check-builds: $debs is reproducible, and names no folder it was built in"

# The installed tree with the clone and its build folder gone.
mv "$a/build-deb/stage" "$work/installed"
mv "$a/build-deb/$debs" "$work/$debs"
rm -rf "$work/a" "$work/elsewhere"
plays "$work/installed/usr/games/drift" installed-run
(cd / && "$work/installed/usr/games/drift" $video "$work/installed.mkv" >/dev/null) ||
  fail "the installed program makes no video without its build folder"
[ -s "$work/installed.mkv" ] || fail "the installed program's video is empty"
lap "the install plays and makes a video with its build folder removed"

# The package in a scratch root: install, play, remove, nothing left.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
if [ "$(id -u)" = 0 ]; then as_root=""; else as_root="fakeroot"; fi
dpkg_root() { $as_root dpkg --root="$root" --log=/dev/null --force-depends "$@"; }
dpkg_root -i "$work/$debs" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg cannot install $debs"; }
plays "$root/usr/games/drift" deb-run
(cd / && "$root/usr/games/drift" $video "$work/deb.mkv" >/dev/null) || fail "the package makes no video"
dpkg_root -r drift >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg cannot remove drift"; }
left=$(cd "$root" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path './var/lib/dpkg*')
[ -z "$left" ] || fail "dpkg -r drift left $left"
lap "the package installs, plays and is removed leaving no file"

lintian --fail-on error --tag-display-limit 0 "$work/$debs" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian finds errors in $debs"; }
sed 's/^/check-builds: lintian: /' "$work/lintian.log"
lap "lintian finds no error"
