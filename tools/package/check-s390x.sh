#!/bin/sh
# SPDX-License-Identifier: MIT
# check-s390x.sh TARBALL RECORDING: the headless program from TARBALL cross-built for s390x,
# a big-endian machine, by Debian's cross compiler (g++-s390x-linux-gnu), statically linked
# (zlib's static library from Debian's zlib1g-dev:s390x, kept in ~/.cache/drift/s390x), the
# window, the video writer and ISA-L left out; its build-time generators and then the demo
# run under qemu-user, and the recording is RECORDING's (the host's) byte for byte:
# frames.tsv, events.tsv, audio.wav. Without the zlib package and no archive to fetch it
# from, it says so in one line and skips (exit 0), unless DRIFT_REQUIRE_CHROOTS=1.
set -e
tarball=$(readlink -f "${1:?usage: check-s390x.sh TARBALL RECORDING}")
recording=$(readlink -f "${2:?}")
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
fail() {
  echo "check-s390x: $*" >&2
  exit 1
}
for tool in s390x-linux-gnu-g++ qemu-s390x; do
  command -v $tool >/dev/null || fail "$tool is missing (Debian's g++-s390x-linux-gnu and qemu-user)"
done
cache=${XDG_CACHE_HOME:-$HOME/.cache}/drift/s390x
mkdir -p "$cache"
zlib=$(ls "$cache"/zlib1g-dev_*_s390x.deb 2>/dev/null | head -n 1)
if [ -z "$zlib" ]; then
  # apt-get download needs s390x among dpkg's architectures (install-deps.sh adds it).
  (cd "$cache" && apt-get download -q zlib1g-dev:s390x >"$cache/download.log" 2>&1) || true
  zlib=$(ls "$cache"/zlib1g-dev_*_s390x.deb 2>/dev/null | head -n 1)
  if [ -z "$zlib" ]; then
    [ "${DRIFT_REQUIRE_CHROOTS:-0}" != 1 ] || fail "cannot fetch zlib1g-dev:s390x ($cache/download.log)"
    echo "check-s390x: skipped: no zlib1g-dev:s390x and it cannot be fetched ($cache/download.log)"
    exit 0
  fi
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/drift-s390x.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$zlib" "$work/sysroot"
tar -C "$work" -xzf "$tarball"
source=$(echo "$work"/drift-*/)
mkdir "$work/no-pkg-config"
# pkg-config finds nothing of the host's: only what is named here is linked.
PKG_CONFIG_LIBDIR=$work/no-pkg-config cmake -S "$source" -B "$work/build" -DCMAKE_SYSTEM_NAME=Linux \
  -DCMAKE_SYSTEM_PROCESSOR=s390x -DCMAKE_C_COMPILER=s390x-linux-gnu-gcc -DCMAKE_CXX_COMPILER=s390x-linux-gnu-g++ \
  -DCMAKE_CROSSCOMPILING_EMULATOR=qemu-s390x -DCMAKE_EXE_LINKER_FLAGS=-static -DCMAKE_BUILD_TYPE=Release \
  -DZLIB_INCLUDE_DIR="$work/sysroot/usr/include" -DZLIB_LIBRARY="$work/sysroot/usr/lib/s390x-linux-gnu/libz.a" \
  -DDRIFT_WINDOW=OFF -DDRIFT_VIDEO=OFF -DDRIFT_ISAL=OFF -DBUILD_TESTING=OFF -DDRIFT_BENCH=OFF \
  >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the s390x build does not configure"; }
cmake --build "$work/build" -j"$jobs" --target drift drift_song >>"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; fail "the s390x build failed"; }
readelf -h "$work/build/drift" | grep -q 'big endian' && readelf -h "$work/build/drift" | grep -q 'IBM S/390' ||
  fail "the build is no big-endian s390x program"
(cd "$work/build" && qemu-s390x ./drift --headless --sound default --time 12:00:00.00 --record "$work/recording" >/dev/null) ||
  fail "the s390x program did not play to its end under qemu-s390x"
for f in frames.tsv events.tsv audio.wav; do
  cmp "$recording/$f" "$work/recording/$f" || fail "on s390x, $f differs from the host's"
done
echo "check-s390x: the s390x (big-endian) build records the same frames.tsv, events.tsv and audio.wav as the host"
