#!/bin/sh
# SPDX-License-Identifier: MIT
# check-builds.sh MAIN_BUILD: the builds a distribution makes, checked against the main build
# (make test runs it). Each builds the program and its video module only, with -Werror:
#   1. gcc Release;
#   2. and 3. Debian's package build (tools/package/deb.sh: dpkg-buildflags with all of
#      Debian's hardening, build type None) twice, as differently as builders differ: other
#      folders, umask 022 and 077, folders read in two orders (the tree's filesystem's, and
#      the reverse of the names' on a tmpfs). Both
#      install the same bytes and make the same two packages, drift and drift-video, and
#      nothing installed names the folders they were built in.
# Each plays the demo headless once, to the main build's frames.tsv. Then, with the clone
# and its build folder removed, the installed tree plays and makes a video; drift alone
# installs into a scratch root, plays from /usr/games/drift and names the package --video
# needs; with drift-video it makes a video; both are removed leaving no file; lintian finds
# neither an error nor a warning in either. Last, make dist's tarball, unpacked into another
# git repository, builds on its own (RelWithDebInfo, no sanitizers), passes make test-fast
# and says its version and commit.
# Clones carry the working tree's uncommitted changes too, so that what is checked is what
# the other tests saw.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
main=$(cd "$1" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$src/build-check
rm -rf "$work"
mkdir -p "$work"
export JOBS="$jobs"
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

# 2. and 3. The package build, twice, as differently as a builder may: in other folders, one
# a clone under umask 022, the other a copy of a clone under umask 077 made file by file in
# order of names on a tmpfs (/dev/shm), which lists a folder newest first, so that every
# folder is read in the reverse of the order of names there (the clone's are read in its
# filesystem's order: on ext4, that of the names' hashes).
clone() {
  git clone -q --no-checkout "$src" "$1"
  git -C "$1" checkout -q --detach "$(git -C "$src" rev-parse HEAD)"
  git -C "$src" diff HEAD --binary >"$work/changes.patch"
  [ ! -s "$work/changes.patch" ] || git -C "$1" apply "$work/changes.patch"
  (cd "$src" && git ls-files -z --others --exclude-standard | tar --null -T - -cf -) | tar -C "$1" -xf -
}
copy_in_order() {  # copy_in_order FROM TO: each folder and file made again, in order of names
  (cd "$1" && find . -mindepth 1 | LC_ALL=C sort) | while IFS= read -r f; do
    if [ -d "$1/$f" ] && [ ! -L "$1/$f" ]; then
      mkdir -p "$2/$f"
    else
      mkdir -p "$2/$(dirname "$f")"
      cp -P "$1/$f" "$2/$f"
    fi
  done
}
package() {  # package TREE UMASK
  (umask "$2" && "$1/tools/package/deb.sh" "$1/build-deb" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DDRIFT_WERROR=ON >"$1.log" 2>&1) || { cat "$1.log"; fail "the package build in $1 (umask $2) failed"; }
}
a=$work/a/drift
elsewhere=$work/elsewhere
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  elsewhere=$(mktemp -d /dev/shm/drift-check.XXXXXX)
  trap 'rm -rf "$elsewhere"' EXIT
else
  echo "check-builds: no tmpfs at /dev/shm; the second tree's folders list as the first's may"
fi
b=$elsewhere/b/drift-again
clone "$a"
clone "$work/pristine"
(umask 077 && copy_in_order "$work/pristine" "$b")
rm -rf "$work/pristine"
package "$a" 022
package "$b" 077
lap "Debian's build flags with -Werror, twice"
plays "$a/build-deb/drift" package-run
diff -r "$a/build-deb/stage" "$b/build-deb/stage" || fail "two builds of one commit installed different files"
debs=$(cd "$a/build-deb" && ls drift_*.deb drift-video_*.deb)
[ "$(echo "$debs" | wc -l)" = 2 ] || fail "the package build made $debs, not drift and drift-video"
for deb in $debs; do
  cmp "$a/build-deb/$deb" "$b/build-deb/$deb" || fail "two builds of one commit made different $deb"
done
if grep -r -a -l -F -e "$src" -e "$work" -e "$elsewhere" "$a/build-deb/stage"; then
  fail "these installed files name the folder they were built in"
fi
echo "check-builds:" $debs "are reproducible (umask 022 and 077, two orders of reading folders), and name no folder they were built in"

# The installed tree, both packages' files, with the clone and its build folder gone.
mkdir "$work/installed"
for deb in $debs; do
  (cd "$a/build-deb/stage/${deb%%_*}" && tar -cf - usr) | tar -C "$work/installed" -xf -
  mv "$a/build-deb/$deb" "$work/$deb"
done
rm -rf "$work/a" "$elsewhere"
plays "$work/installed/usr/games/drift" installed-run
(cd / && "$work/installed/usr/games/drift" $video "$work/installed.mkv" >/dev/null) ||
  fail "the installed program makes no video without its build folder"
[ -s "$work/installed.mkv" ] || fail "the installed program's video is empty"
lap "the install plays and makes a video with its build folder removed"

# The packages in a scratch root: drift alone plays and names the package its --video needs
# (exit 78, one line); with drift-video it makes a video; both removed, nothing is left.
drift_deb=$(echo "$debs" | grep '^drift_')
video_deb=$(echo "$debs" | grep '^drift-video_')
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
if [ "$(id -u)" = 0 ]; then as_root=""; else as_root="fakeroot"; fi
dpkg_root() { $as_root dpkg --root="$root" --log=/dev/null --force-depends "$@"; }
dpkg_root -i "$work/$drift_deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg cannot install $drift_deb"; }
plays "$root/usr/games/drift" deb-run
code=0
(cd / && "$root/usr/games/drift" $video "$work/none.mkv" >/dev/null 2>"$work/none.err") || code=$?
[ "$code" = 78 ] && [ "$(wc -l <"$work/none.err")" = 1 ] && grep -q "the package drift-video" "$work/none.err" ||
  { cat "$work/none.err"; fail "--video without drift-video exits $code, not 78 with one line naming drift-video"; }
