#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs, from Debian's packages, whatever this machine lacks to build and play the demo;
# with DRIFT_TEST_DEPS=1 also what the tests use, with DRIFT_FUZZ_DEPS=1 the fuzzer's
# compiler, with DRIFT_WEB_DEPS=1 the web build's compiler, with DRIFT_BENCH_DEPS=1 Google
# Benchmark, with DRIFT_DEB_DEPS=1 what makes the Debian package. Nothing is installed when
# everything is found. The window, the video export and ISA-L are optional for a build of
# one's own; this script installs them so that make run and make test have every part.
set -e
if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi
updated=0
install() {
  [ $updated = 1 ] || $sudo apt-get update -q
  updated=1
  echo "installing: $*"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "$@"
}
missing=""
need() {  # need PACKAGE TEST...
  pkg=$1; shift
  if ! "$@" >/dev/null 2>&1; then missing="$missing $pkg"; fi
}
need cmake command -v cmake
need make command -v make
need g++ command -v g++
need pkg-config command -v pkg-config
need libsdl2-dev pkg-config --exists sdl2
need zlib1g-dev test -f /usr/include/zlib.h
need libisal-dev pkg-config --exists libisal  # the recorder's CRC-32
need libavformat-dev pkg-config --exists libavformat
need libavcodec-dev pkg-config --exists libavcodec
need libswscale-dev pkg-config --exists libswscale
need libswresample-dev pkg-config --exists libswresample
need libavutil-dev pkg-config --exists libavutil
need libgtest-dev test -f /usr/include/gtest/gtest.h
need libgmock-dev test -f /usr/include/gmock/gmock.h
if [ "${DRIFT_BENCH_DEPS:-0}" = 1 ]; then
  need libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
fi
if [ "${DRIFT_DEB_DEPS:-0}" = 1 ] || [ "${DRIFT_TEST_DEPS:-0}" = 1 ]; then
  need dpkg-dev command -v dpkg-buildpackage  # the source package's build
  need debhelper command -v dh
  need cmake command -v cmake
fi
if [ "${DRIFT_TEST_DEPS:-0}" = 1 ]; then
  need lintian command -v lintian            # the Debian package's checker
  need git command -v git                    # the clones of the reproducibility check
  [ "$(id -u)" = 0 ] || need fakeroot command -v fakeroot  # dpkg into a scratch root, not as root
  need imagemagick test -x /usr/bin/convert  # a second PCX reader, the window's screenshots
  need xvfb command -v Xvfb                  # the window test's display
  need xdotool command -v xdotool            # and its keys
  need openbox command -v openbox            # a window manager there, for full screen
  need ffmpeg command -v ffprobe             # the length a player finds in an interrupted video
  # Mesa's OpenGL in software, which draws the window's CRT look under Xvfb
  need libgl1-mesa-dri sh -c 'ls /usr/lib/*/dri/swrast_dri.so'
  need libglx-mesa0 sh -c 'ls /usr/lib/*/libGLX_mesa.so.0'
  need desktop-file-utils command -v desktop-file-validate  # the install test's checkers
  need appstream command -v appstreamcli
  need man-db command -v man
  need groff-base command -v groff
  need seabios test -f /usr/share/seabios/vgabios-stdvga.bin  # the character sets' source
  need reuse command -v reuse                # every file's licence and copyright
  need mmdebstrap command -v mmdebstrap      # the clean chroots of Debian 12, 13 and unstable
  need qemu-user command -v qemu-s390x       # the big-endian build's runs
  need g++-s390x-linux-gnu command -v s390x-linux-gnu-g++
  need binutils command -v readelf
fi
if [ "${DRIFT_FUZZ_DEPS:-0}" = 1 ]; then
  need clang command -v clang++
fi
if [ "${DRIFT_WEB_DEPS:-0}" = 1 ]; then
  need emscripten command -v emcc
  need binaryen command -v wasm-opt
  if [ "${DRIFT_TEST_DEPS:-0}" = 1 ]; then  # the page's tests
    need chromium test -x /usr/bin/chromium
    need firefox-esr test -x /usr/bin/firefox-esr
    need webkit2gtk-driver command -v WebKitWebDriver  # with MiniBrowser, under Xvfb
    need pulseaudio command -v pulseaudio              # a null sink for the browsers' sound
    need nodejs command -v node
    need npm command -v npm
  fi
fi
# The s390x build's zlib comes from Debian's zlib1g-dev:s390x (apt-get download, kept in
# ~/.cache/drift/s390x), which apt finds only with s390x among dpkg's architectures.
if [ "${DRIFT_TEST_DEPS:-0}" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx s390x; then
  echo "adding the s390x architecture to dpkg for the big-endian build's zlib"
  $sudo dpkg --add-architecture s390x
  $sudo apt-get update -q
  updated=1
fi
[ -z "$missing" ] || install $missing

# libFuzzer comes in the runtime package of the clang version that is installed.
if [ "${DRIFT_FUZZ_DEPS:-0}" = 1 ] &&
   ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  v=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  install "libclang-rt-${v}-dev"
fi
