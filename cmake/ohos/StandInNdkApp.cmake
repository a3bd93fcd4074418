# SPDX-License-Identifier: Apache-2.0
# What the stand-in NDK needs beyond the library's own build for hvigor's
# build of an application module (included by StandInNdk.cmake, with its
# variables and functions in scope):
#
#   <ndk>/build-tools/cmake/bin/ninja   hvigor names it as CMAKE_MAKE_PROGRAM
#   libdeviceinfo_ndk.z.so + deviceinfo.h
#                                       the toolchain file links it whenever
#                                       OHOS_COMPATIBLE_SDK_VERSION is given
#   __isOSVersionAtLeast in the stub builtins
#                                       what clang calls for
#                                       __builtin_available(ohos N, *) once the
#                                       triple carries a version
include_guard(GLOBAL)

find_program(VEK_NINJA NAMES ninja ninja-build REQUIRED)
file(REAL_PATH ${VEK_NINJA} real_ninja)
vek_link(${real_ninja} ${ndk}/build-tools/cmake/bin/ninja)

# vek_ndk_app_runtime(<abi>): the additions for one ABI.
function(vek_ndk_app_runtime abi)
  vek_ohos_abi(${abi})
  set(sysroot_lib ${ndk}/sysroot/usr/lib/${vek_abi_triple})
  if(NOT EXISTS ${sysroot_lib}/libdeviceinfo_ndk.z.so)
    vek_ohos_read_sdk_list(${VEK_OHOS_SDK}/ndk/libdeviceinfo_ndk.z.so.json functions data)
    vek_ohos_make_stub(shared ${sysroot_lib}/libdeviceinfo_ndk.z.so "${functions}" "${data}")
  endif()
  vek_link(${VEK_OHOS_SDK}/include/deviceinfo.h ${ndk}/sysroot/usr/include/deviceinfo.h)

  # The builtins built from source carry it already (tools/device/build_runtime.sh);
  # a second member would only shadow that one.
  set(rt_dir ${ndk}/llvm/lib/clang/${clang_version}/lib/${vek_abi_triple})
  if(EXISTS ${rt_dir}/.runtime-builtins)
    return()
  endif()
  set(builtins ${rt_dir}/libclang_rt.builtins.a)
  if(NOT EXISTS ${builtins})
    message(FATAL_ERROR "no builtins archive at ${builtins} to add __isOSVersionAtLeast to")
  endif()
  set(object ${builtins}.os_version_check.o)
  execute_process(COMMAND ${llvm_root}/bin/clang --target=${vek_abi_triple} ${vek_abi_flags} -O2 -fPIC -c
                          -o ${object} ${CMAKE_CURRENT_LIST_DIR}/os_version_check.c RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not compile os_version_check.c:\n${err}")
  endif()
  # Replaces the member when it is there already, so a rerun adds no copy.
  execute_process(COMMAND ${llvm_root}/bin/llvm-ar rs ${builtins} ${object} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not add ${object} to ${builtins}:\n${err}")
  endif()
endfunction()

foreach(abi IN LISTS VEK_ABIS)
  vek_ndk_app_runtime(${abi})
endforeach()
