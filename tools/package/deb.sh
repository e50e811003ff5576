#!/bin/sh
# SPDX-License-Identifier: MIT
# deb.sh BUILD_DIR [CMAKE_OPTION...]: builds the two Debian packages in BUILD_DIR the way a
# Debian package is built:
#   drift_<version>_<arch>.deb        the program in /usr/games (Debian keeps games there, and
#                                     /usr/games is on every user's PATH), the song in
#                                     /usr/share/games/drift, the launcher, the icons, the
#                                     metainfo and the manual page;
#   drift-video_<version>_<arch>.deb  the video module (--video) in the architecture's lib
#                                     folder, with the FFmpeg libraries it loads as Depends.
# drift only Suggests drift-video: apt installs Recommends by default, and the FFmpeg
# libraries are most of what a default install would then bring for an option few runs use;
# --video without the module names the package to install.
# Debian's compiler flags with all its hardening (dpkg-buildflags, hardening=+all, build type
# None), stripped as dh_strip would, the manual page compressed, the copyright file in
# Debian's machine-readable format, the changelog made from NEWS.md, Depends computed by
# dpkg-shlibdeps. The bytes depend on nothing of the builder: every mode is set here (not
# left to the umask), Installed-Size counts the files' bytes (dpkg-gencontrol's way: each
# file's size in KiB rounded up, each directory 1), SOURCE_DATE_EPOCH (the release's day in
# NEWS.md when unset) dates the changelog and every file. BUILD_DIR/stage/PACKAGE is each
# package's installed tree.
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
shift
[ -n "$build" ] || { echo "usage: $0 BUILD_DIR [CMAKE_OPTION...]" >&2; exit 64; }
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
version=$(head -n 1 "$src/VERSION")
release=$(sed -n "s/^## $(echo "$version" | sed 's/\./[.]/g') (\([0-9-]*\))$/\1/p" "$src/NEWS.md")
[ -n "$release" ] || { echo "deb.sh: NEWS.md has no heading for $version" >&2; exit 1; }
if [ -z "$SOURCE_DATE_EPOCH" ]; then
  SOURCE_DATE_EPOCH=$(date -u -d "$release 00:00:00" +%s)
fi
export SOURCE_DATE_EPOCH
DEB_BUILD_MAINT_OPTIONS="hardening=+all${DEB_BUILD_MAINT_OPTIONS:+ $DEB_BUILD_MAINT_OPTIONS}"
export DEB_BUILD_MAINT_OPTIONS
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# ISA-L's CRC-32 for the recorder where Debian builds ISA-L with it (libisal-dev), zlib's
# elsewhere: stated, never left to what the build machine happens to have (Build-Depends in
# control.in say the same).
case $arch in
  amd64 | arm64) isal=ON ;;
  *) isal=OFF ;;
esac

# The Source stanza of control.in, as a source package's debian/control: its Build-Depends
# are checked here (a missing one fails the build rather than leaving a part out), and
# dpkg-shlibdeps reads it below.
work=$build/debian-work
rm -rf "$work"
mkdir -p "$work/debian"
awk -v RS= -v ORS='\n\n' '/^Source: /' "$src/dist/debian/control.in" >"$work/debian/control"
sed -n 's/^\(Package: .*\)/\1\nArchitecture: any\n/p' "$src/dist/debian/control.in" >>"$work/debian/control"
(cd "$work" && dpkg-checkbuilddeps) || exit 1

# Debian's flags, from the build folder as a package build runs them.
flags() { (cd "$build" && dpkg-buildflags --get "$1"); }
cppflags=$(flags CPPFLAGS)
ldflags=$(flags LDFLAGS)
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_BINDIR=games -DDRIFT_INSTALL_DATADIR=share/games/drift \
  -DBUILD_TESTING=OFF -DDRIFT_BENCH=OFF -DDRIFT_VIDEO=ON -DDRIFT_WINDOW=ON -DDRIFT_ISAL=$isal \
  -DDRIFT_VIDEO_PACKAGE=drift-video \
  "-DCMAKE_C_FLAGS=$(flags CFLAGS) $cppflags" "-DCMAKE_CXX_FLAGS=$(flags CXXFLAGS) $cppflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "$@" >"$build/configure.log" ||
  { cat "$build/configure.log"; exit 1; }
grep '^-- drift: ' "$build/configure.log"
# What the packages hold, and nothing else of the tree (no tests, no other tools).
cmake --build "$build" -j"$jobs" --target drift drift_video drift_icons

# One install, split in two: the module's folder is drift-video, the rest drift.
stage=$build/stage
rm -rf "$stage"
DESTDIR=$stage/drift cmake --install "$build" >/dev/null
program=$stage/drift/usr/games/drift
moduledir=usr/lib/$multiarch/drift
[ -f "$program" ] && [ -f "$stage/drift/$moduledir/drift-video.so" ] ||
  { echo "deb.sh: the install lacks drift or its module" >&2; exit 1; }
mkdir -p "$stage/drift-video/usr/lib/$multiarch"
mv "$stage/drift/$moduledir" "$stage/drift-video/$moduledir"
rmdir "$stage/drift/usr/lib/$multiarch" "$stage/drift/usr/lib"
module=$stage/drift-video/$moduledir/drift-video.so
strip --remove-section=.comment --remove-section=.note "$program"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$module"
gzip -9n "$stage/drift/usr/share/man/man6/drift.6"
"$src/tools/package/changelog.sh" "$src/NEWS.md" >"$build/changelog"
for package in drift drift-video; do
  doc=$stage/$package/usr/share/doc/$package
  mkdir -p "$doc"
  cp "$src/dist/debian/copyright" "$doc/copyright"
  gzip -9n <"$build/changelog" >"$doc/changelog.gz"
done

# Depends: the shared libraries each package's binary loads, as dpkg-shlibdeps names them.
shlibs() {
  (cd "$work" && dpkg-shlibdeps -O "$1" 2>"$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p') ||
    { cat "$work/shlibdeps.log" >&2; exit 1; }
}
depends_drift=$(shlibs "$program")
depends_video="drift (= $version), $(shlibs "$module")"

for package in drift drift-video; do
  root=$stage/$package
  # Modes from here alone: directories and files readable by all, the program executable.
  find "$root" -type d -exec chmod 0755 {} +
  find "$root" -type f -exec chmod 0644 {} +
  [ "$package" != drift ] || chmod 0755 "$program"
  mkdir -p "$root/DEBIAN"
  (cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
  size=$(find "$root" -path "$root/DEBIAN" -prune -o \( -type f -o -type l \) -printf '%s\n' -o -printf 'dir\n' |
    awk '{ kib += $1 == "dir" ? 1 : int(($1 + 1023) / 1024) } END { print kib }')
  if [ "$package" = drift ]; then depends=$depends_drift; else depends=$depends_video; fi
  awk -v RS= -v ORS='\n' -v p="$package" '$0 ~ "^Package: " p "\n"' "$src/dist/debian/control.in" |
    sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@DEPENDS@/$depends/" -e "s/@SIZE@/$size/" \
      >"$root/DEBIAN/control"
  chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
  chmod 0755 "$root/DEBIAN"
  find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  deb=$build/${package}_${version}_$arch.deb
  dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
  echo "$deb"
done
