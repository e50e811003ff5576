#!/bin/sh
# SPDX-License-Identifier: MIT
# check-builds.sh MAIN_BUILD: the builds a distribution makes, checked against the main build
# (make test runs it). The main build's headless recording is the one debian/tests keeps the
# checksums of. Then:
#   1. gcc Release with -Werror (the program and its video module) plays to the same frames;
#   2. make dist's tarball (from a clone whose uncommitted changes are committed, so that it
#      holds what the other tests saw; from the tree itself where it is no repository, an
#      unpacked tarball) says its version and commit, and a make dist that fails leaves no
#      file;
#   3. the source package from that tarball, built twice by dpkg-buildpackage (tools/package/
#      deb.sh) as differently as builders differ: other folders, umask 022 and 077, folders
#      read in two orders (the tree's filesystem's, and the reverse of the names' on a
#      tmpfs), with -Werror added to Debian's flags; both make the same bytes, drift and
#      drift-video and their -dbgsym packages, and nothing installed names the folders they
#      were built in. The package's own tests run in the chroot builds (4.), not here;
#   then the packages' files play and make a video with the build folders gone; drift alone
#   installs into a scratch root, plays from /usr/games/drift and names the package --video
#   needs; with drift-video it makes a video; both are removed leaving no file; lintian
#   --pedantic finds neither an error nor a warning in the .changes;
#   4. the source package in clean chroots of Debian 12, 13 and unstable (tools/package/
#      check-debian.sh: autopkgtest, the frames against the main build's, each Debian's
#      lintian, and the package's tests on unstable);
#   5. the headless program cross-built for s390x, big-endian, run under qemu-user
#      (tools/package/check-s390x.sh): the same frames.tsv, events.tsv and audio.wav.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
main=$(cd "$1" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$src/build-check
rm -rf "$work"
mkdir -p "$work"
export JOBS="$jobs"
run="--headless --sound default --time 12:00:00.00"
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
(cd "$work/main" && sha256sum --quiet -c "$src/debian/tests/record.sha256") ||
  fail "the main build's recording is not the one debian/tests/record.sha256 keeps (made again by: cd RECORDING && sha256sum audio.wav events.tsv frames.tsv)"

# 1. gcc Release.
cmake -S "$src" -B "$work/release" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_BUILD_TYPE=Release -DDRIFT_WERROR=ON -DBUILD_TESTING=OFF -DDRIFT_BENCH=OFF >"$work/release.log" ||
  { cat "$work/release.log"; fail "gcc Release does not configure"; }
cmake --build "$work/release" -j"$jobs" --target drift drift_video >>"$work/release.log" 2>&1 ||
  { cat "$work/release.log"; fail "gcc Release does not build with -Werror"; }
plays "$work/release/drift" release-run
lap "gcc Release with -Werror builds and plays"

# 2. The tarball. In a repository: make dist in a clone whose uncommitted changes are
# committed. In an unpacked tarball (no repository of its own): the tree as deb.sh packs it.
in_git=0
[ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$src" ] && in_git=1
version=$(head -n 1 "$src/VERSION")
tarball=$work/drift-$version.tar.gz
if [ $in_git = 1 ]; then
  git clone -q --no-checkout "$src" "$work/dist-src"
  git -C "$work/dist-src" checkout -q --detach "$(git -C "$src" rev-parse HEAD)"
  git -C "$src" diff HEAD --binary >"$work/changes.patch"
  [ ! -s "$work/changes.patch" ] || git -C "$work/dist-src" apply "$work/changes.patch"
  (cd "$src" && git ls-files -z --others --exclude-standard | tar --null -T - -cf -) | tar -C "$work/dist-src" -xf -
  git -C "$work/dist-src" add -A
  git -C "$work/dist-src" -c user.name=check -c user.email=check@example.org commit -q --allow-empty -m "check-builds"
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$work/dist-src" dist >"$work/dist.log" 2>&1 || { cat "$work/dist.log"; fail "make dist failed"; }
  commit=$(git -C "$work/dist-src" rev-parse --short=12 HEAD)
  mv "$work/dist-src/drift-$version.tar.gz" "$tarball"
  # Outside a repository make dist fails, and leaves no tarball behind.
  rm -rf "$work/dist-src/.git"
  ! env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$work/dist-src" dist >"$work/dist-fail.log" 2>&1 ||
    fail "make dist outside a repository did not fail"
  [ -z "$(ls "$work/dist-src" | grep '^drift-.*tar')" ] || fail "a failed make dist left $(ls "$work/dist-src" | grep '^drift-.*tar')"
  rm -rf "$work/dist-src"
else
  commit=$(grep -m 1 -E '^[0-9a-f]{40}$' "$src/dist/build-id" | cut -c1-12)
  "$src/tools/package/deb.sh" --orig-only "$work/tree" >/dev/null
  mv "$work/tree/drift_$version.orig.tar.gz" "$tarball"
  rm -rf "$work/tree"
fi
lap "drift-$version.tar.gz made"

# 3. The package build, twice, as differently as a builder may: in other folders, one under
# umask 022, the other under umask 077 from a copy of the tarball's tree made file by file
# in order of names on a tmpfs (/dev/shm), which lists a folder newest first, so that every
# folder is read in the reverse of the order of names there (the first's are read in its
# filesystem's order: on ext4, that of the names' hashes).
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
package() {  # package OUT UMASK [TARBALL]
  (umask "$2" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_CFLAGS_APPEND=-Werror DEB_CXXFLAGS_APPEND=-Werror \
    "$src/tools/package/deb.sh" "$1" $3 >"$1.log" 2>&1) ||
    { tail -n 60 "$1.log"; fail "the package build in $1 (umask $2) failed"; }
}
a=$work/a
elsewhere=$work/elsewhere
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  elsewhere=$(mktemp -d /dev/shm/drift-check.XXXXXX)
  trap 'rm -rf "$elsewhere"' EXIT
else
  echo "check-builds: no tmpfs at /dev/shm; the second tree's folders list as the first's may"
fi
b=$elsewhere/b/again
mkdir -p "$work/unpacked" "$b"
tar -C "$work/unpacked" -xzf "$tarball"
(umask 077 && copy_in_order "$work/unpacked/drift-$version" "$b/drift-$version")
rm -rf "$work/unpacked"
package "$a" 022 "$tarball"
# The second from its own tree: deb.sh packs it again (the same files, other dates and
# order on disk) as its upstream tarball.
"$b/drift-$version/tools/package/deb.sh" --orig-only "$b/out" >/dev/null
package "$b/build" 077 "$b/out/drift_$version.orig.tar.gz"
lap "the source package built twice by dpkg-buildpackage with -Werror"
debs=$(cd "$a" && ls *.deb)
[ "$(echo $debs)" = "drift-dbgsym_${version}-1_$(dpkg --print-architecture).deb drift-video-dbgsym_${version}-1_$(dpkg --print-architecture).deb drift-video_${version}-1_$(dpkg --print-architecture).deb drift_${version}-1_$(dpkg --print-architecture).deb" ] ||
  fail "the package build made $(echo $debs), not drift, drift-video and their -dbgsym packages"
for deb in $debs; do
  cmp "$a/$deb" "$b/build/$deb" || fail "two builds of one source made different $deb"
done
mkdir -p "$work/files"
for deb in $debs; do dpkg-deb -x "$a/$deb" "$work/files/${deb%%_*}"; done
if grep -r -a -l -F -e "$src" -e "$work" -e "$elsewhere" "$work/files"; then
  fail "these installed files name the folder they were built in"
fi
echo "check-builds:" $debs "are reproducible (umask 022 and 077, two orders of reading folders), and name no folder they were built in"
readelf -d "$work/files/drift/usr/games/drift" | grep -q 'FLAGS.*BIND_NOW' &&
  readelf -h "$work/files/drift/usr/games/drift" | grep -q 'DYN (Position-Independent' &&
  readelf -l "$work/files/drift/usr/games/drift" | grep -q GNU_RELRO &&
  nm -D "$work/files/drift/usr/games/drift" | grep -q '_chk@' ||
  fail "/usr/games/drift lacks BIND_NOW, PIE, RELRO or FORTIFY"
dpkg-deb -f "$a/drift_${version}-1_$(dpkg --print-architecture).deb" Suggests | grep -qx drift-video ||
  fail "drift does not suggest drift-video"

# The packages' files, with the build folders gone.
mkdir "$work/installed"
for p in drift drift-video; do (cd "$work/files/$p" && tar -cf - usr) | tar -C "$work/installed" -xf -; done
mkdir "$work/debs"
for deb in $debs; do mv "$a/$deb" "$work/debs/$deb"; done
mv "$a"/*.changes "$a"/*.dsc "$a"/*.tar.* "$a"/*.buildinfo "$work/debs/"
rm -rf "$a" "$elsewhere" "$work/files"
plays "$work/installed/usr/games/drift" installed-run
said=$("$work/installed/usr/games/drift" --version)
[ "$said" = "drift $version (build $commit)" ] ||
  fail "the package built from the tarball says '$said', not 'drift $version (build $commit)'"
(cd / && "$work/installed/usr/games/drift" $video "$work/installed.mkv" >/dev/null) ||
  fail "the installed program makes no video without its build folder"
[ -s "$work/installed.mkv" ] || fail "the installed program's video is empty"
lap "the packages' files play and make a video with the build folders removed"

# The packages in a scratch root: drift alone plays and names the package its --video needs
# (exit 78, one line); with drift-video it makes a video; both removed, nothing is left.
drift_deb=$work/debs/drift_${version}-1_$(dpkg --print-architecture).deb
video_deb=$work/debs/drift-video_${version}-1_$(dpkg --print-architecture).deb
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
if [ "$(id -u)" = 0 ]; then as_root=""; else as_root="fakeroot"; fi
dpkg_root() { $as_root dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless "$@"; }
dpkg_root -i "$drift_deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg cannot install $drift_deb"; }
plays "$root/usr/games/drift" deb-run
code=0
(cd / && "$root/usr/games/drift" $video "$work/none.mkv" >/dev/null 2>"$work/none.err") || code=$?
[ "$code" = 78 ] && [ "$(wc -l <"$work/none.err")" = 1 ] && grep -q "the package drift-video" "$work/none.err" ||
  { cat "$work/none.err"; fail "--video without drift-video exits $code, not 78 with one line naming drift-video"; }
dpkg_root -i "$video_deb" >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg cannot install $video_deb"; }
(cd / && "$root/usr/games/drift" $video "$work/deb.mkv" >/dev/null) || fail "the packages make no video"
dpkg_root -r drift-video drift >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg cannot remove the packages"; }
left=$(cd "$root" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path './var/lib/dpkg*')
[ -z "$left" ] || fail "dpkg -r left $left"
lap "the packages install, play, name the missing one and are removed leaving no file"

lintian --pedantic --fail-on error,warning --tag-display-limit 0 "$work"/debs/*.changes >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian finds errors or warnings in the source or binary packages"; }
sed 's/^/check-builds: lintian: /' "$work/lintian.log"
lap "lintian --pedantic finds neither an error nor a warning in $(basename "$work"/debs/*.changes)"

# 4. The source package in clean chroots of each Debian, and 5. on a big-endian machine.
if [ "$(id -u)" = 0 ]; then
  # Each adds what the others do not: Debian 12's build skips the package's tests (the main
  # build ran them on this Debian 12), and so does Debian 13's, whose compiler and libraries
  # sit between 12's and unstable's: its -Werror build, its packages' autopkgtest and frames
  # are what it adds; the package's whole test run goes on unstable, the newest of them.
  "$src/tools/package/check-debian.sh" "$tarball" "$work/main" bookworm:nocheck trixie:nocheck unstable
  lap "the source package builds with -Werror and passes autopkgtest on Debian 12, 13 and unstable, and its tests on unstable"
else
  echo "check-builds: the chroot builds need root (mmdebstrap, chroot): skipped"
fi
"$src/tools/package/check-s390x.sh" "$tarball" "$work/main"
lap "the s390x build plays to the same recording"
