#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the run-time pieces of one device ABI from Debian's source packages
# with the NDK's compiler, and puts them into the NDK in place of its
# bootstrap stubs:
#
#   build_runtime.sh ABI NDK SRC_CACHE WORK_DIR
#
#   1. builtins  compiler-rt's builtins and crtbegin/crtend (llvm-toolchain-19)
#                -> llvm/lib/clang/19/lib/<triple>/
#   2. musl      the C library and dynamic loader (musl), its start files
#                -> sysroot/usr/lib/<triple>/ (the start files only: links
#                still take the C library's names from the SDK's list)
#   3. cxx       libunwind, libc++abi and libc++ (llvm-toolchain-19) as the
#                NDK's are configured: namespace std::__n1, on musl, pthread,
#                LLVM's unwinder, compiler-rt; libc++_shared.so (with the
#                ABI library and the unwinder inside), libc++_static.a (with
#                the ABI library), libunwind.a (hidden: the toolchain file
#                links it into everything), the headers and __config_site
#                -> llvm/lib/<triple>/, llvm/include/
#
# and WORK_DIR/<abi>/root/, the file system the device's programs see at run
# time: lib/libc.so with the loader's name beside it (ld-musl-<arch>.so.1),
# usr/lib/libc++_shared.so.
#
# Each piece is built in WORK_DIR/<abi>/<piece>.build and installed into
# <piece>.tmp, which becomes <piece> only when the step succeeded; then
# <piece>.done records the source version and this script's digest. A piece
# whose record matches is reused; any other is built again from nothing.
# A failure stops with a line naming the package and the step.
set -euo pipefail

if [ $# -ne 4 ]; then
  sed -n '3,/^set -e/p' "$0" | sed 's/^# \{0,1\}//; /^set -e/d' >&2
  exit 2
fi
abi=$1
ndk=$(cd "$2" && pwd)
mkdir -p "$3" "$4/$abi"
sources=$(cd "$3" && pwd)
work=$(cd "$4/$abi" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
jobs=${VEK_JOBS:-2}
cmake=$ndk/build-tools/cmake/bin/cmake
toolchain=$ndk/build/cmake/ohos.toolchain.cmake
clang_version=19

package=setup
step=setup
fail() {
  echo "build_runtime.sh ($abi): package $package, step $step: $*" >&2
  exit 1
}
# run LOG COMMAND...: the command's output goes to LOG, shown if it fails.
run() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "'$1' failed (log: $log)"
  fi
}

case $abi in
armeabi-v7a)
  triple=arm-linux-ohos musl_target=arm-linux-musleabi loader=ld-musl-arm.so.1
  # The NDK's calling convention and FPU; the toolchain file says only -march=armv7a.
  abi_flags="-march=armv7-a -mfloat-abi=softfp -mfpu=neon -mthumb"
  ;;
arm64-v8a) triple=aarch64-linux-ohos musl_target=aarch64-linux-musl loader=ld-musl-aarch64.so.1 abi_flags="" ;;
x86_64) triple=x86_64-linux-ohos musl_target=x86_64-linux-musl loader=ld-musl-x86_64.so.1 abi_flags="" ;;
*) fail "unknown ABI (armeabi-v7a, arm64-v8a or x86_64)" ;;
esac
[ -f "$toolchain" ] || fail "no NDK toolchain file at $toolchain"
cc=$ndk/llvm/bin/clang
resource_lib=$ndk/llvm/lib/clang/$clang_version/lib/$triple
runtime_lib=$ndk/llvm/lib/$triple
sysroot_lib=$ndk/sysroot/usr/lib/$triple
root=$work/root
recipe=$(sha1sum "$0" | cut -c1-12)

# fetch PACKAGE: the unpacked source tree (tools/device/fetch_source.sh).
fetch() {
  package=$1 step=fetch
  "$here/fetch_source.sh" "$1" "$sources" || fail "could not fetch the source package"
}