dpkg_root -i "$work/$video_deb" >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg cannot install $video_deb"; }
(cd / && "$root/usr/games/drift" $video "$work/deb.mkv" >/dev/null) || fail "the packages make no video"
dpkg_root -r drift-video drift >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg cannot remove the packages"; }
left=$(cd "$root" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path './var/lib/dpkg*')
[ -z "$left" ] || fail "dpkg -r left $left"
lap "the packages install, play, name the missing one and are removed leaving no file"

for deb in $debs; do
  lintian --fail-on error,warning --tag-display-limit 0 "$work/$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian finds errors or warnings in $deb"; }
  sed 's/^/check-builds: lintian: /' "$work/lintian.log"
done
lap "lintian finds neither an error nor a warning"

# make dist's tarball, unpacked into another repository (a packaging repository that
# commits it): it builds on its own, passes make test-fast and says its version and the
# commit it was made from, not the enclosing repository's. Made from a clone whose
# uncommitted changes are committed, so that it holds what the other tests saw.
clone "$work/dist-src"
git -C "$work/dist-src" add -A
git -C "$work/dist-src" -c user.name=check -c user.email=check@example.org commit -q --allow-empty -m "check-builds"
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$work/dist-src" dist >"$work/dist.log" 2>&1 || { cat "$work/dist.log"; fail "make dist failed"; }
version=$(head -n 1 "$work/dist-src/VERSION")
commit=$(git -C "$work/dist-src" rev-parse --short=12 HEAD)
tarball=$work/drift-$version.tar.gz
mv "$work/dist-src/drift-$version.tar.gz" "$tarball"
rm -rf "$work/dist-src"
packaging=$work/packaging
git init -q "$packaging"
tar -C "$packaging" -xzf "$tarball"
git -C "$packaging" add -A
git -C "$packaging" -c user.name=check -c user.email=check@example.org commit -q -m "the tarball"
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$packaging/drift-$version" test-fast JOBS="$jobs" >"$work/dist-test.log" 2>&1 ||
  { tail -n 60 "$work/dist-test.log"; fail "the tarball does not build or pass make test-fast"; }
said=$("$packaging/drift-$version/build/drift" --version)
[ "$said" = "drift $version (build $commit)" ] ||
  fail "the tarball's build says '$said', not 'drift $version (build $commit)'"
rm -rf "$packaging"
lap "drift-$version.tar.gz builds, passes make test-fast and says '$said'"
