#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the device's dependencies for one ABI from Debian's source packages
# with the NDK's compiler, and installs them into a prefix as an application
# ships them:
#
#   build_deps.sh NDK WORK_DIR ABI PREFIX COMPONENT...
#
#   NDK        the NDK's native folder (a real one, or the stand-in that
#              cmake/ohos/StandInNdk.cmake assembles)
#   WORK_DIR   sources (src/, or VEK_DEVICE_SOURCES) and builds (<abi>/),
#              kept between runs
#   PREFIX     gets include/ and lib/ of the components
#   COMPONENT  ffmpeg     libavutil.so and libswscale.so (Debian's ffmpeg),
#                         sonames without version, ARM assembly on
#              libyuv     libyuv.so (Debian's libyuv), through the toolchain file
#              googletest libgtest.a, libgmock.a and their _main archives with
#                         the CMake package (Debian's googletest), for OHOS_STL
#                         c++_shared
#
# Each component is built through the NDK's toolchain file, or, for FFmpeg's
# own configure, with the compiler, target and flags that file gives a
# release build (tools/device/toolchain-flags/). A finished build is kept in
# WORK_DIR/<abi>/<component>-<key>/, marked by <component>-<key>.done, where
# the key covers the source version, this script, the flags and the NDK's
# runtime pieces that a link takes in: the same inputs reuse it; a build that
# failed or was cut short has no .done and is made again from nothing.
# A failure stops with a line naming the package and the step.
set -euo pipefail

if [ $# -lt 5 ]; then
  sed -n '3,/^set -e/p' "$0" | sed 's/^# \{0,1\}//; /^set -e/d' >&2
  exit 2
fi
ndk=$(cd "$1" && pwd)
work=$2
abi=$3
prefix=$4
shift 4
components=("$@")
here=$(cd "$(dirname "$0")" && pwd)
jobs=${VEK_JOBS:-2}
mkdir -p "$work/$abi" "$prefix"
work=$(cd "$work" && pwd)
prefix=$(cd "$prefix" && pwd)
toolchain=$ndk/build/cmake/ohos.toolchain.cmake
cmake=$ndk/build-tools/cmake/bin/cmake
[ -x "$cmake" ] || cmake=$(command -v cmake)

current=""
fail() {
  echo "build_deps.sh: $abi: ${current:-setup}: $*" >&2
  exit 1
}
[ -f "$toolchain" ] || fail "no NDK toolchain file at $toolchain (step: toolchain)"
case $abi in
armeabi-v7a | arm64-v8a | x86_64) ;;
*) fail "unknown ABI (armeabi-v7a, arm64-v8a or x86_64) (step: toolchain)" ;;
esac

# The toolchain file's compiler and flags for this ABI, as VEK_* variables.
# Each call probes in a folder of its own: calls for one ABI may run side
# by side.
probe_toolchain() {
  probe=$(mktemp -d "$work/$abi/toolchain-flags.XXXXXX")
  trap 'rm -rf "$probe"' EXIT
  "$cmake" -S "$here/toolchain-flags" -B "$probe" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DOHOS_ARCH="$abi" \
    -DCMAKE_BUILD_TYPE=Release -DFLAGS_FILE="$probe/flags.sh" >"$probe/probe.log" 2>&1 ||
    { cat "$probe/probe.log" >&2; fail "the NDK's toolchain file does not configure (step: toolchain)"; }
  # shellcheck disable=SC1091
  . "$probe/flags.sh"
}

# What a build takes in from the NDK besides its flags: the compiler and the
# runtime pieces linked into or against every shared object.
ndk_fingerprint() {
  {
    "$VEK_CC" --version
    cat "$probe/flags.sh"
    for dir in "$ndk/llvm/lib" "$ndk/llvm/include" "$ndk/sysroot/usr/lib"; do
      [ -d "$dir" ] && find -L "$dir" -path "*/$VEK_TRIPLE/*" \
        \( -name '*.a' -o -name '*.so' -o -name '*.so.*' -o -name '*.o' -o -name __config_site \) -print
    done | sort |
      while read -r file; do sha256sum "$file" | cut -d' ' -f1; done
  } | sha256sum | cut -c1-16
}

# make_way FROM TO: what TO holds under FROM's names as a link, or as a
# folder where FROM has a file (and the other way round), is removed, so that
# a copy replaces it; the rest of TO stays.
make_way() {
  local from=$1 to=$2 entry target
  (cd "$from" && find . -mindepth 1) | while read -r entry; do
    target=$to/$entry
    if [ -L "$target" ]; then
      rm -f "$target"
    elif [ -e "$target" ] && { [ -d "$from/$entry" ] && [ ! -d "$target" ] || [ ! -d "$from/$entry" ] && [ -d "$target" ]; }; then
      rm -rf "$target"
    fi
  done
}

