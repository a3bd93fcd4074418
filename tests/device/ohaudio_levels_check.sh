#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The OHAudio entry points against the device's API levels.
#
#   ohaudio_levels_check.sh SOURCE_DIR SDK_DIR [LIBRARY]
#
# The minimum is the level README.md states ("The OHAudio output needs API
# level N"). Every OHAudio function the library's sources name must be in
# the required or the optional list of
# vekmedia/veksdl/ohos/veksdl_aout_ohos_ohaudio_internal.h and in the
# device's libohaudio.so (SDK_DIR/ndk/libohaudio.so.json); a required one
# must have come at or before the minimum (first_introduced), so only the
# optional list, looked up one by one with a fallback, may hold newer ones.
# With LIBRARY (a built libveksdl.so), it also checks that the library
# neither needs libohaudio.so nor takes any OHAudio symbol at link time:
# everything comes through dlsym. Exit 0 when all holds; each fault is
# printed.
set -u

if [ $# -lt 2 ]; then
    echo "usage: $0 SOURCE_DIR SDK_DIR [LIBRARY]" >&2
    exit 2
fi
src=$1
sdk=$2
library=${3:-}
header=$src/vekmedia/veksdl/ohos/veksdl_aout_ohos_ohaudio_internal.h
json=$sdk/ndk/libohaudio.so.json
faults=0

fault() {
    echo "FAULT: $*"
    faults=$((faults + 1))
}

for file in "$src/README.md" "$header" "$json"; do
    [ -r "$file" ] || { echo "missing $file" >&2; exit 2; }
done

minimum=$(tr '\n' ' ' < "$src/README.md" | sed -n 's/.*The OHAudio  *output  *needs  *API  *level  *\([0-9][0-9]*\).*/\1/p')
[ -n "$minimum" ] || { echo "README.md states no minimum (\"The OHAudio output needs API level N\")" >&2; exit 2; }

# "name level" per entry of the device's list; the level's whole part.
levels=$(tr -d ' \n\t' < "$json" | tr '}' '\n' |
    sed -n 's/.*"first_introduced":"\([0-9][0-9]*\)[^"]*".*"name":"\([A-Za-z0-9_]*\)".*/\2 \1/p;
            s/.*"name":"\([A-Za-z0-9_]*\)".*"first_introduced":"\([0-9][0-9]*\)[^"]*".*/\1 \2/p')
[ -n "$levels" ] || { echo "no entries read from $json" >&2; exit 2; }

level_of() {
    printf '%s\n' "$levels" | awk -v n="$1" '$1 == n { print $2; exit }'
}

# The names of one list macro: from its #define to the first line that does
# not continue it.
list_of() {
    awk -v macro="$1" '
        index($0, "#define " macro "(X)") == 1 { inside = 1; next }
        inside {
            while (match($0, /X\([A-Za-z0-9_]+\)/)) {
                print substr($0, RSTART + 2, RLENGTH - 3)
                $0 = substr($0, RSTART + RLENGTH)
            }
            if ($0 !~ /\\[ \t]*$/) inside = 0
        }' "$header"
}

required=$(list_of VEK_OHAUDIO_REQUIRED)
optional=$(list_of VEK_OHAUDIO_OPTIONAL)
[ -n "$required" ] || fault "no required list in $header"

for name in $required; do
    level=$(level_of "$name")
    if [ -z "$level" ]; then
        fault "$name (required) is not in libohaudio.so"
    elif [ "$level" -gt "$minimum" ]; then
        fault "$name (required) comes with API level $level, above the minimum $minimum: look it up optionally"
    fi
done
for name in $optional; do
    [ -n "$(level_of "$name")" ] || fault "$name (optional) is not in libohaudio.so"
done

# Every OHAudio function the sources name is in one of the lists.
all_names=$(printf '%s\n' "$levels" | awk '{ print $1 }')
used=$(grep -rhoE '\bOH_Audio[A-Za-z0-9_]*\b' "$src/vekmedia" | sort -u)
for name in $used; do
    printf '%s\n' "$all_names" | grep -qx "$name" || continue
    printf '%s\n%s\n' "$required" "$optional" | grep -qx "$name" ||
        fault "$name is used by the library but in neither list of $header"
done

if [ -n "$library" ]; then
    if readelf -d "$library" | grep -q 'NEEDED.*libohaudio'; then
        fault "$library needs libohaudio.so: it must load it at run time"
    fi
    taken=$(nm -D --undefined-only "$library" | awk '{ print $NF }' | grep -E '^OH_Audio' || true)
    [ -z "$taken" ] || fault "$library takes OHAudio symbols at link time: $taken"
fi

count=$(printf '%s\n%s\n' "$required" "$optional" | grep -c .)
if [ "$faults" -ne 0 ]; then
    echo "$faults fault(s) among $count OHAudio entry points (minimum API level $minimum)"
    exit 1
fi
echo "$count OHAudio entry points: required ones at API level $minimum or earlier, newer ones optional"