# built PIECE VERSION: true when PIECE was finished for this version and recipe.
built() { [ -d "$work/$1" ] && [ "$(cat "$work/$1.done" 2>/dev/null)" = "$2 $recipe" ]; }
# begin PIECE: a fresh build folder and install folder, the old record gone.
begin() {
  rm -rf "${work:?}/$1" "$work/$1.done" "$work/$1.build" "$work/$1.tmp"
  mkdir -p "$work/$1.build" "$work/$1.tmp"
}
# finish PIECE VERSION: the install becomes the piece; the record comes last.
finish() {
  mv "$work/$1.tmp" "$work/$1"
  rm -rf "$work/$1.build"
  echo "$2 $recipe" >"$work/$1.done"
}
version_of() { basename "$1"; }

# A CMake project configured for the ABI with the NDK's toolchain file, as
# the NDK's own runtimes are: no C++ library of its own (OHOS_STL=none).
configure_for_abi() {
  local log=$1 src=$2 build=$3
  shift 3
  run "$log" "$cmake" -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DOHOS_ARCH="$abi" \
    -DOHOS_STL=none -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$abi_flags" -DCMAKE_CXX_FLAGS="$abi_flags" \
    -DCMAKE_ASM_FLAGS="$abi_flags" "$@"
}

build_builtins() {
  local llvm=$1 version
  version=$(version_of "$llvm")
  package=llvm-toolchain-19 step="compiler-rt builtins"
  built builtins "$version" && return 0
  begin builtins
  local build=$work/builtins.build out=$work/builtins.tmp
  configure_for_abi "$build/configure.log" "$llvm/compiler-rt" "$build" \
    -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY -DCOMPILER_RT_DEFAULT_TARGET_ONLY=ON \
    -DCOMPILER_RT_BUILD_BUILTINS=ON -DCOMPILER_RT_BUILD_SANITIZERS=OFF -DCOMPILER_RT_BUILD_XRAY=OFF \
    -DCOMPILER_RT_BUILD_LIBFUZZER=OFF -DCOMPILER_RT_BUILD_PROFILE=OFF -DCOMPILER_RT_BUILD_MEMPROF=OFF \
    -DCOMPILER_RT_BUILD_ORC=OFF -DCOMPILER_RT_BUILD_CTX_PROFILE=OFF -DCOMPILER_RT_INCLUDE_TESTS=OFF \
    -DLLVM_ENABLE_PER_TARGET_RUNTIME_DIR=ON -DCMAKE_INSTALL_PREFIX="$build/install"
  run "$build/build.log" "$cmake" --build "$build" -j "$jobs" --target install
  local archive
  archive=$(find "$build/install" -name 'libclang_rt.builtins*.a' | head -n 1)
  [ -n "$archive" ] || fail "the build installed no builtins archive"
  cp "$archive" "$out/libclang_rt.builtins.a"
  # compiler-rt checks OS versions for Apple's systems only; the NDK's
  # builtins answer __builtin_available(ohos N, *) through the device's
  # API-level query, and so do these.
  step="compiler-rt __isOSVersionAtLeast"
  # shellcheck disable=SC2086 # the ABI's flags are words
  run "$build/os_version_check.log" "$cc" --target="$triple" $abi_flags -O2 -fPIC \
    -c "$here/../../cmake/ohos/os_version_check.c" -o "$build/os_version_check.o"
  run "$build/os_version_check.log" "$ndk/llvm/bin/llvm-ar" rs "$out/libclang_rt.builtins.a" "$build/os_version_check.o"
  # compiler-rt builds its crt objects for systems it calls Linux only; the
  # NDK's are these two files, compiled the same way.
  step="compiler-rt crtbegin/crtend"
  local object
  for object in crtbegin crtend; do
    # shellcheck disable=SC2086 # the ABI's flags are words
    run "$build/$object.log" "$cc" --target="$triple" $abi_flags -O2 -std=c11 -fPIC -DCRT_HAS_INITFINI_ARRAY \
      -c "$llvm/compiler-rt/lib/builtins/$object.c" -o "$out/clang_rt.$object.o"
  done
  finish builtins "$version"
}