# build_once COMPONENT PACKAGE FUNCTION: the source of PACKAGE, built by
# FUNCTION SOURCE BUILD_DIR STAGE_DIR unless a finished build of the same key
# is there; then its files are copied into the prefix.
build_once() {
  local component=$1 package=$2 function=$3 tree version key base
  current="$component (Debian package $package)"
  tree=$("$here/fetch_source.sh" "$package" "${VEK_DEVICE_SOURCES:-$work/src}") || fail "the source is not to be had (step: fetch)"
  version=$(cd "$tree" && dpkg-parsechangelog -S Version)
  key=$({ echo "$component $version"; cat "$0"; echo "$ndk_key"; } | sha256sum | cut -c1-16)
  base=$work/$abi/$component-$key
  # One build of a component at a time; a second call waits and reuses it.
  exec 8>"$work/$abi/.$component.lock"
  flock 8
  if [ -f "$base.done" ] && [ -d "$base" ]; then
    echo "build_deps.sh: $abi: $component $version: built before ($base)" >&2
  else
    rm -rf "$base" "$base.done" "$base.build" "$base.stage" "$base.logs"
    # Older builds of the component are of other inputs: not wanted again.
    find "$work/$abi" -maxdepth 1 -name "$component-*" ! -name "$component-$key*" -exec rm -rf {} +
    mkdir -p "$base.build" "$base.stage"
    echo "build_deps.sh: $abi: building $component $version" >&2
    "$function" "$tree" "$base.build" "$base.stage"
    mv "$base.stage" "$base"
    # The logs and what configure found stay for a look afterwards.
    mkdir -p "$base.logs"
    find "$base.build" -maxdepth 1 \( -name '*.log' -o -name config.h -o -name CMakeCache.txt \) \
      -exec cp {} "$base.logs/" \;
    rm -rf "$base.build"
    touch "$base.done"
  fi
  make_way "$base" "$prefix"
  cp -R -P "$base/." "$prefix/"
  exec 8>&-
}

# run STEP LOG COMMAND...: the command's output goes to LOG, and shows when
# it fails.
run() {
  local step=$1 log=$2
  shift 2
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    fail "failed (step: $step; the whole log: $log)"
  fi
}

# FFmpeg's own configure for the ABI: libavutil and libswscale only, shared,
# with the assembly of the processor, nothing looked for on the build machine.
ffmpeg_configure_args() {
  local args=(--prefix=/ --target-os=linux --enable-cross-compile
    --cc="$VEK_CC" --cxx="$VEK_CXX" --ld="$VEK_CC" --ar="$VEK_AR" --nm="$VEK_NM" --ranlib="$VEK_RANLIB"
    --strip="$VEK_STRIP" --pkg-config=false
    --extra-cflags="$VEK_TARGET_FLAGS $VEK_CFLAGS" --extra-ldflags="$VEK_TARGET_FLAGS $VEK_SHARED_LDFLAGS"
    --disable-everything --disable-autodetect --disable-programs --disable-doc --disable-debug
    --disable-avdevice --disable-avcodec --disable-avformat --disable-swresample --disable-postproc
    --disable-avfilter --disable-network --enable-avutil --enable-swscale
    --enable-shared --disable-static --enable-pic)
  case $abi in
  armeabi-v7a) args+=(--arch=arm --cpu=armv7-a --enable-neon --enable-thumb --enable-asm) ;;
  arm64-v8a) args+=(--arch=aarch64 --enable-neon --enable-asm) ;;
  x86_64) args+=(--arch=x86_64 --enable-asm --enable-x86asm --x86asmexe=nasm) ;;
  esac
  printf '%s\n' "${args[@]}"
}

build_ffmpeg() {
  local src=$1 build=$2 stage=$3 args config
  mapfile -t args < <(ffmpeg_configure_args)
  run configure "$build/configure.log" bash -c 'cd "$1" && shift && "$@"' - "$build" "$src/configure" "${args[@]}"
  # An application's libs/<abi>/ holds plain names: the soname is the file
  # name, without the version suffix and the links to it.
  config=$build/ffbuild/config.mak
  grep -q '^SHFLAGS=.*-soname,\$\$(@F)' "$config" || fail "no soname in $config's SHFLAGS (step: configure)"
  sed -i 's/-soname,\$\$(@F)/-soname,$(SLIBNAME)/' "$config"
  printf 'SLIB_INSTALL_NAME=$(SLIBNAME)\nSLIB_INSTALL_LINKS=\n' >>"$config"
  run build "$build/build.log" make -C "$build" -j"$jobs"
  run install "$build/install.log" make -C "$build" install DESTDIR="$stage"
  rm -rf "$stage/lib/pkgconfig" "$stage/share"
}

build_libyuv() {
  local src=$1 build=$2 stage=$3
  # The shared library alone (the static one and the tools would compile
  # the same sources again), without libjpeg, which the device lacks; the
  # static C++ runtime, so that it needs no C++ runtime library beside it.
  run configure "$build/configure.log" "$cmake" -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DOHOS_ARCH="$abi" -DOHOS_STL=c++_static -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PLATFORM_NO_VERSIONED_SONAME=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON \
    -DCMAKE_C_FLAGS="${abi_flags[*]}" -DCMAKE_CXX_FLAGS="${abi_flags[*]}"
  run build "$build/build.log" "$cmake" --build "$build" -j "$jobs" --target yuv_shared
  mkdir -p "$stage/lib"
  cp -R "$src/include" "$stage/"
  cp "$build/libyuv.so" "$stage/lib/"
}

build_googletest() {
  local src=$1 build=$2 stage=$3
  run configure "$build/configure.log" "$cmake" -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DOHOS_ARCH="$abi" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_C_FLAGS="${abi_flags[*]}" -DCMAKE_CXX_FLAGS="${abi_flags[*]}"
  run build "$build/build.log" "$cmake" --build "$build" -j "$jobs"
  run install "$build/install.log" "$cmake" --install "$build"
  # The package files find their prefix from their own place; pkg-config's
  # name the folder they were built in.
  rm -rf "$stage/lib/pkgconfig"
}

probe_toolchain
# The library's ABI statement, for the CMake builds too.
read -r -a abi_flags <<<"$VEK_ABI_FLAGS"
ndk_key=$(ndk_fingerprint)
for component in "${components[@]}"; do
  case $component in
  ffmpeg) build_once ffmpeg ffmpeg build_ffmpeg ;;
  libyuv) build_once libyuv libyuv build_libyuv ;;
  googletest) build_once googletest googletest build_googletest ;;
  *) fail "unknown component '$component' (ffmpeg, libyuv, googletest) (step: arguments)" ;;
  esac
done
