# SPDX-License-Identifier: Apache-2.0
# Stub libraries for the device check (sdk-check.toolchain.cmake), made at
# configure time:
#  - one per device library from the SDK's symbol lists (ndk/<soname>.json),
#    under the device's own file name, which is also its soname;
#  - FFmpeg's libavutil and libswscale and libyuv from the symbols that
#    Debian's armhf builds of them export, under a prefix laid out as a user
#    of the device build names one (include/, lib/), with those builds'
#    headers linked in;
#  - the C++ runtime (libc++_shared.so) and compiler-rt's builtins, below.
# Each stub defines exactly its list, functions as functions and data as
# data, so linking against the stubs with --no-undefined fails on any call
# the device lacks. Beside each stub, <soname>.symbols lists its names for
# the checks of the linked library (tests/device/library_check.sh, run as
# the ctest tests device.* of this build, with the host's
# tests/exports_check.sh as device.exports).
#
# Sets VEK_OHOS_STUB_DIR (the device libraries, libc and the C++ runtime),
# VEK_OHOS_DEVICE_LIBRARIES (their sonames) and, unless the user named one,
# VEK_DEVICE_PREFIX.

set(VEK_OHOS_STUB_DIR ${CMAKE_BINARY_DIR}/ohos-sdk-stubs)
set(VEK_OHOS_DEVICE_LIBRARIES libhilog_ndk.z.so libOpenSLES.so libnative_window.so libEGL.so libGLESv2.so)
set(VEK_OHOS_ARMHF_LIBDIR /usr/lib/arm-linux-gnueabihf CACHE PATH
    "Debian's armhf libraries whose exports give the FFmpeg and libyuv stubs")
set(VEK_OHOS_ARMHF_INCLUDE /usr/include/arm-linux-gnueabihf CACHE PATH "Debian's armhf FFmpeg headers")

# Names in an SDK list: entries marked "type": "variable" and the interface
# ids (SL_IID_*, pointers to the id records) are data, the rest functions.
function(vek_ohos_read_sdk_list json out_functions out_data)
  file(READ ${json} text)
  string(REGEX MATCHALL "{[^}]*}" entries "${text}")
  set(functions "")
  set(data "")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "\"name\"[ \t\r\n]*:[ \t\r\n]*\"([^\"]+)\"")
      message(FATAL_ERROR "${json}: an entry without a name: ${entry}")
    endif()
    set(name ${CMAKE_MATCH_1})
    if(entry MATCHES "\"type\"[ \t\r\n]*:[ \t\r\n]*\"variable\"" OR name MATCHES "^SL_IID_")
      list(APPEND data ${name})
    else()
      list(APPEND functions ${name})
    endif()
  endforeach()
  if(NOT functions AND NOT data)
    message(FATAL_ERROR "${json}: no symbols")
  endif()
  set(${out_functions} ${functions} PARENT_SCOPE)
  set(${out_data} ${data} PARENT_SCOPE)
endfunction()

# The functions and data that a shared object defines and exports (or, for
# an archive, that its members define).
function(vek_ohos_read_exports library out_functions out_data)
  find_program(VEK_READELF NAMES readelf REQUIRED)
  set(table_option --dyn-syms)
  if(library MATCHES "\\.a$")
    set(table_option --syms)
  endif()
  execute_process(COMMAND ${VEK_READELF} ${table_option} --wide ${library}
                  OUTPUT_VARIABLE table RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf could not read ${library}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${table}")
  set(functions "")
  set(data "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ (FUNC|OBJECT|IFUNC) +(GLOBAL|WEAK) +(DEFAULT|HIDDEN|PROTECTED) +([0-9A-Z]+) ([^@ ]+)")
      if(NOT CMAKE_MATCH_4 STREQUAL "UND")
        if(CMAKE_MATCH_1 STREQUAL "OBJECT")
          list(APPEND data ${CMAKE_MATCH_5})
        else()
          list(APPEND functions ${CMAKE_MATCH_5})
        endif()
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES functions)
  list(REMOVE_DUPLICATES data)
  set(${out_functions} ${functions} PARENT_SCOPE)
  set(${out_data} ${data} PARENT_SCOPE)
endfunction()

