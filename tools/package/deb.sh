#!/bin/sh
# SPDX-License-Identifier: MIT
# deb.sh [--orig-only] OUT_DIR [TARBALL]: the source package and the binary packages, built
# by Debian's own tools from the upstream tarball (make dist's; without one, the tree this
# script is in, packed as make dist would pack it): OUT_DIR/drift_<version>.orig.tar.gz, the unpacked
# source in OUT_DIR/drift-<version>/, and what dpkg-buildpackage -us -uc makes of it beside:
# the .dsc, .debian.tar.xz, .buildinfo and .changes, drift, drift-video and their -dbgsym
# packages. dpkg-buildpackage checks the Build-Depends first: a missing one fails the build,
# nothing is installed. DEB_BUILD_OPTIONS and DEB_*FLAGS_APPEND pass through (check-builds
# adds -Werror); parallel=JOBS is added when no parallel= is given. With --orig-only it
# stops after writing OUT_DIR/drift_<version>.orig.tar.gz.
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
orig_only=0
[ "$1" != --orig-only ] || { orig_only=1; shift; }
out=${1:?usage: deb.sh OUT_DIR [TARBALL]}
tarball=$2
version=$(head -n 1 "$src/VERSION")
mkdir -p "$out"
out=$(cd "$out" && pwd)
orig=$out/drift_$version.orig.tar.gz
rm -rf "$out/drift-$version"
if [ -n "$tarball" ]; then
  cp "$tarball" "$orig.part"
else
  # The tree without its build output (what .gitignore keeps out of a commit), its commit
  # stamped into dist/build-id as git archive does when the tree is a repository of its own,
  # dated by the release's day, owned by root, in order of names.
  release=$(sed -n "s/^## $(echo "$version" | sed 's/\./[.]/g') (\([0-9-]*\))$/\1/p" "$src/NEWS.md")
  stage=$out/stage
  rm -rf "$stage"
  mkdir -p "$stage/drift-$version"
  (cd "$src" && tar --exclude-vcs --exclude='./build*' --exclude='./out*' --exclude='./tmp*' \
    --exclude='./drift-*.tar.gz' --exclude=node_modules --exclude='*.swp' -cf - .) | tar -C "$stage/drift-$version" -xf -
  if [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$src" ]; then
    sed -i "s/^\$Format:%H\$$/$(git -C "$src" rev-parse HEAD)/" "$stage/drift-$version/dist/build-id"
  fi
  tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mode=go-w --mtime="$release 00:00:00Z" \
    -cf - "drift-$version" | gzip -9n >"$orig.part"
  rm -rf "$stage"
fi
mv "$orig.part" "$orig"
[ $orig_only = 0 ] || exit 0
tar -C "$out" -xzf "$orig"
[ -f "$out/drift-$version/debian/rules" ] || { echo "deb.sh: $orig holds no drift-$version/debian/" >&2; exit 1; }
case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=${JOBS:-$(nproc 2>/dev/null || echo 2)}" ;;
esac
export DEB_BUILD_OPTIONS
cd "$out/drift-$version"
dpkg-buildpackage -us -uc
