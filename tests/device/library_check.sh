#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks libveksdl.so as installed for one device ABI, against the NDK it was
# built with (the stand-in of cmake/ohos/StandInNdk.cmake: its stubs carry
# <file>.symbols lists).
# Usage: library_check.sh CHECK ABI LIBRARY NDK PREFIX BUILD_DIR SOURCE_DIR
#   elf      ELF class and machine of the ABI, a shared object without run path;
#            armeabi-v7a: the soft-float calling convention, VFP/NEON code and
#            no calls of the soft-float helpers
#   needed   only the device's libraries, libc, FFmpeg, libyuv, and the C++
#            runtime only if the library takes something from it
#   symbols  every symbol taken from outside is in the list of a library it needs
#   runtime  every C++ runtime name taken is in the inline namespace of the
#            NDK's libc++ (its __config_site: std::__n1), and every library
#            needed, and each one those need in turn, is the device's or one
#            an application ships (the prefix's, libc++_shared.so)
#   exports  exactly the names of vekmedia/exports/*.list
#   headers  compiled against the sysroot, the prefix, the compiler's and
#            libc++'s headers, the build's generated headers and vekmedia/ only
set -euo pipefail
check=$1 abi=$2 lib=$3 ndk=$4 prefix=$5 build=$6 source=$7

# To stderr: a fail inside $(...) would otherwise vanish into the variable.
fail() { echo "FAIL ($abi): $*" >&2; exit 1; }
[ -f "$lib" ] || fail "no library at $lib"
case $abi in
armeabi-v7a) triple=arm-linux-ohos class=ELF32 machine='ARM' ;;
arm64-v8a) triple=aarch64-linux-ohos class=ELF64 machine='AArch64' ;;
x86_64) triple=x86_64-linux-ohos class=ELF64 machine='Advanced Micro Devices X86-64' ;;
*) fail "unknown ABI" ;;
esac
sysroot_lib=$ndk/sysroot/usr/lib/$triple
runtime_lib=$ndk/llvm/lib/$triple

needed_of() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
needed() { needed_of "$lib"; }
# The library's dynamic symbols as "Ndx name" lines, versions cut off.
dynsyms() { readelf --dyn-syms --wide "$lib" | awk 'NF >= 8 && $1 ~ /^[0-9]+:$/ && $8 != "" {sub(/@.*/, "", $8); print $7, $8}'; }
taken() { dynsyms | awk '$1 == "UND" {print $2}' | sort -u; }
# The names a needed library exports: from the list beside a stub (or
# beside the C++ runtime), else from a library of the prefix itself.
symbols_of() {
    local f
    for f in "$sysroot_lib/$1.symbols" "$runtime_lib/$1.symbols" "$prefix/lib/$1.symbols"; do
        if [ -f "$f" ]; then sort -u "$f"; return 0; fi
    done
    [ -f "$prefix/lib/$1" ] || return 1
    "$ndk/llvm/bin/llvm-nm" -D --defined-only "$prefix/lib/$1" | awk '{print $NF}' | sed 's/@.*//' | sort -u
}
device_libraries="libhilog_ndk.z.so libOpenSLES.so libnative_window.so libEGL.so libGLESv2.so"

case $check in
elf)
    header=$(readelf -h "$lib")
    grep -q "Class: *$class\$" <<<"$header" || fail "not $class: $(grep Class <<<"$header")"
    grep -q "Machine: *$machine\$" <<<"$header" || fail "not $machine: $(grep Machine <<<"$header")"
    grep -q 'Type: *DYN' <<<"$header" || fail "not a shared object"
    if readelf -d "$lib" | grep -qE '\((RPATH|RUNPATH)\)'; then fail "carries a run path: $(readelf -d "$lib" | grep -E 'RPATH|RUNPATH')"; fi
    if [ "$abi" = armeabi-v7a ]; then
        grep -q 'soft-float ABI' <<<"$header" || fail "not the soft-float calling convention: $(grep Flags <<<"$header")"
        attributes=$(readelf -A "$lib")
        grep -q 'Tag_FP_arch: VFPv3' <<<"$attributes" || fail "built without VFPv3: $(grep FP_arch <<<"$attributes" || echo none)"
        grep -q 'Tag_Advanced_SIMD_arch: NEON' <<<"$attributes" || fail "built without NEON"
        code=$(llvm-objdump-19 -d --no-show-raw-insn "$lib")
        [ -n "$code" ] || fail "could not disassemble the library"
        grep -qE $'\tv(add|mul|ldr|str|mov)\\.?' <<<"$code" || fail "no VFP/NEON instructions in the code"
        # 64-bit integer conversions and divisions stay helpers on VFPv3; float
        # arithmetic, comparisons and 32-bit conversions must not.
        helpers=$(grep -oE 'bl?x?[[:space:]].*<__aeabi_([df](add|sub|rsub|mul|div|neg|cmp[a-z]*)|u?i2[df]|[df]2u?iz|f2d|d2f)>' <<<"$code" |
            sed 's/.*<\(.*\)>/\1/' | sort | uniq -c || true)
        [ -z "$helpers" ] || fail "calls soft-float helpers (built without the FPU?):"$'\n'"$helpers"
        echo "soft-float calling convention, VFPv3 and NEON code, no soft-float helper calls"
    fi
    echo "$class $machine shared object, no run path"
    ;;
