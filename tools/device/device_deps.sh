#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# FFmpeg (libavutil, libswscale) and libyuv for every device ABI, built from
# Debian's sources into DIR/<abi>/include and DIR/<abi>/lib, as an
# application's libs/<abi>/ takes them (./vek device-deps DIR):
#
#   device_deps.sh DIR
#
# Settings (environment):
#   VEK_OHOS_NDK=NDK   the NDK's native folder to build with; without it a
#                      stand-in NDK is assembled in the work folder
#                      (cmake/ohos/StandInNdk.cmake) from Debian's packages
#                      and the device SDK, with its run time built from
#                      Debian's sources (tools/device/build_runtime.sh)
#   VEK_OHOS_SDK=SDK   the device SDK for the stand-in (default:
#                      ../shared/ohos-sdk beside the repository)
#   VEK_DEVICE_DEPS_WORK=WORK
#                      sources and builds, kept between runs (default:
#                      build/device-deps in the repository)
#   VEK_DEVICE_ABIS="armeabi-v7a arm64-v8a x86_64"
#                      the ABIs to build
#   VEK_JOBS=N         parallel jobs of each build
set -euo pipefail
if [ $# -ne 1 ]; then
  sed -n '3,/^set -e/p' "$0" | sed 's/^# \{0,1\}//; /^set -e/d' >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$1"
dir=$(cd "$1" && pwd)
work=${VEK_DEVICE_DEPS_WORK:-$root/build/device-deps}
mkdir -p "$work"
work=$(cd "$work" && pwd)
abis=${VEK_DEVICE_ABIS:-armeabi-v7a arm64-v8a x86_64}

if [ -n "${VEK_OHOS_NDK:-}" ]; then
  ndk=$VEK_OHOS_NDK
  [ -f "$ndk/build/cmake/ohos.toolchain.cmake" ] ||
    { echo "device_deps.sh: VEK_OHOS_NDK=$ndk has no build/cmake/ohos.toolchain.cmake" >&2; exit 1; }
else
  sdk=${VEK_OHOS_SDK:-$root/../shared/ohos-sdk}
  ndk=$work/ndk
  echo "device_deps.sh: assembling the stand-in NDK in $ndk" >&2
  cmake -DVEK_OHOS_SDK="$(cd "$sdk" && pwd)" -DVEK_NDK_DIR="$ndk" -P "$root/cmake/ohos/StandInNdk.cmake" >&2 ||
    { echo "device_deps.sh: the stand-in NDK could not be assembled (step: stand-in NDK)" >&2; exit 1; }
fi

for abi in $abis; do
  # Every shared object takes the compiler's builtins and the unwinder in
  # statically: the stand-in's must be the real ones, built from source,
  # before anything is linked for the device.
  if [ -z "${VEK_OHOS_NDK:-}" ]; then
    "$here/build_runtime.sh" "$abi" "$ndk" "${VEK_DEVICE_SOURCES:-$work/src}" "$work/runtime"
  fi
  "$here/build_deps.sh" "$ndk" "$work" "$abi" "$dir/$abi" ffmpeg libyuv
done
echo "device_deps.sh: FFmpeg and libyuv for $abis in $dir/<abi>/include and lib" >&2
