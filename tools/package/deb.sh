#!/bin/sh
# SPDX-License-Identifier: MIT
# deb.sh BUILD_DIR [CMAKE_OPTION...]: builds drift_<version>_<arch>.deb in BUILD_DIR the way a
# Debian package is built: Debian's compiler flags (dpkg-buildflags, build type None), the
# program in /usr/games (Debian keeps games there, and /usr/games is on every user's PATH),
# the song in /usr/share/games/drift, the video module in the architecture's lib folder,
# stripped as dh_strip would, the manual page compressed, the copyright file in Debian's
# machine-readable format, and Depends computed by dpkg-shlibdeps from the program and the
# module (which bring the FFmpeg libraries). BUILD_DIR/stage is the installed tree.
# SOURCE_DATE_EPOCH (the commit's time when unset) dates the changelog and every file.
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
shift
[ -n "$build" ] || { echo "usage: $0 BUILD_DIR [CMAKE_OPTION...]" >&2; exit 64; }
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ -z "$SOURCE_DATE_EPOCH" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH

# Debian's flags, from the build folder as a package build runs them.
flags() { (cd "$build" && dpkg-buildflags --get "$1"); }
cppflags=$(flags CPPFLAGS)
ldflags=$(flags LDFLAGS)
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_BINDIR=games -DDRIFT_INSTALL_DATADIR=share/games/drift \
  -DBUILD_TESTING=OFF -DDRIFT_BENCH=OFF -DDRIFT_VIDEO=ON -DDRIFT_WINDOW=ON \
  "-DCMAKE_C_FLAGS=$(flags CFLAGS) $cppflags" "-DCMAKE_CXX_FLAGS=$(flags CXXFLAGS) $cppflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "$@" >"$build/configure.log" ||
  { cat "$build/configure.log"; exit 1; }
grep '^-- drift: ' "$build/configure.log"
# What the package holds, and nothing else of the tree (no tests, no other tools).
cmake --build "$build" -j"$jobs" --target drift drift_video drift_icons

stage=$build/stage
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" >/dev/null
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
module=$stage/usr/lib/$multiarch/drift/drift-video.so
[ -f "$stage/usr/games/drift" ] && [ -f "$module" ] || { echo "deb.sh: the install lacks drift or its module" >&2; exit 1; }
strip --remove-section=.comment --remove-section=.note "$stage/usr/games/drift"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$module"
chmod 0644 "$module"
gzip -9n "$stage/usr/share/man/man6/drift.6"
doc=$stage/usr/share/doc/drift
mkdir -p "$doc"
cp "$src/dist/debian/copyright" "$doc/copyright"
version=$(sed -n 's/^project(drift VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" "$src/dist/debian/changelog.in" | gzip -9n >"$doc/changelog.gz"

# Depends: the shared libraries the program and the module load, as dpkg-shlibdeps names them.
arch=$(dpkg --print-architecture)
work=$build/debian-work
rm -rf "$work"
mkdir -p "$work/debian"
printf 'Source: drift\n\nPackage: drift\nArchitecture: any\n' >"$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O "$stage/usr/games/drift" "$module" 2>"$work/shlibdeps.log" |
  sed -n 's/^shlibs:Depends=//p') || { cat "$work/shlibdeps.log" >&2; exit 1; }
mkdir -p "$stage/DEBIAN"
(cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
size=$(du -k -s --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@DEPENDS@/$depends/" -e "s/@SIZE@/$size/" \
  "$src/dist/debian/control.in" >"$stage/DEBIAN/control"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage/DEBIAN" -type f -exec chmod 0644 {} +
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
deb=$build/drift_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