build_musl() {
  local src=$1 version
  version=$(version_of "$src")
  package=musl step=build
  built musl "$version" && return 0
  begin musl
  local build=$work/musl.build
  step=configure
  # A copy of the source, which the x86_64 build adjusts.
  cp -a "$src" "$build/src"
  if [ "$abi" = x86_64 ]; then
    # The device's x86_64 long double is IEEE quad precision, as on 64-bit
    # ARM (clang's x86_64-linux-ohos, OpenHarmony's musl headers), not the
    # x87 format that musl's x86_64 port assumes: its float.h is the
    # quad-precision one and the x87 long double code gives way to the
    # generic C code.
    cp "$build/src/arch/aarch64/bits/float.h" "$build/src/arch/x86_64/bits/float.h"
    rm -f "$build"/src/src/math/x86_64/*l.[cs]
  fi
  # shellcheck disable=SC2086
  (cd "$build" && run "$build/configure.log" env CC="$cc --target=$triple $abi_flags -fuse-ld=lld" \
    AR="$ndk/llvm/bin/llvm-ar" RANLIB="$ndk/llvm/bin/llvm-ranlib" LIBCC="$resource_lib/libclang_rt.builtins.a" \
    "$build/src/configure" --target="$musl_target" --prefix=/usr --syslibdir=/lib --disable-wrapper)
  step=build
  run "$build/build.log" make -C "$build" -j "$jobs"
  step=install
  run "$build/install.log" make -C "$build" install DESTDIR="$work/musl.tmp"
  [ -f "$work/musl.tmp/usr/lib/libc.so" ] || fail "no libc.so installed"
  # The loader is the C library itself; the installed link is absolute.
  ln -sfn ../usr/lib/libc.so "$work/musl.tmp/lib/$loader"
  finish musl "$version"
}

build_cxx() {
  local llvm=$1 version
  version=$(version_of "$llvm")
  package=llvm-toolchain-19 step="libunwind, libc++abi, libc++"
  built cxx "$version" && return 0
  begin cxx
  local build=$work/cxx.build out=$work/cxx.tmp
  # The toolchain file links -lunwind ahead of the objects, and lld takes a
  # member of that archive for a name an earlier object needs even where a
  # later one defines it: the runtime links its own unwinder, so that
  # archive stays empty while it builds.
  rm -f "$runtime_lib/.runtime-cxx"
  mkdir -p "$runtime_lib"
  rm -f "$runtime_lib/libunwind.a"
  "$ndk/llvm/bin/llvm-ar" rc "$runtime_lib/libunwind.a"
  configure_for_abi "$build/configure.log" "$llvm/runtimes" "$build" \
    -DLLVM_ENABLE_RUNTIMES="libunwind;libcxxabi;libcxx" -DCMAKE_INSTALL_PREFIX="$out" \
    -DLLVM_INCLUDE_TESTS=OFF -DLLVM_INCLUDE_DOCS=OFF \
    -DLIBUNWIND_INCLUDE_TESTS=OFF -DLIBCXXABI_INCLUDE_TESTS=OFF -DLIBCXX_INCLUDE_TESTS=OFF \
    -DLIBCXX_INCLUDE_BENCHMARKS=OFF -DLIBCXX_ENABLE_MODULES=OFF \
    -DLIBCXX_ABI_NAMESPACE=__n1 -DLIBCXX_HAS_MUSL_LIBC=ON -DLIBCXX_HAS_PTHREAD_API=ON \
    -DLIBCXXABI_USE_LLVM_UNWINDER=ON \
    -DLIBCXX_USE_COMPILER_RT=ON -DLIBCXXABI_USE_COMPILER_RT=ON -DLIBUNWIND_USE_COMPILER_RT=ON \
    -DLIBUNWIND_ENABLE_SHARED=OFF -DLIBUNWIND_HIDE_SYMBOLS=ON \
    -DLIBCXXABI_ENABLE_SHARED=ON -DLIBCXXABI_STATICALLY_LINK_UNWINDER_IN_SHARED_LIBRARY=ON \
    -DLIBCXXABI_STATICALLY_LINK_UNWINDER_IN_STATIC_LIBRARY=OFF \
    -DLIBCXX_STATICALLY_LINK_ABI_IN_SHARED_LIBRARY=ON -DLIBCXX_STATICALLY_LINK_ABI_IN_STATIC_LIBRARY=ON \
    -DLIBCXX_SHARED_OUTPUT_NAME=c++_shared -DLIBCXX_STATIC_OUTPUT_NAME=c++_static \
    -DCMAKE_PLATFORM_NO_VERSIONED_SONAME=ON
  run "$build/build.log" "$cmake" --build "$build" -j "$jobs" --target install
  step="check of libc++_shared.so"
  local shared=$out/lib/libc++_shared.so
  [ -f "$shared" ] || fail "no libc++_shared.so installed"
  "$ndk/llvm/bin/llvm-readelf" -d "$shared" | grep -q 'SONAME.*\[libc++_shared.so\]' || fail "its soname is not libc++_shared.so"
  local names
  names=$("$ndk/llvm/bin/llvm-nm" -D --defined-only "$shared" | awk '{print $NF}')
  grep -q '^_ZNSt4__n1' <<<"$names" || fail "it exports no std::__n1 names"
  if grep -q '^_ZNSt3__1' <<<"$names"; then fail "it exports std::__1 names"; fi
  finish cxx "$version"
}

# install_into_ndk PIECE: the piece's files where the NDK's driver takes
# them, each replacing its stub; <dir>/.runtime-<piece> tells the stand-in's
# assembly (cmake/ohos/StandInNdk.cmake) to leave them be.
install_into_ndk() {
  step="install into the NDK"
  local piece=$1 from=$work/$1
  case $piece in
  builtins)
    mkdir -p "$resource_lib"
    cp "$from"/libclang_rt.builtins.a "$from"/clang_rt.crtbegin.o "$from"/clang_rt.crtend.o "$resource_lib/"
    touch "$resource_lib/.runtime-builtins"
    ;;
  musl)
    mkdir -p "$sysroot_lib" "$root/lib"
    cp "$from"/usr/lib/{crt1.o,Scrt1.o,rcrt1.o,crti.o,crtn.o} "$sysroot_lib/"
    touch "$sysroot_lib/.runtime-musl"
    cp "$from/usr/lib/libc.so" "$root/lib/libc.so"
    ln -sfn libc.so "$root/lib/$loader"
    ;;
  cxx)
    mkdir -p "$runtime_lib" "$root/usr/lib" "$ndk/llvm/include/$triple/c++/v1" "$ndk/llvm/include/c++"
    cp "$from"/lib/{libunwind.a,libc++_shared.so,libc++_static.a} "$runtime_lib/"
    # The driver links -lc++ (or -lc++ with -static-libstdc++) and -lc++abi;
    # the ABI library is inside both runtimes.
    printf 'INPUT(libc++_shared.so)\n' >"$runtime_lib/libc++.so"
    printf 'INPUT(libc++_static.a)\n' >"$runtime_lib/libc++.a"
    "$ndk/llvm/bin/llvm-ar" rc "$runtime_lib/libc++abi.a.tmp" && mv "$runtime_lib/libc++abi.a.tmp" "$runtime_lib/libc++abi.a"
    # What the library checks (tests/device/library_check.sh) read as the runtime's names.
    "$ndk/llvm/bin/llvm-nm" -D --defined-only "$from/lib/libc++_shared.so" | awk '{print $NF}' | sort -u \
      >"$runtime_lib/libc++_shared.so.symbols"
    cp "$from/lib/libc++_shared.so" "$root/usr/lib/"
    cp "$from/include/c++/v1/__config_site" "$ndk/llvm/include/$triple/c++/v1/__config_site"
    # The headers are the same for every ABI but __config_site: whichever
    # ABI comes first puts them in, the others find them there.
    (
      flock 9
      local headers=$ndk/llvm/include/c++/v1
      if [ "$(cat "$headers/.runtime-cxx" 2>/dev/null)" != "$(cat "$work/cxx.done")" ]; then
        rm -rf "$headers.tmp"
        cp -r "$from/include/c++/v1" "$headers.tmp"
        rm "$headers.tmp/__config_site"
        cp "$work/cxx.done" "$headers.tmp/.runtime-cxx"
        rm -rf "$headers"
        mv "$headers.tmp" "$headers"
      fi
    ) 9>"$ndk/llvm/include/.lock"
    touch "$runtime_lib/.runtime-cxx"
    ;;
  esac
}

llvm=$(fetch llvm-toolchain-19)
musl=$(fetch musl)
build_builtins "$llvm"
install_into_ndk builtins
build_musl "$musl"
install_into_ndk musl
build_cxx "$llvm"
install_into_ndk cxx
echo "runtime of $abi: $work (run-time root $root)"
