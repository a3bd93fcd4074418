#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Compiles layout_probe.c against our host headers and against the device
# SDK's, on the host and for the device's armv7, and compares every entry of
# layout_entries.h (sizes, offsets, interface-table slots, constants).
# Usage: layout_check.sh SOURCE_DIR SDK_DIR WORK_DIR HOST_C_COMPILER
set -euo pipefail
source=$1 sdk=$2 work=$3 host_cc=$4
here=$source/tests/device
mkdir -p "$work"

# Host stand-ins' headers, with the system's EGL/GLES and X11 headers linked
# into a folder of their own (an armv7 compile must not see glibc's headers).
system=$work/system-gl
mkdir -p "$system"
for d in EGL GLES2 KHR X11; do ln -sfn "/usr/include/$d" "$system/$d"; done
host_inc=(-I "$source/platform/host/opensles/include" -I "$source/platform/host/hilog/include"
          -I "$source/platform/host/nativewindow/include")
sdk_inc=(-I "$sdk/include" -DOHOS_PLATFORM)
arm=(clang-19 --target=arm-linux-ohos -march=armv7-a -mfloat-abi=softfp -mfpu=neon -mthumb -nostdinc
     -isystem "$(clang-19 -print-resource-dir)/include" -isystem /usr/include/arm-linux-musleabihf)

# words FILE.o: the probe's values, one decimal number a line.
words() {
    readelf -x vek_layout_words "$1" | awk '/^  0x/ {for (i = 2; i <= 5 && i <= NF; ++i) if ($i ~ /^[0-9a-f]+$/ && length($i) == 8) print $i}' |
        while read -r w; do printf '%d\n' "0x${w:6:2}${w:4:2}${w:2:2}${w:0:2}"; done
}
probe() {
    local out=$work/$1.o
    shift
    "$@" -std=c11 -c "$here/layout_probe.c" -I "$here" -o "$out"
    words "$out"
}

mapfile -t names < <(grep -E '^E\(' "$here/layout_entries.h" | sed 's/^E(\(.*\))$/\1/')
# Zero entries read from both sides would otherwise "agree".
[ ${#names[@]} -gt 0 ] || { echo "no E(...) entries in $here/layout_entries.h"; exit 1; }
status=0
for target in host armv7; do
    if [ $target = host ]; then cc=("$host_cc"); else cc=("${arm[@]}"); fi
    mapfile -t ours < <(probe "$target-host-headers" "${cc[@]}" "${host_inc[@]}" -I "$system")
    mapfile -t theirs < <(probe "$target-sdk-headers" "${cc[@]}" "${sdk_inc[@]}")
    [ ${#ours[@]} -eq ${#names[@]} ] && [ ${#theirs[@]} -eq ${#names[@]} ] ||
        { echo "$target: read ${#ours[@]} and ${#theirs[@]} values for ${#names[@]} entries"; exit 1; }
    differ=0
    for i in "${!names[@]}"; do
        if [ "${ours[$i]}" != "${theirs[$i]}" ]; then
            echo "$target: ${names[$i]} is ${ours[$i]} with the host headers, ${theirs[$i]} with the SDK's"
            differ=1
        fi
    done
    if [ $differ -eq 0 ]; then echo "$target: all ${#names[@]} entries agree"; else status=1; fi
done
exit $status
