# SPDX-License-Identifier: Apache-2.0
# Assembles a stand-in for the OpenHarmony NDK's native folder from Debian's
# packages and the device SDK, laid out as the NDK's own toolchain file and
# its clang driver expect, so that a build runs with that file exactly as an
# application developer's does:
#
#   cmake -DVEK_OHOS_SDK=<sdk> -DVEK_NDK_DIR=<out> -P StandInNdk.cmake
#
#   <out>/oh-uni-package.json        the version the toolchain file reads
#   <out>/build/cmake/               the SDK's ohos.toolchain.cmake and
#                                    sdk_native_platforms.cmake (links, unchanged)
#   <out>/build-tools/cmake/         a copy of this machine's CMake with the
#                                    SDK's Platform/OHOS.cmake added
#   <out>/llvm/bin/                  Debian's clang-19 (a copy: the driver finds
#                                    its resource folder and the sysroot from
#                                    its own place), lld and LLVM's tools
#   <out>/llvm/lib/clang/19/         clang's headers; per target triple the
#                                    builtins and crt objects
#   <out>/llvm/lib/<triple>/         the unwinder; the C++ runtime
#   <out>/llvm/include/c++/v1/       libc++'s headers, and per triple its
#                                    __config_site
#   <out>/sysroot/usr/include/       the SDK's headers and OpenHarmony's musl
#                                    headers (sysroot-musl/), the kernel's;
#                                    per arch in <triple>/ musl's bits/ and
#                                    the kernel's asm/
#   <out>/sysroot/usr/lib/<triple>/  a stub of every ndk/*.json, libc among
#                                    them, and start files
#
# This assembles what stands in before tools/device/build_runtime.sh builds
# the real run time from source and puts it in: empty builtins, start files
# as stubs (names, no code), an empty unwinder, no C++ runtime. The stubs of
# the device's own libraries stay: a link with --no-undefined against them
# fails on a call the device lacks, as against the NDK's.

cmake_minimum_required(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/SdkStubs.cmake)

foreach(input IN ITEMS VEK_OHOS_SDK VEK_NDK_DIR)
  if(NOT ${input})
    message(FATAL_ERROR "StandInNdk.cmake: give -D${input}=<dir>")
  endif()
endforeach()
if(NOT EXISTS ${VEK_OHOS_SDK}/ndk-cmake/ohos.toolchain.cmake OR NOT EXISTS ${VEK_OHOS_SDK}/ndk/libc.so.json)
  message(FATAL_ERROR "StandInNdk.cmake: ${VEK_OHOS_SDK} has no ndk-cmake/ohos.toolchain.cmake or ndk/libc.so.json")
endif()
set(VEK_ABIS armeabi-v7a arm64-v8a x86_64)
set(ndk ${VEK_NDK_DIR})
set(llvm_root /usr/lib/llvm-19)
set(clang_version 19)
set(resource ${llvm_root}/lib/clang/${clang_version})

# vek_link(<target> <link>): a symbolic link, replaced if it points elsewhere.
function(vek_link target link)
  get_filename_component(dir ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} old)
    if(old STREQUAL target)
      return()
    endif()
  endif()
  file(REMOVE_RECURSE ${link})
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
endfunction()

