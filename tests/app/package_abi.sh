#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The installed CMake package and the README's recipe across the ABIs: a
# native module (tests/device/consumer) configured for ABI with one
# `arguments` string for every ABI, -DVEKSDL_ROOT=<root> (the installs as
# <root>/<abi>/), builds; pointed at the install of OTHER_ABI it stops at
# configure time with a message naming both ABIs.
# Usage: package_abi.sh ABI OTHER_ABI NDK ROOT SOURCE_DIR WORK
set -euo pipefail
abi=$1 other=$2 ndk=$3 root=$4 source=$5 work=$6
cmake=$ndk/build-tools/cmake/bin/cmake
configure=("$cmake" -S "$source/tests/device/consumer" -G Ninja
    -DCMAKE_TOOLCHAIN_FILE="$ndk/build/cmake/ohos.toolchain.cmake" -DOHOS_ARCH="$abi" -DVEK_CONSUMER=package)
rm -rf "$work"
mkdir -p "$work"

"${configure[@]}" -B "$work/recipe" -DVEKSDL_ROOT="$root"
"$cmake" --build "$work/recipe" -j "${VEK_JOBS:-2}"
echo "ok: the recipe's one arguments string finds the $abi install under $root"

if "${configure[@]}" -B "$work/other" -DCMAKE_FIND_ROOT_PATH="$root/$other" >"$work/other.log" 2>&1; then
    cat "$work/other.log"
    echo "WRONG: the $other install was accepted for $abi"
    exit 1
fi
# CMake wraps the message: compare it as one line.
message=$(tr -s ' \n' ' ' <"$work/other.log")
if ! grep -q "is built for $other, and this build is for '$abi'" <<<"$message"; then
    cat "$work/other.log"
    echo "WRONG: the configure failed, but not naming both ABIs ($other, $abi)"
    exit 1
fi
echo "ok: the $other install is refused for $abi at configure time, naming both"
