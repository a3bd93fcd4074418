# SPDX-License-Identifier: Apache-2.0
# Stands in for the OpenHarmony NDK's ohos.toolchain.cmake (armeabi-v7a) on a
# machine without the NDK: Debian's clang for the device's target, the
# device SDK's headers from VEK_OHOS_SDK (its include/ first on the path),
# musl's C headers and libc++'s headers. The libraries to link against are
# stubs made at configure time from the SDK's symbol lists (cmake/ohos/
# SdkStubs.cmake), so a link with --no-undefined proves that the library
# calls nothing the device lacks.
#
#   cmake -S . -B build/ohos-check -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/ohos/sdk-check.toolchain.cmake \
#     -DVEK_OHOS_SDK=../shared/ohos-sdk
#
# The ABI is the NDK's armeabi-v7a: ARMv7-A with NEON, Thumb-2 code, and the
# base procedure-call standard (softfp: floats travel in core registers
# across calls, as the device's libraries expect).

set(CMAKE_SYSTEM_NAME OHOS)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(OHOS_ARCH armeabi-v7a)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

find_program(VEK_OHOS_CLANG NAMES clang-19 REQUIRED)
find_program(VEK_OHOS_CLANGXX NAMES clang++-19 REQUIRED)
set(CMAKE_C_COMPILER ${VEK_OHOS_CLANG})
set(CMAKE_CXX_COMPILER ${VEK_OHOS_CLANGXX})
set(CMAKE_ASM_COMPILER ${VEK_OHOS_CLANG})

# The SDK path reaches the compiler checks' own projects too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEK_OHOS_SDK VEK_OHOS_MUSL_INCLUDE VEK_OHOS_LIBCXX_INCLUDE)
if(NOT VEK_OHOS_SDK)
  message(FATAL_ERROR "sdk-check.toolchain.cmake: give the device SDK with -DVEK_OHOS_SDK=<path> (its include/ and ndk/)")
endif()
get_filename_component(VEK_OHOS_SDK "${VEK_OHOS_SDK}" ABSOLUTE)
if(NOT EXISTS "${VEK_OHOS_SDK}/include/hilog/log.h" OR NOT EXISTS "${VEK_OHOS_SDK}/ndk/libc.so.json")
  message(FATAL_ERROR "sdk-check.toolchain.cmake: ${VEK_OHOS_SDK} has no include/hilog/log.h or ndk/libc.so.json")
endif()
set(VEK_OHOS_MUSL_INCLUDE /usr/include/arm-linux-musleabihf CACHE PATH "musl's C headers for 32-bit ARM")
set(VEK_OHOS_LIBCXX_INCLUDE /usr/lib/llvm-19/include/c++/v1 CACHE PATH "libc++'s headers")
foreach(dir IN ITEMS "${VEK_OHOS_MUSL_INCLUDE}/stdio.h" "${VEK_OHOS_LIBCXX_INCLUDE}/vector")
  if(NOT EXISTS "${dir}")
    message(FATAL_ERROR "sdk-check.toolchain.cmake: ${dir} is missing (Debian packages musl-dev:armhf and libc++-19-dev)")
  endif()
endforeach()
execute_process(COMMAND ${VEK_OHOS_CLANG} -print-resource-dir OUTPUT_VARIABLE clang_resource_dir
                OUTPUT_STRIP_TRAILING_WHITESPACE)

set(target_flags "--target=arm-linux-ohos -march=armv7-a -mfloat-abi=softfp -mfpu=neon -mthumb")
# Nothing from the build machine's include directories: the SDK first, then
# the C++ library (its wrappers include_next the C headers), the compiler's
# own headers and musl's.
set(c_includes "-isystem ${clang_resource_dir}/include -isystem ${VEK_OHOS_MUSL_INCLUDE}")
set(CMAKE_C_FLAGS_INIT "${target_flags} -nostdinc -isystem ${VEK_OHOS_SDK}/include ${c_includes}")
# Debian's __config_site describes its glibc build; the device's C library is musl.
set(CMAKE_CXX_FLAGS_INIT
    "${target_flags} -nostdinc -nostdinc++ -isystem ${VEK_OHOS_SDK}/include -isystem ${VEK_OHOS_LIBCXX_INCLUDE} ${c_includes} -D_LIBCPP_HAS_MUSL_LIBC")
set(CMAKE_ASM_FLAGS_INIT "${target_flags}")
# The C and C++ runtimes are the stubs' (SdkStubs.cmake adds them), never the build machine's.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib")
# No runtime to link a test program against before the stubs exist.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(VEK_OHOS_SDK_CHECK ON)
