#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every source file of the project (code, shader texts, build files, package
# templates and scripts) names its licence in an SPDX line near its top.
# Without options the files that lack it are listed and the check fails;
# with --add the line is put into them, in the comment style of the file:
# as the first line, or after the "#!" line of a script.
# Usage: spdx_check.sh [--add] [SOURCE_DIR]
set -euo pipefail
add=0
if [ "${1:-}" = --add ]; then
  add=1
  shift
fi
source=${1:-$(dirname "$0")/..}
cd "$source"
readonly spdx='SPDX-License-Identifier: Apache-2.0'

# The tracked files in a git checkout, every file otherwise (a source tarball).
files() {
  if git rev-parse --show-toplevel >/dev/null 2>&1; then
    git ls-files
  else
    find . -path ./build -prune -o -type f -print | sed 's|^\./||'
  fi
}

# comment FILE: the comment style of FILE ("c", "hash"), or nothing when it
# is not a source file (documents, data, pictures, test corpora).
comment() {
  case ${1##*/} in
    *.c | *.cpp | *.h | *.h.in | *.fsh | *.vsh | *.dox) echo c ;;
    *.cmake | *.cmake.in | *.pc.in | CMakeLists.txt | *.sh | Doxyfile.in) echo hash ;;
    *.*) ;;
    *) if [ "$(head -c 2 "$1")" = '#!' ]; then echo hash; fi ;;
  esac
}

missing=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  style=$(comment "$file")
  [ -n "$style" ] || continue
  head -n 5 "$file" | grep -qF "$spdx" && continue
  if [ $add -eq 0 ]; then
    echo "no '$spdx' in the first lines of $file"
    missing=1
    continue
  fi
  if [ "$style" = c ]; then
    line="/* $spdx */"
    case $file in *.cpp) line="// $spdx" ;; esac
  else
    line="# $spdx"
  fi
  if head -n 1 "$file" | grep -q '^#!'; then
    sed -i "1a $line" "$file"
  else
    sed -i "1i $line" "$file"
  fi
  echo "added to $file"
done < <(files)
if [ $missing -ne 0 ]; then
  echo "add the line with: tests/spdx_check.sh --add"
  exit 1
fi