needed)
    bad=""
    for n in $(needed); do
        case $n in
        libavutil.so | libswscale.so | libyuv.so) ;;
        libc++_shared.so)
            # The application ships the C++ runtime: only for something taken from it.
            [ -n "$(comm -12 <(taken) <(symbols_of libc++_shared.so) | head -n 1)" ] || bad="$bad $n(nothing taken from it)"
            ;;
        *) [ -f "$sysroot_lib/$n" ] || bad="$bad $n" ;;
        esac
    done
    [ -z "$bad" ] || fail "needs libraries the device does not have or it does not use:$bad"
    for n in $device_libraries libc.so; do
        needed | grep -qx "$n" || fail "does not need $n"
    done
    echo "needs: $(needed | tr '\n' ' ')"
    ;;
symbols)
    known=$(for n in $(needed); do symbols_of "$n" || fail "no symbol list for $n"; done | sort -u)
    all_taken=$(taken)
    [ -n "$all_taken" ] || fail "read no undefined symbols from the library"
    missing=$(comm -23 <(echo "$all_taken") <(echo "$known"))
    [ -z "$missing" ] || fail "takes symbols that no library it needs exports:"$'\n'"$missing"
    for n in $(needed); do
        echo "$n: $(comm -12 <(echo "$all_taken") <(symbols_of "$n") | wc -l) symbols"
    done
    echo "all $(echo "$all_taken" | wc -l) symbols taken from outside are in the lists"
    ;;
runtime)
    config_site=$ndk/llvm/include/$triple/c++/v1/__config_site
    namespace=$(sed -n 's/^#define _LIBCPP_ABI_NAMESPACE //p' "$config_site" 2>/dev/null)
    [ -n "$namespace" ] || fail "no _LIBCPP_ABI_NAMESPACE in $config_site"
    foreign=$(taken | llvm-cxxfilt-19 | grep -oE 'std::__[A-Za-z0-9_]+::' | sort -u | grep -vxF "std::$namespace::" || true)
    if [ -n "$foreign" ]; then
        fail "takes C++ runtime names outside the NDK runtime's std::$namespace (built against another libc++):"$'\n'"$(
            taken | llvm-cxxfilt-19 | grep -F "$(head -n 1 <<<"$foreign")" | head -n 5)"
    fi
    # The loader finds each needed library on the device or in the
    # application's libs/; a library of the latter brings its own needs.
    seen="" queue=("$lib")
    while [ ${#queue[@]} -gt 0 ]; do
        from=${queue[0]}
        queue=("${queue[@]:1}")
        for n in $(needed_of "$from"); do
            case " $seen " in *" $n "*) continue ;; esac
            seen="$seen $n"
            if [ -f "$sysroot_lib/$n.symbols" ]; then
                continue
            elif [ -f "$prefix/lib/$n" ]; then
                queue+=("$prefix/lib/$n")
            elif [ "$n" = libc++_shared.so ] && [ -f "$runtime_lib/$n" ]; then
                queue+=("$runtime_lib/$n")
            else
                fail "needs $n (through $(basename "$from")), which is neither a device library nor one an application ships (its libs/: FFmpeg, libyuv, libc++_shared.so)"
            fi
        done
    done
    echo "C++ runtime names only in std::$namespace; needs, with what those need:$seen"
    ;;
exports)
    shopt -s nullglob
    lists=("$source"/vekmedia/exports/*.list)
    [ ${#lists[@]} -gt 0 ] || fail "no export lists in $source/vekmedia/exports"
    expected=$(cat "${lists[@]}" | grep -E '^[A-Za-z_][A-Za-z0-9_]*$' | sort -u || true)
    [ -n "$expected" ] || fail "no names in the export lists"
    actual=$(dynsyms | awk '$1 != "UND" && $1 != "ABS" {print $2}' | sort -u)
    missing=$(comm -13 <(echo "$actual") <(echo "$expected"))
    extra=$(comm -23 <(echo "$actual") <(echo "$expected"))
    [ -z "$missing" ] || fail "listed but not exported:"$'\n'"$missing"
    [ -z "$extra" ] || fail "exported but in no list:"$'\n'"$extra"
    echo "exports the $(echo "$expected" | wc -l) names of ${#lists[@]} lists, and nothing else"
    ;;
headers)
    # Every header any object of the library was compiled against.
    objects=$(cd "$build" && ninja -t query vekmedia/libveksdl.so | sed -n '/input:/,/outputs:/p' | grep -E 'CMakeFiles/veksdl\.dir/.*\.o$' | tr -d ' |')
    [ -n "$objects" ] || fail "no objects of the library in the build's dependency log"
    headers=$(cd "$build" && for o in $objects; do ninja -t deps "$o" | tail -n +2; done | tr -d ' ' | grep -v '^$' | sort -u)
    stray=$(echo "$headers" | grep -vF -e "$ndk/sysroot/usr/include/" -e "$ndk/llvm/include/c++/v1/" \
        -e "$ndk/llvm/include/$triple/c++/v1/" -e "$ndk/llvm/lib/clang/" -e "$prefix/include/" \
        -e "$build/vekmedia/include/" -e "$source/vekmedia/" || true)
    [ -z "$stray" ] || fail "compiled against headers from outside the NDK, the prefix and vekmedia/:"$'\n'"$stray"
    if echo "$headers" | grep -q '/platform/host/'; then fail "a host layer's header is on the include path"; fi
    for h in hilog/log.h SLES/OpenSLES_OpenHarmony.h native_window/external_window.h EGL/eglplatform.h GLES2/gl2.h stdio.h; do
        echo "$headers" | grep -qE "^$ndk/sysroot/usr/include/(${triple}/)?$h\$" || fail "$h did not come from the sysroot"
    done
    echo "$(echo "$headers" | wc -l) headers, all from the sysroot, the compiler, libc++, the prefix and vekmedia/"
    ;;
*)
    echo "usage: $0 elf|needed|symbols|runtime|exports|headers ABI LIBRARY NDK PREFIX BUILD_DIR SOURCE_DIR" >&2
    exit 2
    ;;
esac
