#!/bin/sh
# SPDX-License-Identifier: MIT
# Lays out every C++ file of ours by .clang-format (the generated font table keeps its rows).
# With --check it changes nothing and fails when a file is not laid out so.
set -e
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h' | grep -v '^pc/VgaFonts.cpp$')
if [ "${1:-}" = --check ]; then
  exec clang-format --dry-run -Werror $files
fi
exec clang-format -i $files
