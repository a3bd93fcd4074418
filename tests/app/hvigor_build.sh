#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the sample application's native module (examples/ohos-app) for one
# ABI as hvigor builds it, lays out the libs/<abi>/ of the application
# package hvigor would make, and checks that layout (package_check.sh).
# Usage: hvigor_build.sh ABI debug|release WORK NDK DEPS INSTALL SDK SOURCE [CMAKE_ARG...]
#   DEPS     FFmpeg (libavutil, libswscale) and libyuv built for the ABI: include/, lib/
#   INSTALL  libveksdl.so installed for the ABI: include/, lib/
#   CMAKE_ARG  put after the module's `arguments` (e.g. -DOHOS_COMPATIBLE_SDK_VERSION=10)
# The project is staged in WORK/project the way its README tells a developer
# to fill it; the package's libraries go to WORK/package/libs/<abi>/.
set -euo pipefail
abi=$1 mode=$2 work=$3 native=$4 deps=$5 install=$6 sdk=$7 source=$8
shift 8
case $mode in debug) build_type=Debug ;; release) build_type=Release ;; *) echo "mode: debug or release" >&2; exit 2 ;; esac
case $abi in armeabi-v7a) triple=arm-linux-ohos ;; arm64-v8a) triple=aarch64-linux-ohos ;; *) triple=x86_64-linux-ohos ;; esac
here=$(cd "$(dirname "$0")" && pwd)
project=$work/project
module=$project/entry

# --- the project, as the developer fills it (the sample's README)
rm -rf "$work"
mkdir -p "$work"
cp -r "$source/examples/ohos-app" "$project"
mkdir -p "$module/libs/$abi" "$module/src/main/cpp/include"
cp "$install/lib/libveksdl.so" "$module/libs/$abi/"
for lib in libavutil libswscale libyuv; do
    if [ -f "$deps/lib/$lib.so" ]; then cp "$deps/lib/$lib.so" "$module/libs/$abi/"; fi
done
# A static libavutil goes where the module's CMakeLists.txt looks for it; the
# others are inside libveksdl.so then.
[ -f "$module/libs/$abi/libavutil.so" ] || cp "$deps/lib/libavutil.a" "$module/libs/$abi/"
cp -r "$install/include/veksdl" "$module/src/main/cpp/include/"
cp -rL "$deps/include/libavutil" "$module/src/main/cpp/include/"

# --- what hvigor reads: the ABIs, the arguments, the minimum API level
profile=$module/build-profile.json5
grep -A8 '"abiFilters"' "$profile" | grep -q "\"$abi\"" || { echo "$abi is not in the abiFilters of $profile" >&2; exit 1; }
arguments=$(sed -n 's/^ *"arguments": *"\(.*\)",\{0,1\} *$/\1/p' "$profile")
minimum=$(sed -n 's/^ *"compatibleSdkVersion": *"\{0,1\}\([^",]*\)"\{0,1\},\{0,1\} *$/\1/p' "$project/build-profile.json5")
# "5.0.0(12)" names the level in parentheses, 10 is the level itself.
[[ $minimum =~ \(([0-9]+)\) ]] && minimum=${BASH_REMATCH[1]}
[[ $minimum =~ ^[0-9]+$ ]] || { echo "no compatibleSdkVersion in $project/build-profile.json5" >&2; exit 1; }

# --- hvigor's command, word for word, then the module's arguments (one
# string for every ABI, split as a shell splits it)
output=$module/build/default/intermediates/cmake/default/obj/$abi
tree=$module/.cxx/default/default/$mode/$abi
read -r -a argument_words <<<"$arguments"
set -x
"$native/build-tools/cmake/bin/cmake" -H"$module/src/main/cpp" -B"$tree" -DOHOS_ARCH="$abi" \
    -DCMAKE_LIBRARY_OUTPUT_DIRECTORY="$output" -DCMAKE_BUILD_TYPE="$build_type" -DOHOS_SDK_NATIVE="$native" \
    -DCMAKE_SYSTEM_NAME=OHOS -DCMAKE_OHOS_ARCH_ABI="$abi" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_TOOLCHAIN_FILE="$native/build/cmake/ohos.toolchain.cmake" -GNinja \
    -DCMAKE_MAKE_PROGRAM="$native/build-tools/cmake/bin/ninja" --no-warn-unused-cli "${argument_words[@]}" "$@"
"$native/build-tools/cmake/bin/cmake" --build "$tree" -j "${VEK_JOBS:-2}"
{ set +x; } 2>/dev/null

# --- the package's libs/<abi>/: the module's output, entry/libs/<abi>/, the
# prebuilt shared objects the CMake project links, and the C++ runtime
libs=$work/package/libs/$abi
mkdir -p "$libs"
cp "$output"/*.so "$libs/"
cp "$module/libs/$abi"/*.so "$libs/"
linked=$(cd "$tree" && "$native/build-tools/cmake/bin/ninja" -t query "$output/libentry.so" |
    sed -n '/input:/,/outputs:/p' | tr -d ' |' | grep -E '^/.*\.so$' || true)
for lib in $linked; do cp -n "$lib" "$libs/"; done
cp "$native/llvm/lib/$triple/libc++_shared.so" "$libs/"
echo "libs/$abi: $(cd "$libs" && echo *.so)"
"$here/package_check.sh" "$libs" "$abi" "$sdk" "$minimum"
