# SPDX-License-Identifier: Apache-2.0
# Stub libraries for the stand-in NDK (StandInNdk.cmake): ELF files for one
# device ABI that define exactly a list of names, functions as functions and
# data as data, and nothing else. Linking against them with --no-undefined
# fails on any name the list lacks, as it does against the NDK's own stubs.
# Beside each stub, <file>.symbols lists its names, one a line, for the checks
# of a linked library (tests/device/).
#
#   vek_ohos_abi(<abi>)          the ABI's facts, as vek_abi_* variables
#   vek_ohos_read_sdk_list(<json> <functions> <data>)
#   vek_ohos_make_stub(<kind> <path> <functions> <data>)
#       kind: shared (its soname is the file name), archive (names hidden,
#       one member) or object (names hidden)
#
# Script mode and configure alike; needs Debian's clang-19, lld-19 and llvm-19.

include_guard(GLOBAL)

# The three ABIs an application ships, as the NDK's toolchain file names
# them: the target triple, Debian's multiarch name of the same machine (for
# the kernel's headers), how a stub returns and calls, and the compiler
# flags. 32-bit ARM is stated in full (the NDK passes only -march=armv7a):
# the stubs carry no float code, so the float ABI only keeps lld content.
function(vek_ohos_abi abi)
  #           triple             debian              ret     call  flags
  if(abi STREQUAL "armeabi-v7a")
    set(facts arm-linux-ohos     arm-linux-gnueabihf "bx lr" bl
              -march=armv7-a -mfloat-abi=softfp -mfpu=neon)
  elseif(abi STREQUAL "arm64-v8a")
    set(facts aarch64-linux-ohos aarch64-linux-gnu   ret     bl)
  elseif(abi STREQUAL "x86_64")
    set(facts x86_64-linux-ohos  x86_64-linux-gnu    ret     call)
  else()
    message(FATAL_ERROR "unknown device ABI '${abi}' (armeabi-v7a, arm64-v8a or x86_64)")
  endif()
  list(POP_FRONT facts triple debian ret call)
  set(flags "${facts}")
  foreach(fact IN ITEMS triple debian flags ret call)
    set(vek_abi_${fact} "${${fact}}" PARENT_SCOPE)
  endforeach()
  set(vek_abi_name ${abi} PARENT_SCOPE)
endfunction()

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

# Assembles <path> for the ABI of the last vek_ohos_abi() call, defining the
# given names, and writes <path>.symbols. Remakes it only when the names
# changed.
function(vek_ohos_make_stub kind path functions data)
  get_filename_component(dir ${path} DIRECTORY)
  get_filename_component(file ${path} NAME)
  file(MAKE_DIRECTORY ${dir})
  list(REMOVE_DUPLICATES functions)
  list(REMOVE_DUPLICATES data)
  list(REMOVE_ITEM functions "")
  list(REMOVE_ITEM data "")
  set(asm "")
  if(vek_abi_triple MATCHES "^arm-")
    set(asm ".syntax unified\n")
  endif()
  string(APPEND asm ".text\n")
  if(NOT kind STREQUAL "shared")
    foreach(name IN LISTS functions data)
      string(APPEND asm ".hidden ${name}\n")
    endforeach()
  endif()
  foreach(name IN LISTS functions)
    string(APPEND asm ".globl ${name}\n.type ${name}, %function\n${name}:\n  ${vek_abi_ret}\n")
  endforeach()
  string(APPEND asm ".data\n.balign 8\n")
  foreach(name IN LISTS data)
    string(APPEND asm ".globl ${name}\n.type ${name}, %object\n.size ${name}, 8\n${name}:\n  .quad 0\n")
  endforeach()
  set(symbols ${functions} ${data})
  list(SORT symbols)
  string(REPLACE ";" "\n" symbol_lines "${symbols}")
  file(CONFIGURE OUTPUT ${path}.symbols CONTENT "${symbol_lines}\n")
  file(CONFIGURE OUTPUT ${path}.s CONTENT "${asm}")
  if(EXISTS ${path} AND NOT ${path}.s IS_NEWER_THAN ${path})
    return()
  endif()
  find_program(VEK_STUB_CC NAMES clang-19 REQUIRED)
  set(compile ${VEK_STUB_CC} --target=${vek_abi_triple} ${vek_abi_flags} -fuse-ld=lld -nostdlib)
  if(kind STREQUAL "shared")
    set(steps COMMAND ${compile} -shared -Wl,-soname,${file} -o ${path} ${path}.s)
  elseif(kind STREQUAL "object")
    set(steps COMMAND ${compile} -c -o ${path} ${path}.s)
  elseif(kind STREQUAL "archive")
    find_program(VEK_STUB_AR NAMES llvm-ar-19 REQUIRED)
    file(REMOVE ${path})
    set(steps COMMAND ${compile} -c -o ${path}.o ${path}.s
              COMMAND ${VEK_STUB_AR} rcs ${path} ${path}.o)
  else()
    message(FATAL_ERROR "vek_ohos_make_stub: kind '${kind}' is not shared, archive or object")
  endif()
  # execute_process runs several COMMANDs as one pipe: these one at a time.
  set(command "")
  foreach(word IN LISTS steps ITEMS COMMAND)
    if(word STREQUAL "COMMAND")
      if(command)
        execute_process(COMMAND ${command} RESULT_VARIABLE rc ERROR_VARIABLE err)
        if(NOT rc EQUAL 0)
          message(FATAL_ERROR "could not make the stub ${path}:\n${err}")
        endif()
      endif()
      set(command "")
    else()
      list(APPEND command ${word})
    endif()
  endforeach()
endfunction()
