#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The hardening of the host build is in the linked files: full RELRO,
# immediate binding, the stack protector, and on request fortified calls
# (--fortify) and indirect-branch landing pads at every exported function
# (--cet, x86 only).
# Usage: hardening_check.sh [--fortify] [--cet] FILE...
set -euo pipefail
fortify=0
cet=0
while [ $# -gt 0 ]; do
  case $1 in
    --fortify) fortify=1 ;;
    --cet) cet=1 ;;
    *) break ;;
  esac
  shift
done

[ $# -gt 0 ] || { echo "usage: $0 [--fortify] [--cet] FILE..." >&2; exit 2; }

status=0
fail() { echo "$1: $2"; status=1; }

# Exported functions whose first instruction is not endbr64 (and a note
# when there was none to look at, so that an empty disassembly cannot pass).
without_landing_pad() {
  local exported
  exported=$(nm -D --defined-only "$1" | awk '$2 == "T" {print $3}' | sed 's/@.*//' | tr '\n' ' ')
  objdump -d --no-show-raw-insn "$1" | awk -v exported="$exported" '
    BEGIN { n = split(exported, names, " "); for (i = 1; i <= n; i++) want[names[i]] = 1 }
    /^[0-9a-f]+ <.*>:$/ {
      name = $2; gsub(/[<>:]/, "", name)
      pending = 0
      if (name !~ /@plt$/) { sub(/@.*/, "", name); pending = (name in want) }
      next
    }
    pending && NF >= 2 { seen++; if ($2 != "endbr64") print name; pending = 0 }
    END { if (!seen) print "(no exported function found in the disassembly)" }'
}

for file in "$@"; do
  readelf -lW "$file" | grep -q GNU_RELRO || fail "$file" "no GNU_RELRO segment (-z relro)"
  readelf -dW "$file" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "$file" "no BIND_NOW (-z now)"
  imports=$(nm -D --undefined-only "$file")
  grep -q '__stack_chk_fail' <<<"$imports" || fail "$file" "no __stack_chk_fail import (-fstack-protector-strong)"
  if [ $fortify -eq 1 ]; then
    grep -Eq '__[a-z_]+_chk(@|$)' <<<"$imports" || fail "$file" "no fortified call (_FORTIFY_SOURCE)"
  fi
  if [ $cet -eq 1 ]; then
    missing=$(without_landing_pad "$file")
    [ -z "$missing" ] || fail "$file" "exported functions without endbr64 (-fcf-protection): $(echo $missing | head -c 300)"
  fi
done
[ $status -eq 0 ] && echo "hardened: $*"
exit $status
