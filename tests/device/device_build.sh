#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds for one device ABI with the NDK's own toolchain file and the CMake
# the NDK bundles, as an application developer runs them.
# Usage: device_build.sh STEP ABI WORK_DIR NDK PREFIX SOURCE_DIR
#   library  the README's commands: configure, build and install libveksdl.so
#            into WORK_DIR/install (build tree WORK_DIR/build)
#   package  a native module finding the install with find_package(veksdl)
#   package-missing  the install moved away from FFmpeg: find_package
#            reports it (veksdl_FOUND false, a message), the configure goes on
#   plain    a native module with libveksdl.so in its libs/<abi>/ and the
#            headers on its include path, no package
#   app      the sample application's native module (examples/ohos-app) as
#            hvigor builds it, and its package's libraries checked
#            (tests/app/hvigor_build.sh; VEK_OHOS_SDK names the SDK)
#   tests    the library's tests and the host stand-ins (no ALSA, no X11)
#            built for the ABI into WORK_DIR/tests, with GoogleTest from
#            GTEST_PREFIX, run by CTest through device_run.sh on the run
#            time in ROOT (extra arguments: GTEST_PREFIX ROOT SDK)
#   run      those tests (label device-run), as CTest runs them
# Every link is the toolchain's: --no-undefined against the NDK's stubs.
set -euo pipefail
step=$1 abi=$2 work=$3 ndk=$4 prefix=$5 source=$6
cmake=$ndk/build-tools/cmake/bin/cmake
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$ndk/build/cmake/ohos.toolchain.cmake" -DOHOS_ARCH="$abi")
jobs=(-j "${VEK_JOBS:-2}")
install=$work/install

# configure_and_build DIR SOURCE ARGS...: a fresh build tree each run.
configure_and_build() {
    local dir=$1 src=$2
    shift 2
    rm -rf "$dir"
    "$cmake" -S "$src" -B "$dir" -G Ninja "${toolchain[@]}" "$@"
    "$cmake" --build "$dir" "${jobs[@]}"
}

case $step in
library)
    configure_and_build "$work/build" "$source" -DVEK_DEVICE_PREFIX="$prefix"
    rm -rf "$install"
    "$cmake" --install "$work/build" --prefix "$install"
    ;;
package)
    configure_and_build "$work/package" "$source/tests/device/consumer" -DVEK_CONSUMER=package \
        -DCMAKE_FIND_ROOT_PATH="$install"
    ;;
package-missing)
    # The install moved to where FFmpeg is not, away from the prefix it was built against.
    moved=$work/moved
    rm -rf "$moved"
    cp -r "$install" "$moved"
    config=$moved/lib/cmake/veksdl/veksdlConfig.cmake
    grep -q '^set(VEKSDL_BUILT_DEVICE_PREFIX ' "$config" || { echo "no recorded prefix in $config"; exit 1; }
    sed -i 's|^set(VEKSDL_BUILT_DEVICE_PREFIX .*|set(VEKSDL_BUILT_DEVICE_PREFIX "/nonexistent")|' "$config"
    rm -rf "$work/package-missing"
    "$cmake" -S "$source/tests/device/consumer" -B "$work/package-missing" -G Ninja "${toolchain[@]}" \
        -DVEK_CONSUMER=package-missing -DCMAKE_FIND_ROOT_PATH="$moved"
    ;;
plain)
    libs=$work/plain-libs/$abi
    rm -rf "$work/plain-libs"
    mkdir -p "$libs"
    cp "$install/lib/libveksdl.so" "$libs/"
    configure_and_build "$work/plain" "$source/tests/device/consumer" -DVEK_CONSUMER=plain -DVEKSDL_LIBS="$libs" \
        -DVEKSDL_INCLUDE="$install/include" -DVEK_FFMPEG_INCLUDE="$prefix/include"
    ;;
app)
    # As hvigor builds it, Release, with the package's libs/<abi>/ checked
    # (the Debug builds are tests of their own: tests/app/).
    exec "$source/tests/app/hvigor_build.sh" "$abi" release "$work/app" "$ndk" "$prefix" "$install" \
        "${VEK_OHOS_SDK:?the device SDK}" "$source" -DVEKAPP_WERROR=ON
    ;;
tests)
    gtest=$7 root=$8 sdk=$9
    case $abi in
    armeabi-v7a) triple=arm-linux-ohos ;;
    arm64-v8a) triple=aarch64-linux-ohos ;;
    *) triple=x86_64-linux-ohos ;;
    esac
    # At run time the stand-ins take the place of the device's audio
    # services and log, under their names; the device's window and GL
    # libraries are the SDK's stubs, which load and are never called.
    libs=$work/tests-libs
    rm -rf "$libs"
    mkdir -p "$libs"
    for n in libEGL.so libGLESv2.so libnative_window.so; do
        ln -s "$ndk/sysroot/usr/lib/$triple/$n" "$libs/$n"
    done
    runner="$source/tests/device/device_run.sh;$abi;$root;$root/usr/lib:$libs"
    configure_and_build "$work/tests" "$source" -DVEKSDL_BUILD_TESTS=ON -DVEKSDL_INSTALL=OFF -DVEK_DEVICE_PREFIX="$prefix" \
        -DCMAKE_FIND_ROOT_PATH="$gtest" -DVEK_OHOS_SDK="$sdk" -DCMAKE_CROSSCOMPILING_EMULATOR="$runner"
    ;;
run)
    ctest --test-dir "$work/tests" -L device-run --output-on-failure --timeout 300 "${jobs[@]}"
    ;;
*)
    echo "usage: $0 library|package|package-missing|plain|app|tests|run ABI WORK_DIR NDK PREFIX SOURCE_DIR" >&2
    exit 2
    ;;
esac
