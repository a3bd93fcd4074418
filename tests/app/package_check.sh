#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks what an application package's libs/<abi>/ holds, as the device's
# loader takes it: nothing else is there but the device's own libraries (the
# SDK's lists, ndk/<soname>.json).
# Usage: package_check.sh LIBS_DIR ABI SDK_DIR MIN_API
#   abi      every packed .so is an ELF shared object of the ABI
#   needed   every library a packed .so needs is packed or a device library
#   symbols  every undefined symbol of a packed .so, with its version, is
#            defined by a library it needs (weak ones may stay undefined)
#   levels   no packed .so takes from a device library a name whose
#            first_introduced is above MIN_API (a weak reference, which the
#            code guards at run time, may)
# Every fault is printed; exit 1 if there is any.
set -euo pipefail
libs=$1 abi=$2 sdk=$3 minimum=$4
readelf=${VEK_READELF:-llvm-readelf-19}
case $abi in
armeabi-v7a) class=ELF32 machine=ARM ;;
arm64-v8a) class=ELF64 machine=AArch64 ;;
x86_64) class=ELF64 machine='Advanced Micro Devices X86-64' ;;
*) echo "unknown ABI $abi" >&2; exit 2 ;;
esac
[ -d "$libs" ] || { echo "no folder $libs" >&2; exit 2; }
shopt -s nullglob
packed=("$libs"/*.so)
[ ${#packed[@]} -gt 0 ] || { echo "no .so files in $libs" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }

# "name level" per entry of a device list (level 0 where the list gives none;
# of "26.0.0" the whole part).
device_list() {
    tr -d ' \n\t\r' <"$sdk/ndk/$1.json" | tr '}' '\n' | awk '
        match($0, /"name":"[^"]+"/) {
            name = substr($0, RSTART + 8, RLENGTH - 9); level = 0
            if (match($0, /"first_introduced":"[0-9]+/)) level = substr($0, RSTART + 20, RLENGTH - 20)
            print name, level
        }'
}
is_device_library() { [ -f "$sdk/ndk/$1.json" ]; }
needed_of() { "$readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
# Dynamic symbols as "UND|DEF WEAK|GLOBAL name[@version]"; a default
# version's definition reads name@@version.
dynamic_symbols() {
    "$readelf" --dyn-syms --wide "$1" | awk '$1 ~ /^[0-9]+:$/ && NF >= 8 && $8 != "" {
        print ($7 == "UND" ? "UND" : "DEF"), $5, $8 }'
}
# What a library offers to the names that others take: every defined name
# at its version, and bare where it is unversioned or the default version
# (what a reference without a version binds to).
offered() {
    if [ -f "$libs/$1" ]; then
        dynamic_symbols "$libs/$1" | awk '$1 == "DEF" {
            n = $3
            if (index(n, "@@")) { bare = substr(n, 1, index(n, "@@") - 1); print bare; print bare "@" substr(n, index(n, "@@") + 2) }
            else print n }' | sort -u
    elif is_device_library "$1"; then
        device_list "$1" | awk '{ print $1 }' | sort -u
    fi
}

for lib in "${packed[@]}"; do
    name=${lib##*/}
    header=$("$readelf" -h "$lib" 2>/dev/null) || { fault "$name is not an ELF file"; continue; }
    grep -q "Class: *$class\$" <<<"$header" && grep -q "Machine: *$machine\$" <<<"$header" ||
        { fault "$name is not of $abi ($class $machine): $(grep -E 'Class|Machine' <<<"$header" | tr -s ' ' | tr '\n' ' ')"; continue; }
    grep -q 'Type: *DYN' <<<"$header" || fault "$name is not a shared object"
    mapfile -t needs < <(needed_of "$lib")
    for need in "${needs[@]}"; do
        [ -f "$libs/$need" ] || is_device_library "$need" ||
            fault "$name needs $need, which is neither packed nor a library of the device"
    done
    # The names each library it needs offers, and the levels of the device's.
    : >"$work/offered" && : >"$work/levels"
    for need in "${needs[@]}"; do
        offered "$need" >>"$work/offered"
        if is_device_library "$need"; then device_list "$need" | awk -v lib="$need" '$2 > 0 { print $1, $2, lib }' >>"$work/levels"; fi
    done
    dynamic_symbols "$lib" >"$work/symbols"
    [ -s "$work/symbols" ] || fault "$name: read no dynamic symbols"
    awk '$1 == "UND"' "$work/symbols" >"$work/taken"
    missing=$(awk 'NR == FNR { have[$1] = 1; next } $2 != "WEAK" && !($3 in have) { print "  " $3 }' \
        "$work/offered" "$work/taken")
    [ -z "$missing" ] || fault "$name takes symbols that no library it needs defines (needs: ${needs[*]}):"$'\n'"$missing"
    newer=$(awk -v min="$minimum" 'NR == FNR { level[$1] = $2; from[$1] = $3; next }
        { n = $3; sub(/@.*/, "", n) } $2 != "WEAK" && (n in level) && level[n] + 0 > min + 0 {
            print "  " n " (" from[n] ", API level " level[n] ")" }' "$work/levels" "$work/taken")
    [ -z "$newer" ] || fault "$name takes names newer than the minimum API level $minimum:"$'\n'"$newer"
done

if [ $faults -ne 0 ]; then
    echo "$faults fault(s) in $libs"
    exit 1
fi
echo "$abi: ${#packed[@]} libraries (${packed[*]##*/}) load with each other and the device's, at API level $minimum"
