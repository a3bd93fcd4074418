# SPDX-License-Identifier: Apache-2.0
# Assembles a stand-in for the OpenHarmony NDK's native folder from Debian's
# packages and the device SDK, laid out as the NDK's own toolchain file and
# its clang driver expect, so that a build runs with that file exactly as an
# application developer's does:
#
#   cmake -DVEK_OHOS_SDK=<sdk> -DVEK_NDK_DIR=<out> [-DVEK_PREFIX_DIR=<dir>] -P StandInNdk.cmake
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
#                                    builtins and crt objects (stubs)
#   <out>/llvm/include/c++/v1/       libc++'s headers, and per triple a
#                                    __config_site for musl
#   <out>/llvm/lib/<triple>/         the C++ runtime and unwinder (stubs)
#   <out>/sysroot/usr/include/       the SDK's headers; musl's of each arch
#                                    in <triple>/
#   <out>/sysroot/usr/lib/<triple>/  a stub of every ndk/*.json, libc among
#                                    them, and crt objects
#
# and, with VEK_PREFIX_DIR, <dir>/<abi>/ for each ABI: FFmpeg (libavutil,
# libswscale) and libyuv as a device prefix holds them (include/, lib/),
# Debian's headers with stubs of the exports of Debian's builds. armeabi-v7a
# takes Debian's armhf builds; the 64-bit ABIs take the build machine's
# (their C names do not depend on the processor). x86_64 gets static
# archives, the others shared objects: a device prefix may hold either.
#
# Nothing here runs on the device: stubs define names, not code. What the
# result proves is what a link with --no-undefined against the NDK proves.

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
# libc++'s headers without Debian's __config_site, which describes its glibc
# build; each triple has its own, for the device's musl.
vek_require(${llvm_root}/include/c++/v1/__config_site libc++-19-dev)
vek_link_each(${llvm_root}/include/c++/v1 ${ndk}/llvm/include/c++/v1 EXCEPT __config_site)
file(READ ${llvm_root}/include/c++/v1/__config_site config_site)
string(REPLACE "/* #undef _LIBCPP_HAS_MUSL_LIBC */" "#define _LIBCPP_HAS_MUSL_LIBC" config_site "${config_site}")
string(REPLACE "/* #undef _LIBCPP_HAS_THREAD_API_PTHREAD */" "#define _LIBCPP_HAS_THREAD_API_PTHREAD" config_site "${config_site}")

