#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The sample application's ArkTS, TypeScript and JSON5 files read without a
# syntax error by ohos-typescript (arkts_check.js), and a page with one
# brace missing refused, so the reading is shown to be ArkTS's.
# Usage: arkts_check.sh TYPESCRIPT_MODULE_DIR SOURCE_DIR WORK
# Exit 77 (skipped) without Node.js or the module: ./vek test installs it
# (npm install ohos-typescript into build/npm).
set -euo pipefail
typescript=$1 source=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null || [ ! -f "$typescript/package.json" ]; then
    echo "skipped: no node or no ohos-typescript at $typescript (./vek test installs it)"
    exit 77
fi
app=$source/examples/ohos-app
mapfile -t files < <(cd "$app" && find . \( -name '*.ets' -o -name '*.ts' -o -name '*.json5' -o -name '*.json' \) \
    -not -path './build/*' -not -path '*/oh_modules/*' -not -path '*/.cxx/*' | sort)
[ ${#files[@]} -gt 0 ] || { echo "no ArkTS or JSON5 files in $app"; exit 1; }
(cd "$app" && node "$here/arkts_check.js" "$typescript" "${files[@]}")

rm -rf "$work"
mkdir -p "$work"
page=$app/entry/src/main/ets/pages/Index.ets
# The page with the last closing brace of its struct gone.
sed '$ d' "$page" >"$work/Broken.ets"
if node "$here/arkts_check.js" "$typescript" "$work/Broken.ets" >"$work/broken.log" 2>&1; then
    echo "WRONG: a page without its last brace was read without an error"
    exit 1
fi
grep -q "Broken.ets:.*'}' expected" "$work/broken.log" || { cat "$work/broken.log"; echo "WRONG: not the brace"; exit 1; }
echo "ok: a page without its last brace is refused"
