#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# package_check.sh refuses the layouts it is there to refuse: copies of a
# checked libs/armeabi-v7a/ (the sample's, from hvigor_build.sh), each broken
# in one way, each failing with the fault named, beside the layout as it is
# and layouts with a guarded (weak) use of a newer name, a run-time API
# level query and a name taken at the version its library defines passing.
# Usage: package_refusals.sh LIBS_DIR NDK SDK DEPS_ROOT WORK
#   LIBS_DIR   a libs/armeabi-v7a/ that passes, with a shared libyuv.so
#   DEPS_ROOT  FFmpeg and libyuv per ABI (DEPS_ROOT/<abi>/lib/)
set -euo pipefail
layout=$1 ndk=$2 sdk=$3 deps_root=$4 work=$5
abi=armeabi-v7a
check=$(cd "$(dirname "$0")" && pwd)/package_check.sh
rm -rf "$work"
mkdir -p "$work"
status=0

# variant NAME: a copy of the layout to break, in $work/NAME.
variant() { cp -r "$layout" "$work/$1"; }
# expect pass|fail NAME [WHAT THE FAILURE NAMES (a regex)]
expect() {
    local want=$1 name=$2 reason=${3:-} got=pass
    "$check" "$work/$name" "$abi" "$sdk" 10 >"$work/$name.log" 2>&1 || got=fail
    if [ "$got" = "$want" ] && { [ -z "$reason" ] || grep -qE "$reason" "$work/$name.log"; }; then
        echo "ok: $name: $got"
    else
        echo "WRONG: $name should $want${reason:+ naming '$reason'}, did $got:"
        cat "$work/$name.log"
        status=1
    fi
}
# library NAME C_TEXT DIR [LINK_ARG...]: DIR/NAME.so, a small shared object
# of the ABI linked as the toolchain links, against the NDK's
# libnative_window.so.
library() {
    local name=$1 text=$2 dir=$3
    shift 3
    printf '%s\n' "$text" >"$work/$name.c"
    "$ndk/llvm/bin/clang" --target=arm-linux-ohos -march=armv7-a -mfloat-abi=softfp -mfpu=neon -no-canonical-prefixes \
        -fuse-ld=lld --rtlib=compiler-rt -O2 -fPIC -shared -Wl,--no-undefined -Wl,-soname,"$name.so" \
        -o "$dir/$name.so" "$work/$name.c" -lnative_window "$@"
}

[ -f "$layout/libyuv.so" ] || { echo "$layout has no libyuv.so to take away" >&2; exit 2; }
variant intact
expect pass intact

variant no_libyuv
rm "$work/no_libyuv/libyuv.so"
expect fail no_libyuv 'libveksdl.so needs libyuv.so, which is neither packed'

# OH_NativeWindow_SetColorSpace came with API level 12.
api12_call='int OH_NativeWindow_SetColorSpace(void *window, int space);
int set_space(void *window) { return OH_NativeWindow_SetColorSpace(window, 0); }'
variant api12
library libnewer "$api12_call" "$work/api12"
expect fail api12 'OH_NativeWindow_SetColorSpace \(libnative_window.so, API level 12\)'
variant api12_weak
library libnewer "__attribute__((weak)) $api12_call" "$work/api12_weak"
expect pass api12_weak

# A run-time level query, built for a minimum level as the toolchain file
# builds with OHOS_COMPATIBLE_SDK_VERSION: the builtins' __isOSVersionAtLeast
# asks libdeviceinfo_ndk.z.so, a device library.
variant level_query
library liblevel 'int has_api12(void) { if (__builtin_available(ohos 12, *)) return 1; return 0; }' \
    "$work/level_query" --target=arm-linux-ohos10.0.0 -ldeviceinfo_ndk.z
readelf -d "$work/level_query/liblevel.so" | grep -q 'NEEDED.*libdeviceinfo_ndk.z.so' ||
    { echo "WRONG: the level query does not need libdeviceinfo_ndk.z.so"; status=1; }
expect pass level_query

# A name taken at one version, packed beside a build of its library that
# defines it at another only.
mkdir -p "$work/v1" "$work/v2"
printf 'VEK_1 { global: vek_answer; local: *; };\n' >"$work/v1.map"
printf 'VEK_2 { global: vek_answer; local: *; };\n' >"$work/v2.map"
library libprovider 'int vek_answer(void) { return 42; }' "$work/v1" -Wl,--version-script="$work/v1.map"
library libprovider 'int vek_answer(void) { return 42; }' "$work/v2" -Wl,--version-script="$work/v2.map"
variant versions
library libtaker 'int vek_answer(void); int ask(void) { return vek_answer(); }' "$work/versions" \
    -L"$work/v2" -lprovider
cp "$work/v2/libprovider.so" "$work/versions/"
expect pass versions
variant other_version
cp "$work/versions/libtaker.so" "$work/v1/libprovider.so" "$work/other_version/"
expect fail other_version '^  vek_answer@VEK_2$'

variant other_abi
cp "$deps_root/arm64-v8a/lib/libyuv.so" "$work/other_abi/libyuv.so"
expect fail other_abi 'libyuv.so is not of armeabi-v7a'
exit $status
