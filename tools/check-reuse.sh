#!/bin/sh
# SPDX-License-Identifier: MIT
# reuse lint on the source tree: every file has its licence and copyright (.reuse/dep5,
# LICENSES/). reuse tells our files from build output by git, so a tree that is not a git
# checkout of its own (an unpacked tarball) is skipped (exit 77), and so is a machine without
# reuse, unless --required (make test) makes that a failure.
# usage: tools/check-reuse.sh [--required]
top=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v reuse >/dev/null 2>&1; then
  echo "check-reuse: reuse is not installed (Debian's reuse package)" >&2
  [ "${1:-}" = --required ] && exit 1
  echo "check-reuse: skipped" >&2
  exit 77
fi
if [ "$(git -C "$top" rev-parse --show-toplevel 2>/dev/null)" != "$top" ]; then
  echo "check-reuse: skipped: $top is not a git checkout of its own" >&2
  exit 77
fi
exec reuse --root "$top" lint
