#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Nothing in the library can throw a C++ exception across its C interface:
# it takes neither the throwing allocation nor any of the C++ runtime's
# throw helpers (std::mutex's lock, container growth, std::string) from
# outside. Usage: no_throw_check.sh LIBRARY
set -euo pipefail
# nm on its own, so that a missing or unreadable library fails the check
# instead of showing no throwing calls.
imports=$(nm -D --undefined-only "$1")
found=$(awk '{print $NF}' <<<"$imports" | sed 's/@.*//' |
        grep -E '^(__cxa_throw|__cxa_allocate_exception|_Znw|_Zna|_ZSt[0-9]+__throw_)' || true)
if [ -n "$found" ]; then
  echo "the library reaches C++ code that throws:"
  c++filt <<<"$found"
  exit 1
fi
echo "no throwing C++ runtime calls"
