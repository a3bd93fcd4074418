#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks a prefix of FFmpeg and libyuv built for one device ABI
# (tools/device/build_deps.sh) as an application's libs/<abi>/ must hold
# them: the packer takes plain files by their names and the device's loader
# finds a library by the name another one needs, so
#   - libavutil.so, libswscale.so and libyuv.so are there, with their headers;
#   - each library is a plain file (no link), and no versioned name
#     (libavutil.so.57) is left;
#   - each library's soname is its file name;
#   - each library needs only libraries of the prefix and the device's own
#     (the SDK's ndk/*.json), the C++ runtime not at all;
#   - each is of the ABI (library_check.sh elf: class, machine, no run path,
#     armeabi-v7a's calling convention and FPU).
# Usage: prefix_check.sh ABI PREFIX NDK SDK
set -euo pipefail
abi=$1 prefix=$2 ndk=$3 sdk=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL ($abi, $prefix): $*" >&2; exit 1; }

for header in libavutil/frame.h libswscale/swscale.h libyuv.h; do
  [ -f "$prefix/include/$header" ] || fail "no include/$header"
done
for name in libavutil.so libswscale.so libyuv.so; do
  [ -e "$prefix/lib/$name" ] || fail "no lib/$name"
done
shopt -s nullglob
versioned=("$prefix"/lib/*.so.*)
[ ${#versioned[@]} -eq 0 ] || fail "versioned names an application's libs/ cannot carry: ${versioned[*]##*/}"

device_libraries=" "
for json in "$sdk"/ndk/*.json; do
  device_libraries+="$(basename "$json" .json) "
done
for lib in "$prefix"/lib/*.so; do
  name=$(basename "$lib")
  [ ! -L "$lib" ] || fail "$name is a link to $(readlink "$lib")"
  dynamic=$(readelf -d "$lib")
  soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
  [ "$soname" = "$name" ] || fail "$name has the soname '${soname:-none}'"
  for needed in $(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic"); do
    [ -f "$prefix/lib/$needed" ] && continue
    [[ $device_libraries == *" $needed "* ]] || fail "$name needs $needed, neither in the prefix nor a device library"
  done
  "$here/library_check.sh" elf "$abi" "$lib" "$ndk" "$prefix" - - >/dev/null || fail "$name is not of the ABI"
  echo "$name: soname $soname, needs $(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | paste -sd' ')"
done
