#!/bin/sh
# SPDX-License-Identifier: MIT
# check-debian.sh ORIG_TARBALL RECORDING SUITE[:nocheck]...: the source package built by Debian's own
# tools in a clean chroot of each SUITE (tools/package/chroot.sh: bookworm is Debian 12,
# trixie 13, unstable the next), one after the other, each as a buildd builds it:
# dpkg-buildpackage -us -uc with -Werror added to Debian's flags, the package's tests run
# (not with :nocheck);
# then the packages installed and autopkgtest run on them, the installed program's headless
# recording compared with RECORDING (the host's: frames.tsv, events.tsv, audio.wav), and
# lintian --pedantic of that Debian on the .changes (no error, no warning). Each chroot is
# read only: a scratch layer (overlayfs) over it takes the build and is thrown away.
# A suite whose chroot cannot be made (no archive, exit 75 from chroot.sh) is skipped with
# one line saying so, unless DRIFT_REQUIRE_CHROOTS=1. Must run as root.
set -e
orig=$(readlink -f "${1:?usage: check-debian.sh ORIG_TARBALL RECORDING SUITE...}")
recording=$(readlink -f "${2:?}")
shift 2
here=$(cd "$(dirname "$0")" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
fail() {
  echo "check-debian: $*" >&2
  exit 1
}
[ "$(id -u)" = 0 ] || fail "must run as root (mmdebstrap, overlayfs, chroot)"
version=$(tar -xzOf "$orig" --wildcards '*/VERSION' | head -n 1)
work=$(mktemp -d "${TMPDIR:-/tmp}/drift-debian.XXXXXX")
trap 'rm -rf "$work"' EXIT
for entry in "$@"; do
  suite=${entry%%:*}
  options=parallel=$jobs
  [ "$entry" = "${entry%:nocheck}" ] || options="$options nocheck"
  start=$(date +%s)
  code=0
  base=$("$here/chroot.sh" "$suite") || code=$?
  if [ "$code" = 75 ] && [ "${DRIFT_REQUIRE_CHROOTS:-0}" != 1 ]; then
    echo "check-debian: $suite skipped: no chroot and no Debian archive to make one"
    continue
  fi
  [ "$code" = 0 ] || fail "no $suite chroot"
  exec 9>"$base.lock"
  flock -s 9  # not made again while in use
  layer=$work/$suite
  mkdir -p "$layer/upper" "$layer/work" "$layer/root"
  mkdir -p "$layer/upper/build"
  cp "$orig" "$layer/upper/build/drift_$version.orig.tar.gz"
  cp -r "$recording" "$layer/upper/build/host-recording"
  # In a mount namespace of its own (every mount goes with it, whatever happens) and a
  # network of its own with loopback alone: the build and the tests never need the archive.
  unshare --mount --net --propagation private sh -e -c '
    base=$1 layer=$2 version=$3 options=$4
    ip link set lo up 2>/dev/null || true
    m=$layer/root
    mount -t overlay overlay -o "lowerdir=$base,upperdir=$layer/upper,workdir=$layer/work" "$m"
    mount -t proc proc "$m/proc"
    mount --rbind /dev "$m/dev"
    mount -t tmpfs tmpfs "$m/dev/shm"
    mount -t tmpfs tmpfs "$m/tmp"
    exec chroot "$m" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin:/usr/games HOME=/root LC_ALL=C.UTF-8 \
      TZ=UTC DEB_BUILD_OPTIONS="$options" VERSION="$version" sh -e -c "
      cd /build
      tar -xzf drift_\$VERSION.orig.tar.gz
      cd drift-\$VERSION
      DEB_CFLAGS_APPEND=-Werror DEB_CXXFLAGS_APPEND=-Werror \
        dpkg-buildpackage -us -uc >/build/build.log 2>&1 || { tail -n 80 /build/build.log; exit 1; }
      cd /build
      dpkg -i drift_\$VERSION-1_*.deb drift-video_\$VERSION-1_*.deb >/build/dpkg.log 2>&1 ||
        { cat /build/dpkg.log; echo the packages do not install; exit 1; }
      (cd / && drift --headless --sound default --time 12:00:00.00 --record /build/recording >/dev/null)
      for f in frames.tsv events.tsv audio.wav; do
        cmp /build/host-recording/\$f /build/recording/\$f || { echo \$f differs from the host build; exit 1; }
      done
      autopkgtest --no-built-binaries --output-dir /build/autopkgtest drift-\$VERSION/ -- null \
        >/build/autopkgtest.log 2>&1 || { cat /build/autopkgtest.log; echo autopkgtest failed; exit 1; }
      grep -E \"^(headless-record|manual-page|video) \" /build/autopkgtest/summary
      # Drift has no homepage (debian/README.source): the lintian that validates the metainfo
      # by AppStream 1.x says so (appstream-metadata-validation-failed, url-homepage-missing).
      # That one warning is shown, not failed on; appstreamcli must find nothing else.
      known=
      if lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1; then
        known=--suppress-tags=appstream-metadata-validation-failed
        lintian --tags appstream-metadata-validation-failed drift_\$VERSION-1_*.changes | sed \"s/^/lintian, shown: /\"
      fi
      lintian --pedantic \$known --fail-on error,warning --tag-display-limit 0 drift_\$VERSION-1_*.changes \
        >/build/lintian.log 2>&1 || { cat /build/lintian.log; echo lintian finds errors or warnings; exit 1; }
      sed \"s/^/lintian: /\" /build/lintian.log
      # appstreamcli of this Debian finds nothing in the metainfo but the missing homepage.
      appstreamcli validate --no-net /usr/share/metainfo/org.example.drift.metainfo.xml >/build/appstream.log 2>&1 || true
      ! grep -E \"^[EW]: \" /build/appstream.log | grep -v url-homepage-missing ||
        { cat /build/appstream.log; echo appstreamcli finds more than the missing homepage; exit 1; }
    "
  ' sh "$base" "$layer" "$version" "$options" >"$work/$suite.log" 2>&1 || code=$?
  sed "s/^/check-debian: $suite: /" "$work/$suite.log"
  [ "$code" = 0 ] || fail "$suite: the source package does not build, test or pass lintian ($(($(date +%s) - start)) s)"
  exec 9>&-
  rm -rf "$layer"
  tests=", its tests pass"
  [ "$entry" = "${entry%:nocheck}" ] || tests=" (its tests not run)"
  echo "check-debian: $suite: built$tests, frames equal the host's, autopkgtest and lintian pass ($(($(date +%s) - start)) s)"
done
