#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks libveksdl.so as built for the device against the device SDK's stubs
# (cmake/ohos/SdkStubs.cmake).
# Usage: library_check.sh CHECK LIBRARY STUB_DIR PREFIX_LIB_DIR BUILD_DIR SDK_DIR SOURCE_DIR
#   elf      32-bit ARM shared object, the soft-float procedure-call standard, no run path
#   symbols  every symbol taken from outside is in the list of a library it needs
#   needed   it needs only the device's libraries, FFmpeg, libyuv and the C/C++ runtime
#   headers  it was compiled against the SDK's headers, musl and libc++, and no other
set -euo pipefail
check=$1 lib=$2 stubs=$3 prefix_lib=$4 build=$5 sdk=$6 source=$7

# To stderr: a fail inside $(...) would otherwise vanish into the variable.
fail() { echo "FAIL: $*" >&2; exit 1; }
needed() { readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
# The library's dynamic symbols as "Ndx name" lines, versions cut off.
dynsyms() { readelf --dyn-syms --wide "$lib" | awk 'NF >= 8 && $1 ~ /^[0-9]+:$/ && $8 != "" {sub(/@.*/, "", $8); print $7, $8}'; }
symbols_of() {
    local f
    for f in "$stubs/$1.symbols" "$prefix_lib/$1.symbols"; do
        if [ -f "$f" ]; then cat "$f"; return 0; fi
    done
    return 1
}

case $check in
elf)
    header=$(readelf -h "$lib")
    grep -q 'Class: *ELF32' <<<"$header" || fail "not a 32-bit ELF"
    grep -q 'Machine: *ARM$' <<<"$header" || fail "not ARM: $(grep Machine <<<"$header")"
    grep -q 'Type: *DYN' <<<"$header" || fail "not a shared object"
    grep -q 'soft-float ABI' <<<"$header" || fail "not the soft-float procedure-call standard: $(grep Flags <<<"$header")"
    if readelf -d "$lib" | grep -qE '\((RPATH|RUNPATH)\)'; then fail "carries a run path: $(readelf -d "$lib" | grep -E 'RPATH|RUNPATH')"; fi
    echo "ELF32 ARM shared object, soft-float ABI, no run path"
    ;;
needed)
    allowed=" libhilog_ndk.z.so libOpenSLES.so libnative_window.so libEGL.so libGLESv2.so libc.so libc++_shared.so "
    bad=""
    for n in $(needed); do
        case $n in
        libavutil.so* | libswscale.so* | libyuv.so*) ;;
        *) [[ $allowed == *" $n "* ]] || bad="$bad $n" ;;
        esac
    done
    [ -z "$bad" ] || fail "needs libraries the device does not have:$bad"
    for n in libhilog_ndk.z.so libOpenSLES.so libnative_window.so libEGL.so libGLESv2.so; do
        needed | grep -qx "$n" || fail "does not need $n"
    done
    echo "needs: $(needed | tr '\n' ' ')"
    ;;
symbols)
    known=$(for n in $(needed); do symbols_of "$n" || fail "no symbol list for $n"; done | sort -u)
    taken=$(dynsyms | awk '$1 == "UND" {print $2}' | sort -u)
    [ -n "$taken" ] || fail "read no undefined symbols from the library"
    missing=$(comm -23 <(echo "$taken") <(echo "$known"))
    [ -z "$missing" ] || fail "takes symbols that no library it needs exports:"$'\n'"$missing"
    # And per device library, what it takes from that library's own list.
    for n in libhilog_ndk.z.so libOpenSLES.so libnative_window.so libEGL.so libGLESv2.so libc.so; do
        echo "$n: $(comm -12 <(echo "$taken") <(sort -u "$stubs/$n.symbols") | wc -l) symbols"
    done
    echo "all $(echo "$taken" | wc -l) symbols taken from outside are in the lists"
    ;;
headers)
    # Every header any object of the library was compiled against.
    objects=$(cd "$build" && ninja -t query vekmedia/libveksdl.so | sed -n '/input:/,/outputs:/p' | grep -E 'CMakeFiles/veksdl\.dir/.*\.o$' | tr -d ' |')
    [ -n "$objects" ] || fail "no objects of the library in the build's dependency log"
    headers=$(cd "$build" && for o in $objects; do ninja -t deps "$o" | tail -n +2; done | tr -d ' ' | grep -v '^$' | sort -u)
    llvm_inc=/usr/lib/llvm-19/include/c++/v1/
    clang_inc=$(clang-19 -print-resource-dir)/include/
    prefix_inc=$(dirname "$prefix_lib")/include/
    stray=$(echo "$headers" | grep -vF -e "$sdk/include/" -e "$llvm_inc" -e "$clang_inc" \
        -e /usr/include/arm-linux-musleabihf/ -e "$prefix_inc" -e "$source/vekmedia/" || true)
    [ -z "$stray" ] || fail "compiled against headers from outside the SDK, musl, libc++ and the device prefix:"$'\n'"$stray"
    if echo "$headers" | grep -q '/platform/host/'; then fail "a host layer's header is on the include path"; fi
    for h in hilog/log.h SLES/OpenSLES_OpenHarmony.h native_window/external_window.h EGL/eglplatform.h GLES2/gl2.h; do
        echo "$headers" | grep -qx "$sdk/include/$h" || fail "$h did not come from the SDK"
    done
    echo "$(echo "$headers" | wc -l) headers, all from the SDK, libc++, musl, the compiler and the device prefix"
    ;;
*)
    echo "usage: $0 elf|needed|symbols|headers LIBRARY STUB_DIR PREFIX_LIB_DIR BUILD_DIR SDK_DIR SOURCE_DIR" >&2
    exit 2
    ;;
esac
