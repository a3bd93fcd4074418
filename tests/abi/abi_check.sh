#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Compares the ABI of the library as installed from BUILD_DIR with the
# stored baseline: every exported function and variable with its type, and
# every record reachable from them with its layout. The private records
# behind the opaque pointers and FFmpeg's records are left out (the baseline
# keeps what the public headers define; private.suppr names the rest).
#
# A removed or changed function or variable, or a changed record, fails; an
# added function or variable is reported and passes (a minor version adds
# them). With --update the baseline is written from BUILD_DIR instead, for a
# major version that breaks the ABI on purpose.
# Usage: abi_check.sh [--update] BUILD_DIR BASELINE WORK_DIR
set -euo pipefail
update=0
if [ "${1:-}" = --update ]; then
  update=1
  shift
fi
build=$1
baseline=$2
work=$3
cmake=${CMAKE_COMMAND:-cmake}

rm -rf "$work"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" --component library >/dev/null
lib=$(find "$prefix" -name libveksdl.so)
[ -n "$lib" ] || { echo "no libveksdl.so under $prefix"; exit 1; }
if [ $update -eq 1 ]; then
  abidw --headers-dir "$prefix/include" --drop-private-types --no-corpus-path --no-comp-dir-path --short-locs \
    --out-file "$baseline" "$lib"
  echo "baseline written: $baseline"
  exit 0
fi

# abidiff's status is a bit set: 1 error, 2 usage, 4 ABI change, 8 incompatible change.
status=0
suppressions=$(dirname "$0")/private.suppr
abidiff --no-added-syms --suppressions "$suppressions" "$baseline" "$lib" >"$work/changes.txt" 2>&1 || status=$?
if [ $status -ne 0 ]; then
  cat "$work/changes.txt"
  if [ $((status & 3)) -ne 0 ]; then
    echo "abidiff could not compare (status $status)"
  else
    echo "the ABI changed against $baseline (status $status)."
    echo "A deliberate break goes with a new major version and a new baseline: $0 --update ..."
  fi
  exit 1
fi
added=0
abidiff --suppressions "$suppressions" "$baseline" "$lib" >"$work/added.txt" 2>&1 || added=$?
if [ $((added & 3)) -ne 0 ]; then
  cat "$work/added.txt"
  echo "abidiff could not compare (status $added)"
  exit 1
fi
if [ $added -ne 0 ]; then
  echo "added to the ABI (allowed):"
  cat "$work/added.txt"
fi
echo "ABI: nothing removed or changed against $baseline"