# Assembles <dir>/<soname> defining the given names, and writes
# <dir>/<soname>.symbols. Relinks only when the list changed. A name ending
# in .o makes an object to link in, its names hidden.
function(vek_ohos_make_stub dir soname functions data)
  file(MAKE_DIRECTORY ${dir})
  list(REMOVE_DUPLICATES functions)
  list(REMOVE_DUPLICATES data)
  list(REMOVE_ITEM functions "")
  list(REMOVE_ITEM data "")
  set(asm ".syntax unified\n.text\n")
  set(visibility "")
  set(output_kind -shared -Wl,-soname,${soname})
  if(soname MATCHES "\\.o$")
    set(visibility ".hidden")
    set(output_kind -c)
  endif()
  if(visibility)
    foreach(name IN LISTS functions data)
      string(APPEND asm "${visibility} ${name}\n")
    endforeach()
  endif()
  foreach(name IN LISTS functions)
    string(APPEND asm ".globl ${name}\n.type ${name}, %function\n${name}:\n  bx lr\n")
  endforeach()
  string(APPEND asm ".data\n.balign 8\n")
  foreach(name IN LISTS data)
    string(APPEND asm ".globl ${name}\n.type ${name}, %object\n.size ${name}, 8\n${name}:\n  .word 0, 0\n")
  endforeach()
  set(symbols ${functions} ${data})
  list(SORT symbols)
  string(REPLACE ";" "\n" symbol_lines "${symbols}")
  file(CONFIGURE OUTPUT ${dir}/${soname}.symbols CONTENT "${symbol_lines}\n")
  file(CONFIGURE OUTPUT ${dir}/${soname}.s CONTENT "${asm}")
  if(EXISTS ${dir}/${soname} AND NOT ${dir}/${soname}.s IS_NEWER_THAN ${dir}/${soname})
    return()
  endif()
  separate_arguments(flags UNIX_COMMAND "${CMAKE_C_FLAGS}")
  execute_process(
    COMMAND ${CMAKE_C_COMPILER} ${flags} -fuse-ld=lld -nostdlib ${output_kind}
            -o ${dir}/${soname} ${dir}/${soname}.s
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not make the stub ${soname}:\n${err}")
  endif()
endfunction()

function(vek_ohos_make_sdk_stubs)
  foreach(soname IN LISTS VEK_OHOS_DEVICE_LIBRARIES ITEMS libc.so)
    set(json ${VEK_OHOS_SDK}/ndk/${soname}.json)
    if(NOT EXISTS ${json})
      message(FATAL_ERROR "the device SDK at ${VEK_OHOS_SDK} has no ndk/${soname}.json")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${json})
    vek_ohos_read_sdk_list(${json} functions data)
    vek_ohos_make_stub(${VEK_OHOS_STUB_DIR} ${soname} "${functions}" "${data}")
  endforeach()
endfunction()

