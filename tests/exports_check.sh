#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The library exports exactly the listed symbols, and the version script it
# was linked with was made from the lists as they are now.
# Usage: exports_check.sh LIBRARY VERSION_SCRIPT LIST...
set -euo pipefail
lib=$1
map=$2
shift 2
symbol_lines() { grep -E '^[A-Za-z_][A-Za-z0-9_]*$' "$@" | sort -u || true; }

expected=$(cat "$@" | symbol_lines)
# Empty lists would "match" a library that exports nothing.
[ -n "$expected" ] || { echo "no symbols in the lists: $*"; exit 1; }
in_map=$(sed -n '/global:/,/local:/p' "$map" | tr -d ' \t;' | symbol_lines)
actual=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | sed 's/@.*//' | sort -u)

status=0
# compare WHAT HAVE: reports the names of the lists missing from HAVE and
# the names in HAVE that no list has.
compare() {
  local what=$1 have=$2 missing extra
  missing=$(comm -13 <(echo "$have") <(echo "$expected"))
  extra=$(comm -23 <(echo "$have") <(echo "$expected"))
  if [ -n "$missing" ]; then echo "listed but not in $what:"; echo "$missing"; status=1; fi
  if [ -n "$extra" ]; then echo "in $what but not listed:"; echo "$extra"; status=1; fi
}
compare "the version script $map (configure again)" "$in_map"
compare "the library's exports" "$actual"
[ $status -eq 0 ] && echo "exports match the lists ($(echo "$expected" | wc -l) symbols)"
exit $status