# --- the C++ runtime's names: Debian's libc++ of the build machine for the
# 64-bit ABIs; for 32-bit ARM (size_t mangles differently) Debian's armhf
# build, which cannot be installed beside the build machine's (both own
# /usr/lib/llvm-19/lib), so its packages are fetched with apt and unpacked.
function(vek_cxx_runtime_names abi out_functions out_data)
  if(abi STREQUAL "armeabi-v7a")
    set(unpacked ${ndk}/../debian-armhf-libcxx)
    set(dir ${unpacked}/usr/lib/llvm-19/lib)
    if(NOT EXISTS ${dir}/libc++.so.1 OR NOT EXISTS ${dir}/libc++abi.so.1)
      file(MAKE_DIRECTORY ${unpacked})
      execute_process(COMMAND apt-get download libc++1-19:armhf libc++abi1-19:armhf
                      WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE rc ERROR_VARIABLE err)
      file(GLOB debs ${unpacked}/*.deb)
      foreach(deb IN LISTS debs)
        execute_process(COMMAND dpkg-deb -x ${deb} ${unpacked})
      endforeach()
      if(NOT EXISTS ${dir}/libc++.so.1)
        message(FATAL_ERROR "no armhf libc++ in ${unpacked}: 'apt-get download libc++1-19:armhf "
                            "libc++abi1-19:armhf' failed there (dpkg --add-architecture armhf, apt-get update):\n${err}")
      endif()
    endif()
  else()
    set(dir ${llvm_root}/lib)
  endif()
  vek_ohos_read_exports(${dir}/libc++.so.1 functions data)
  vek_ohos_read_exports(${dir}/libc++abi.so.1 abi_functions abi_data)
  set(${out_functions} ${functions} ${abi_functions} PARENT_SCOPE)
  set(${out_data} ${data} ${abi_data} PARENT_SCOPE)
endfunction()

# The compiler's runtime for one ABI: builtins (the names Debian's
# compiler-rt of that machine defines), crt objects, the unwinder and the
# C++ runtime (shared, and static for OHOS_STL=c++_static).
function(vek_ndk_compiler_runtime abi)
  vek_ohos_abi(${abi})
  set(rt_dir ${ndk}/llvm/lib/clang/${clang_version}/lib/${vek_abi_triple})
  set(builtins ${resource}/lib/linux/libclang_rt.builtins-${vek_abi_rt}.a)
  vek_require(${builtins} "libclang-rt-19-dev:<arch of ${abi}>")
  vek_ohos_read_exports(${builtins} functions data)
  vek_ohos_make_stub(archive ${rt_dir}/libclang_rt.builtins.a "${functions}" "${data}")
  # The dynamic-object handle that __cxa_atexit registrations name.
  vek_ohos_make_stub(object ${rt_dir}/clang_rt.crtbegin.o "" "__dso_handle")
  vek_ohos_make_stub(object ${rt_dir}/clang_rt.crtend.o "" "")

  set(lib_dir ${ndk}/llvm/lib/${vek_abi_triple})
  vek_ohos_read_exports(${llvm_root}/lib/libunwind.a unwind_functions unwind_data)
  if(abi STREQUAL "armeabi-v7a")
    list(APPEND unwind_functions __aeabi_unwind_cpp_pr0 __aeabi_unwind_cpp_pr1 __aeabi_unwind_cpp_pr2
                                 _Unwind_VRS_Get _Unwind_VRS_Set _Unwind_VRS_Pop)
  endif()
  vek_ohos_make_stub(archive ${lib_dir}/libunwind.a "${unwind_functions}" "${unwind_data}")
  vek_cxx_runtime_names(${abi} cxx_functions cxx_data)
  vek_ohos_make_stub(shared ${lib_dir}/libc++_shared.so "${cxx_functions}" "${cxx_data}")
  vek_ohos_make_stub(archive ${lib_dir}/libc++_static.a "${cxx_functions}" "${cxx_data}")
  # The driver links -lc++ -lc++abi: the shared runtime unless
  # -static-libstdc++; the ABI part is inside both runtimes.
  vek_ohos_make_stub(archive ${lib_dir}/libc++abi.a "" "")
  file(CONFIGURE OUTPUT ${lib_dir}/libc++.so CONTENT "INPUT(libc++_shared.so)\n")
  file(CONFIGURE OUTPUT ${lib_dir}/libc++.a CONTENT "INPUT(libc++_static.a)\n")
  file(CONFIGURE OUTPUT ${ndk}/llvm/include/${vek_abi_triple}/c++/v1/__config_site CONTENT "${config_site}")
endfunction()

# The sysroot for one ABI: musl's headers, a stub of every library the SDK
# lists (ndk/<soname>.json), musl's empty libm/libdl/libpthread/librt, and
# start files that call what the real ones call (main, __libc_start_main),
# from the entry point, so that a link that collects unused sections keeps
# the program.
function(vek_ndk_sysroot abi)
  vek_ohos_abi(${abi})
  vek_require(/usr/include/${vek_abi_musl}/stdio.h "musl-dev:<arch of ${abi}>")
  vek_link(/usr/include/${vek_abi_musl} ${ndk}/sysroot/usr/include/${vek_abi_triple})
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

# FFmpeg and libyuv for one ABI, as a device prefix holds them.
function(vek_device_prefix abi prefix)
  vek_ohos_abi(${abi})
  if(abi STREQUAL "armeabi-v7a")
    set(debian arm-linux-gnueabihf)
    set(package_arch ":armhf")
  else()
    execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE debian
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(package_arch "")
  endif()
  set(kind shared)
  set(suffix .so)
  if(abi STREQUAL "x86_64")
    set(kind archive)
    set(suffix .a)
  endif()
  foreach(lib IN ITEMS libavutil libswscale libyuv)
    set(real /usr/lib/${debian}/${lib}.so)
    vek_require(${real} "${lib}-dev${package_arch}")
    vek_ohos_read_exports(${real} functions data)
    vek_ohos_make_stub(${kind} ${prefix}/lib/${lib}${suffix} "${functions}" "${data}")
  endforeach()
  foreach(header IN ITEMS /usr/include/${debian}/libavutil /usr/include/${debian}/libswscale
                          /usr/include/libyuv /usr/include/libyuv.h)
    get_filename_component(name ${header} NAME)
    vek_link(${header} ${prefix}/include/${name})
  endforeach()
endfunction()

vek_link_each(${VEK_OHOS_SDK}/include ${ndk}/sysroot/usr/include)
foreach(abi IN LISTS VEK_ABIS)
  vek_ndk_compiler_runtime(${abi})
  vek_ndk_sysroot(${abi})
  if(VEK_PREFIX_DIR)
    vek_device_prefix(${abi} ${VEK_PREFIX_DIR}/${abi})
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/StandInNdkApp.cmake)
message(STATUS "stand-in NDK in ${ndk}")