# A device prefix of stubs and Debian's armhf headers, for a check without
# FFmpeg and libyuv built for the device.
function(vek_ohos_make_prefix_stubs prefix)
  foreach(lib IN ITEMS libavutil.so libswscale.so libyuv.so)
    set(real ${VEK_OHOS_ARMHF_LIBDIR}/${lib})
    if(NOT EXISTS ${real})
      message(FATAL_ERROR "${real} is missing (Debian packages libavutil-dev:armhf, libswscale-dev:armhf, libyuv-dev:armhf)")
    endif()
    vek_ohos_read_exports(${real} functions data)
    vek_ohos_make_stub(${prefix}/lib ${lib} "${functions}" "${data}")
  endforeach()
  file(MAKE_DIRECTORY ${prefix}/include)
  foreach(header_dir IN ITEMS ${VEK_OHOS_ARMHF_INCLUDE}/libavutil ${VEK_OHOS_ARMHF_INCLUDE}/libswscale
                              /usr/include/libyuv /usr/include/libyuv.h)
    get_filename_component(name ${header_dir} NAME)
    if(NOT EXISTS ${prefix}/include/${name})
      file(CREATE_LINK ${header_dir} ${prefix}/include/${name} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# The C++ runtime ships with the application: libc++_shared.so, a stub of
# what Debian's armhf libc++ 19 exports. That build cannot be installed
# beside the host's libc++ (both own /usr/lib/llvm-19/lib), so its packages
# are fetched with apt and unpacked into the build tree.
function(vek_ohos_make_cxx_runtime_stub)
  set(dir ${VEK_OHOS_ARMHF_LIBCXX}/usr/lib/arm-linux-gnueabihf)
  if(NOT EXISTS ${dir}/libc++.so.1 OR NOT EXISTS ${dir}/libc++abi.so.1)
    file(MAKE_DIRECTORY ${VEK_OHOS_ARMHF_LIBCXX})
    execute_process(COMMAND apt-get download libc++1-19:armhf libc++abi1-19:armhf
                    WORKING_DIRECTORY ${VEK_OHOS_ARMHF_LIBCXX} RESULT_VARIABLE rc ERROR_VARIABLE err)
    file(GLOB debs ${VEK_OHOS_ARMHF_LIBCXX}/*.deb)
    foreach(deb IN LISTS debs)
      execute_process(COMMAND dpkg-deb -x ${deb} ${VEK_OHOS_ARMHF_LIBCXX})
    endforeach()
    if(NOT EXISTS ${dir}/libc++.so.1)
      message(FATAL_ERROR "no armhf libc++ in ${VEK_OHOS_ARMHF_LIBCXX}: 'apt-get download libc++1-19:armhf "
                          "libc++abi1-19:armhf' failed there (dpkg --add-architecture armhf, apt-get update):\n${err}")
    endif()
  endif()
  vek_ohos_read_exports(${dir}/libc++.so.1 functions data)
  vek_ohos_read_exports(${dir}/libc++abi.so.1 abi_functions abi_data)
  vek_ohos_make_stub(${VEK_OHOS_STUB_DIR} libc++_shared.so "${functions};${abi_functions}" "${data};${abi_data}")
endfunction()

set(VEK_OHOS_ARMHF_LIBCXX ${CMAKE_BINARY_DIR}/armhf-libcxx CACHE PATH
    "Debian's armhf libc++ 19 unpacked (usr/lib/arm-linux-gnueabihf/libc++.so.1), for the C++ runtime stub")
# The compiler's own helpers (integer division, conversions) go into the
# library, as the NDK links its compiler-rt builtins in. Debian's armhf build
# of them is hard-float and would mark the library so; the check links an
# object of the same names, assembled for the device's ABI.
function(vek_ohos_make_builtins_stub)
  set(archive /usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.builtins-armhf.a)
  if(NOT EXISTS ${archive})
    message(FATAL_ERROR "${archive} is missing (Debian package libclang-rt-19-dev:armhf)")
  endif()
  vek_ohos_read_exports(${archive} functions data)
  vek_ohos_make_stub(${VEK_OHOS_STUB_DIR} compiler-rt-builtins.o "${functions}" "${data}")
endfunction()

vek_ohos_make_sdk_stubs()
vek_ohos_make_cxx_runtime_stub()
vek_ohos_make_builtins_stub()
if(NOT VEK_DEVICE_PREFIX)
  set(VEK_DEVICE_PREFIX ${CMAKE_BINARY_DIR}/ohos-device-prefix)
  vek_ohos_make_prefix_stubs(${VEK_DEVICE_PREFIX})
endif()
# What the NDK's compiler driver adds by itself: the device's C library and
# the C++ runtime that ships with the application.
link_directories(${VEK_OHOS_STUB_DIR})
link_libraries(c++_shared c ${VEK_OHOS_STUB_DIR}/compiler-rt-builtins.o)

# The checks of the linked library, run by ctest in this build.
enable_testing()
foreach(check IN ITEMS elf needed symbols headers)
  add_test(NAME device.${check}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/device/library_check.sh ${check} $<TARGET_FILE:veksdl>
                   ${VEK_OHOS_STUB_DIR} ${VEK_DEVICE_PREFIX}/lib ${CMAKE_BINARY_DIR} ${VEK_OHOS_SDK}
                   ${PROJECT_SOURCE_DIR})
endforeach()
# The host build's export check, on the device build's library and version script.
add_test(NAME device.exports
         COMMAND ${PROJECT_SOURCE_DIR}/tests/exports_check.sh $<TARGET_FILE:veksdl>
                 ${CMAKE_BINARY_DIR}/vekmedia/libveksdl.map ${CMAKE_BINARY_DIR}/vekmedia/exports.txt)
