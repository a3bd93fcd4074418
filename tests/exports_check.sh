#!/usr/bin/env bash
# The library exports exactly the listed symbols: nothing missing, nothing extra.
set -euo pipefail
lib=$1
list=$2
actual=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | sed 's/@.*//' | sort -u)
expected=$(grep -E '^[A-Za-z_][A-Za-z0-9_]*$' "$list" | sort -u)
missing=$(comm -13 <(echo "$actual") <(echo "$expected"))
extra=$(comm -23 <(echo "$actual") <(echo "$expected"))
status=0
if [ -n "$missing" ]; then echo "listed but not exported:"; echo "$missing"; status=1; fi
if [ -n "$extra" ]; then echo "exported but not listed:"; echo "$extra"; status=1; fi
[ $status -eq 0 ] && echo "exports match the list ($(echo "$expected" | wc -l) symbols)"
exit $status
