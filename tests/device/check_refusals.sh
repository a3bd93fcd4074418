#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The library checks refuse what they are there to refuse: small libraries
# built with the stand-in NDK's compiler, each with one fault, each failing
# its check with the fault named, beside the same library without the fault
# passing it.
# Usage: check_refusals.sh NDK SOURCE_DIR WORK_DIR
set -euo pipefail
ndk=$1 source=$2 work=$3
check=$source/tests/device/library_check.sh
rm -rf "$work"
mkdir -p "$work"

# build NAME ABI SOURCE_TEXT CLANG_ARGS...: $work/NAME.so (C; build_cxx: C++)
build() { compile clang c "$@"; }
build_cxx() { compile clang++ cpp "$@"; }
compile() {
    local driver=$1 suffix=$2 name=$3 abi=$4 text=$5 triple
    shift 5
    case $abi in armeabi-v7a) triple=arm-linux-ohos ;; arm64-v8a) triple=aarch64-linux-ohos ;; *) triple=x86_64-linux-ohos ;; esac
    mkdir -p "$(dirname "$work/$name")"
    printf '%s\n' "$text" >"$work/$name.$suffix"
    "$ndk/llvm/bin/$driver" --target="$triple" -no-canonical-prefixes -fuse-ld=lld --rtlib=compiler-rt -O2 -fPIC -shared \
        -Wl,--no-undefined -o "$work/$name.so" "$work/$name.$suffix" "$@" 2> >(grep -v unused-command-line >&2)
}
# expect pass|fail CHECK ABI NAME [WHAT THE FAILURE NAMES (a regex)]
status=0
expect() {
    local want=$1 what=$2 abi=$3 name=$4 reason=${5:-} got=pass log
    log=$work/$name.$what.log
    "$check" "$what" "$abi" "$work/$name.so" "$ndk" "${prefix:-$work}" "$work" "$source" >"$log" 2>&1 || got=fail
    if [ "$got" = "$want" ] && { [ -z "$reason" ] || grep -qE "$reason" "$log"; }; then
        echo "ok: $what on $name: $got"
    else
        echo "WRONG: $what on $name should $want${reason:+ naming '$reason'}, did $got:"
        cat "$log"
        status=1
    fi
}

float_code='float scale(float a, float b) { return a * b + (float)(int)b; }'
build softfp armeabi-v7a "$float_code" -march=armv7-a -mfloat-abi=softfp -mfpu=neon -mthumb
build hardfp armeabi-v7a "$float_code" -march=armv7-a -mfloat-abi=hard -mfpu=neon -mthumb
build nofpu armeabi-v7a "$float_code" -march=armv7-a -mfloat-abi=soft -mthumb
expect pass elf armeabi-v7a softfp
expect fail elf armeabi-v7a hardfp 'not the soft-float calling convention'
expect fail elf armeabi-v7a nofpu 'without VFPv3|no VFP/NEON instructions|soft-float helpers'
expect fail elf arm64-v8a softfp 'not ELF64'

# The C++ runtime needed for nothing, a device library missing, and a name
# no device library has.
device_libs=(-Wl,--no-as-needed -lhilog_ndk.z -lOpenSLES -lnative_window -lEGL -lGLESv2)
build device_libs arm64-v8a 'int answer(void) { return 42; }' "${device_libs[@]}"
build cxx arm64-v8a 'int answer(void) { return 42; }' "${device_libs[@]}" -lc++
build no_egl arm64-v8a 'int answer(void) { return 42; }' -Wl,--no-as-needed -lhilog_ndk.z -lOpenSLES -lnative_window -lGLESv2
build unknown arm64-v8a 'void not_on_the_device(void); void call(void) { not_on_the_device(); }' \
    -Wl,-z,undefs "${device_libs[@]}"
expect pass needed arm64-v8a device_libs
expect fail needed arm64-v8a cxx 'libc\+\+_shared.so\(nothing taken from it\)'
expect fail needed arm64-v8a no_egl 'does not need libEGL.so'
expect fail symbols arm64-v8a unknown 'not_on_the_device'

# The C++ runtime: the same C++ built with the NDK's libc++; against another
# libc++ (Debian's headers, namespace std::__1), which the NDK's runtime
# does not define; and linked against another runtime library, which no
# application ships. Then a library whose prefix library needs one.
cxx_code='#include <string>
extern "C" int name_length(const char *name) { std::string s(name); s += "!"; return (int)s.size(); }'
build_cxx ndk_runtime x86_64 "$cxx_code"
build_cxx other_libcxx x86_64 "$cxx_code" -nostdinc++ -isystem /usr/lib/llvm-19/include/c++/v1 -D_LIBCPP_HAS_MUSL_LIBC \
    -Wl,-z,undefs
build foreign/libc++.so.1 x86_64 '' -nostdlib -Wl,-soname,libc++.so.1
build_cxx other_runtime x86_64 "$cxx_code" -nostdlib++ -Wl,-z,undefs "$work/foreign/libc++.so.1.so"
build foreign/libstdc++.so.6 x86_64 '' -nostdlib -Wl,-soname,libstdc++.so.6
build chain/lib/libavutil x86_64 'int av_version_info(void) { return 1; }' -Wl,-soname,libavutil.so \
    "$work/foreign/libstdc++.so.6.so"
build through_prefix x86_64 'int av_version_info(void); int version(void) { return av_version_info(); }' \
    "$work/chain/lib/libavutil.so"
expect pass runtime x86_64 ndk_runtime
expect fail runtime x86_64 other_libcxx "outside the NDK runtime's std::__n1"
expect fail runtime x86_64 other_runtime 'needs libc\+\+\.so\.1 \(through other_runtime.so\)'
prefix=$work/chain expect fail runtime x86_64 through_prefix 'needs libstdc\+\+\.so\.6 \(through libavutil.so\)'

# Every listed name, then the same with one more. Without the C library's
# start files, whose _init and _fini a library without a version script
# (ours has one) exports as well.
names=$(cat "$source"/vekmedia/exports/*.list | grep -E '^[A-Za-z_][A-Za-z0-9_]*$' | sort -u)
listed=$(for n in $names; do echo "void $n(void) {}"; done)
build exports x86_64 "$listed" -nostartfiles
build extra_export x86_64 "$listed"$'\n''void vek_not_listed(void) {}' -nostartfiles
build missing_export x86_64 "$(echo "$listed" | tail -n +2)" -nostartfiles
expect pass exports x86_64 exports
expect fail exports x86_64 extra_export 'vek_not_listed'
expect fail exports x86_64 missing_export 'listed but not exported'
exit $status
