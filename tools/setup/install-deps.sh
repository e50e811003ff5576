#!/bin/sh
# Installs, from Debian's packages, whatever the build and the tests need and this machine
# lacks. Nothing is installed when everything is found.
set -e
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
need libgtest-dev test -f /usr/include/gtest/gtest.h
need libgmock-dev test -f /usr/include/gmock/gmock.h
need libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
need imagemagick test -x /usr/bin/convert  # a real PCX reader for the picture test
if [ "${DRIFT_FUZZ_DEPS:-0}" = 1 ]; then
  need clang command -v clang++
  need libclang-rt-dev sh -c 'ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'
fi
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -q
# libclang-rt-dev is the versioned package of the installed clang.
pkgs=""
for p in $missing; do
  if [ "$p" = libclang-rt-dev ]; then
    v=$(clang++ --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
    p="libclang-rt-${v:-14}-dev"
  fi
  pkgs="$pkgs $p"
done
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q $pkgs