# vek_link_each(<from> <to> [EXCEPT name...]): <to>/<name> -> <from>/<name>
# for every entry of <from>.
function(vek_link_each from to)
  cmake_parse_arguments(arg "" "" "EXCEPT" ${ARGN})
  file(GLOB entries RELATIVE ${from} ${from}/*)
  foreach(name IN LISTS entries)
    if(NOT name IN_LIST arg_EXCEPT)
      vek_link(${from}/${name} ${to}/${name})
    endif()
  endforeach()
endfunction()

function(vek_require path package)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing (Debian package ${package})")
  endif()
endfunction()

# --- the NDK's own files, in place
file(MAKE_DIRECTORY ${ndk})
file(CONFIGURE OUTPUT ${ndk}/oh-uni-package.json CONTENT [[{
  "apiVersion": "12",
  "displayName": "Native (veksdl's stand-in, assembled from Debian's packages)",
  "path": "native",
  "version": "0.0.0.0"
}
]])
vek_link(${VEK_OHOS_SDK}/ndk-cmake/ohos.toolchain.cmake ${ndk}/build/cmake/ohos.toolchain.cmake)
vek_link(${VEK_OHOS_SDK}/ndk-cmake/sdk_native_platforms.cmake ${ndk}/build/cmake/sdk_native_platforms.cmake)

# --- the bundled CMake: this machine's, with the platform file added. CMake
# finds its modules beside its own executable, so the executables are copies.
string(REGEX MATCH "^[0-9]+\\.[0-9]+" cmake_series ${CMAKE_VERSION})
set(cmake_share ${CMAKE_ROOT})
set(bundled ${ndk}/build-tools/cmake)
get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
file(MAKE_DIRECTORY ${bundled}/bin)
foreach(tool IN ITEMS cmake ctest)
  file(REAL_PATH ${cmake_bin}/${tool} real_tool)
  file(COPY_FILE ${real_tool} ${bundled}/bin/${tool} ONLY_IF_DIFFERENT)
endforeach()
set(bundled_share ${bundled}/share/cmake-${cmake_series})
vek_link_each(${cmake_share} ${bundled_share} EXCEPT Modules)
vek_link_each(${cmake_share}/Modules ${bundled_share}/Modules EXCEPT Platform)
vek_link_each(${cmake_share}/Modules/Platform ${bundled_share}/Modules/Platform)
vek_link(${VEK_OHOS_SDK}/ndk-cmake/Platform/OHOS.cmake ${bundled_share}/Modules/Platform/OHOS.cmake)

# --- the compiler: the driver takes its resource folder (llvm/lib/clang/19),
# libc++'s headers (llvm/include) and the sysroot (../sysroot) from the
# folder it runs from.
vek_require(${llvm_root}/bin/clang clang-19)
vek_require(${llvm_root}/bin/ld.lld lld-19)
vek_require(${llvm_root}/bin/llvm-ar llvm-19)
file(MAKE_DIRECTORY ${ndk}/llvm/bin)
if(IS_SYMLINK ${ndk}/llvm/bin/clang-${clang_version})
  file(REMOVE ${ndk}/llvm/bin/clang-${clang_version})
endif()
file(COPY_FILE ${llvm_root}/bin/clang ${ndk}/llvm/bin/clang-${clang_version} ONLY_IF_DIFFERENT)
vek_link(clang-${clang_version} ${ndk}/llvm/bin/clang)
vek_link(clang-${clang_version} ${ndk}/llvm/bin/clang++)
foreach(tool IN ITEMS ld.lld lld llvm-ar llvm-ranlib llvm-nm llvm-objdump llvm-objcopy llvm-readelf llvm-strip)
  vek_link(${llvm_root}/bin/${tool} ${ndk}/llvm/bin/${tool})
endforeach()
# The copied driver loads its library from ../lib, as it does where it came from.
file(GLOB clang_cpp RELATIVE ${llvm_root}/lib ${llvm_root}/lib/libclang-cpp.so.*)
foreach(name IN LISTS clang_cpp)
  vek_link(${llvm_root}/lib/${name} ${ndk}/llvm/lib/${name})
endforeach()
vek_link(${resource}/include ${ndk}/llvm/lib/clang/${clang_version}/include)
# The compiler's runtime for one ABI, until tools/device/build_runtime.sh
# puts in the real one built from source (and marks each piece so, which
# leaves it be here): builtins and crt objects as the driver names them, and
# an empty unwinder, which the toolchain file links into everything. Nothing
# links before that build (its compiler-rt step checks by compiling into
# archives), so the builtins hold no names. The C++ runtime and its headers
# come only from that build.
function(vek_ndk_compiler_runtime abi)
  vek_ohos_abi(${abi})
  set(rt_dir ${ndk}/llvm/lib/clang/${clang_version}/lib/${vek_abi_triple})
  if(NOT EXISTS ${rt_dir}/.runtime-builtins)
    vek_ohos_make_stub(archive ${rt_dir}/libclang_rt.builtins.a "" "")
    # The dynamic-object handle that __cxa_atexit registrations name.
    vek_ohos_make_stub(object ${rt_dir}/clang_rt.crtbegin.o "" "__dso_handle")
    vek_ohos_make_stub(object ${rt_dir}/clang_rt.crtend.o "" "")
  endif()
  set(lib_dir ${ndk}/llvm/lib/${vek_abi_triple})
  if(NOT EXISTS ${lib_dir}/.runtime-cxx)
    vek_ohos_make_stub(archive ${lib_dir}/libunwind.a "" "")
  endif()
endfunction()

# The sysroot for one ABI: musl's headers, a stub of every library the SDK
# lists (ndk/<soname>.json), musl's empty libm/libdl/libpthread/librt, and
# start files that call what the real ones call (main, __libc_start_main),
# from the entry point, so that a link that collects unused sections keeps
# the program.
function(vek_ndk_sysroot abi)
  vek_ohos_abi(${abi})
  set(arch_include ${ndk}/sysroot/usr/include/${vek_abi_triple})
  if(IS_SYMLINK ${arch_include})
    file(REMOVE ${arch_include})
  endif()
  vek_link_each(${VEK_OHOS_SDK}/sysroot-musl/include/${vek_abi_triple} ${arch_include})
  # The kernel's architecture headers, which the NDK keeps beside bits/.
  vek_require(/usr/include/${vek_abi_debian}/asm/unistd.h "linux-libc-dev:<arch of ${abi}>")
  vek_link(/usr/include/${vek_abi_debian}/asm ${arch_include}/asm)
  set(lib_dir ${ndk}/sysroot/usr/lib/${vek_abi_triple})
  file(GLOB lists ${VEK_OHOS_SDK}/ndk/*.json)
  foreach(json IN LISTS lists)
    get_filename_component(soname ${json} NAME)
    string(REGEX REPLACE "\\.json$" "" soname ${soname})
    vek_ohos_read_sdk_list(${json} functions data)
    vek_ohos_make_stub(shared ${lib_dir}/${soname} "${functions}" "${data}")
  endforeach()
  foreach(empty IN ITEMS m dl pthread rt)
    vek_ohos_make_stub(archive ${lib_dir}/lib${empty}.a "" "")
  endforeach()
  if(EXISTS ${lib_dir}/.runtime-musl)
    return()
  endif()
  foreach(start IN ITEMS crt1.o Scrt1.o rcrt1.o)
    set(asm ".text\n.globl _start\n_start:\n  ${vek_abi_call} main\n  ${vek_abi_call} __libc_start_main\n  ${vek_abi_ret}\n")
    file(CONFIGURE OUTPUT ${lib_dir}/${start}.s CONTENT "${asm}")
    if(NOT EXISTS ${lib_dir}/${start} OR ${lib_dir}/${start}.s IS_NEWER_THAN ${lib_dir}/${start})
      execute_process(COMMAND clang-19 --target=${vek_abi_triple} ${vek_abi_flags} -c -o ${lib_dir}/${start} ${lib_dir}/${start}.s
                      RESULT_VARIABLE rc ERROR_VARIABLE err)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "could not make ${lib_dir}/${start}:\n${err}")
      endif()
    endif()
  endforeach()
  vek_ohos_make_stub(object ${lib_dir}/crti.o "" "")
  vek_ohos_make_stub(object ${lib_dir}/crtn.o "" "")
endfunction()

vek_link_each(${VEK_OHOS_SDK}/include ${ndk}/sysroot/usr/include)
# The device's C library headers (OpenHarmony's musl), and the kernel's own
# (linux/, asm-generic/), which only the C++ runtime's build and a few
# sockets headers need.
file(GLOB musl_triples RELATIVE ${VEK_OHOS_SDK}/sysroot-musl/include ${VEK_OHOS_SDK}/sysroot-musl/include/*-linux-ohos)
vek_link_each(${VEK_OHOS_SDK}/sysroot-musl/include ${ndk}/sysroot/usr/include EXCEPT ${musl_triples})
vek_require(/usr/include/linux/futex.h linux-libc-dev)
vek_link(/usr/include/asm-generic ${ndk}/sysroot/usr/include/asm-generic)
# OpenHarmony's sys/socket.h takes struct sockaddr_storage from the kernel's
# linux/socket.h, whose copy in the NDK names the kernel's struct so (as
# Android's does); Debian's keeps the kernel's own name only.
set(kernel_include ${ndk}/sysroot/usr/include/linux)
if(IS_SYMLINK ${kernel_include})
  file(REMOVE ${kernel_include})
endif()
vek_link_each(/usr/include/linux ${kernel_include} EXCEPT socket.h)
file(CONFIGURE OUTPUT ${kernel_include}/socket.h CONTENT [[
/* The kernel's linux/socket.h, with the name the NDK's copy gives its
   struct; assembled by veksdl's stand-in NDK (cmake/ohos/StandInNdk.cmake). */
#include "/usr/include/linux/socket.h"
#ifndef sockaddr_storage
#define sockaddr_storage __kernel_sockaddr_storage
#endif
]])
foreach(abi IN LISTS VEK_ABIS)
  vek_ndk_compiler_runtime(${abi})
  vek_ndk_sysroot(${abi})
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/StandInNdkApp.cmake)
message(STATUS "stand-in NDK in ${ndk}")
