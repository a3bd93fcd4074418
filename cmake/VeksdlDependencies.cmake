# SPDX-License-Identifier: Apache-2.0
# The libraries libveksdl is built against, found in one place: by the
# library's own build, and by the installed package for its consumers.
#
# Each dependency becomes one target under a fixed name, whatever found it:
#   VekDeps::avutil   FFmpeg libavutil (its AVFrame is in the public headers)
#   VekDeps::swscale  FFmpeg libswscale
#   VekDeps::yuv      libyuv
#   VekDeps::EGL      EGL (its types are in the public headers)
#   VekDeps::GLESv2   OpenGL ES 2 (its types are in the public headers)
#
# Input variables:
#   VEKSDL_DEPS_FOR_CONSUMER  set by the package config: find only what a
#       program linking the shared library needs (the public headers'
#       libraries), through find_dependency, and report failure as
#       veksdl_FOUND FALSE instead of stopping the configure.
#   VEKSDL_DEPS_GLOBAL  make the targets visible to the whole build tree.
#
# On the host the libraries come from pkg-config (and libyuv, which Debian
# ships without a .pc file, from FindLibyuv). The device build finds them
# its own way and defines the same targets.

include_guard(DIRECTORY)

if(VEKSDL_DEPS_FOR_CONSUMER)
  include(CMakeFindDependencyMacro)
endif()

set(_vekdeps_scope "")
if(VEKSDL_DEPS_GLOBAL)
  set(_vekdeps_scope GLOBAL)
endif()

# _vekdeps_define(<name> <link item>...): VekDeps::<name> stands for the items.
function(_vekdeps_define name)
  if(NOT TARGET VekDeps::${name})
    add_library(VekDeps::${name} INTERFACE IMPORTED ${_vekdeps_scope})
    set_target_properties(VekDeps::${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${ARGN}")
  endif()
endfunction()

# _vekdeps_pkg(<name> <prefix> <module>): one pkg-config module. A consumer
# that lacks it gets veksdl_FOUND FALSE and a message naming the module.
macro(_vekdeps_pkg name prefix module)
  if(NOT TARGET PkgConfig::${prefix})
    if(VEKSDL_DEPS_FOR_CONSUMER)
      pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${_vekdeps_scope} ${module})
    else()
      pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${_vekdeps_scope} ${module})
    endif()
  endif()
  if(TARGET PkgConfig::${prefix})
    _vekdeps_define(${name} PkgConfig::${prefix})
  else()
    set(veksdl_FOUND FALSE)
    set(veksdl_NOT_FOUND_MESSAGE "veksdl needs ${module} (pkg-config module ${module} not found)")
  endif()
endmacro()

# _vekdeps_device_lib(<name> <library> <header>): lib<library>.so built for
# the device under VEK_DEVICE_PREFIX, with its headers in include/.
function(_vekdeps_device_lib name library header)
  set(file ${VEK_DEVICE_PREFIX}/lib/lib${library}.so)
  if(NOT EXISTS ${file} OR NOT EXISTS ${VEK_DEVICE_PREFIX}/include/${header})
    message(FATAL_ERROR "veksdl: VEK_DEVICE_PREFIX (${VEK_DEVICE_PREFIX}) needs lib/lib${library}.so and "
                        "include/${header}, built for the device")
  endif()
  if(NOT TARGET VekDeps::${name})
    add_library(VekDeps::${name} SHARED IMPORTED ${_vekdeps_scope})
    set_target_properties(VekDeps::${name} PROPERTIES
      IMPORTED_LOCATION ${file}
      INTERFACE_INCLUDE_DIRECTORIES ${VEK_DEVICE_PREFIX}/include)
  endif()
endfunction()

if(CMAKE_SYSTEM_NAME STREQUAL "OHOS")
  # Device build: FFmpeg and libyuv built for the device under the prefix the
  # user names; EGL and GLES2 from the device sysroot by their names, as the
  # NDK's linker finds them (the SDK has no pkg-config).
  set(VEK_DEVICE_PREFIX "${VEK_DEVICE_PREFIX}" CACHE PATH
      "FFmpeg (libavutil, libswscale) and libyuv built for the device: include/ and lib/")
  if(NOT VEK_DEVICE_PREFIX)
    message(FATAL_ERROR "veksdl: give FFmpeg and libyuv built for the device with -DVEK_DEVICE_PREFIX=<prefix>")
  endif()
  _vekdeps_device_lib(avutil avutil libavutil/frame.h)
  _vekdeps_define(EGL EGL)
  # The SDK's eglplatform.h makes EGLNativeWindowType the device's
  # struct NativeWindow * only with OHOS_PLATFORM (an integer otherwise), and
  # the public headers take windows as that type.
  set_property(TARGET VekDeps::EGL PROPERTY INTERFACE_COMPILE_DEFINITIONS OHOS_PLATFORM)
  _vekdeps_define(GLESv2 GLESv2)
  if(NOT VEKSDL_DEPS_FOR_CONSUMER)
    _vekdeps_device_lib(swscale swscale libswscale/swscale.h)
    _vekdeps_device_lib(yuv yuv libyuv.h)
  endif()
else()
  if(VEKSDL_DEPS_FOR_CONSUMER)
    find_dependency(PkgConfig)
  else()
    find_package(PkgConfig REQUIRED)
  endif()
  # The public headers' libraries: every consumer needs these.
  _vekdeps_pkg(avutil LIBAVUTIL libavutil)
  _vekdeps_pkg(EGL VEK_EGL egl)
  _vekdeps_pkg(GLESv2 GLESV2 glesv2)
  # The library's private ones: only its own build links them.
  if(NOT VEKSDL_DEPS_FOR_CONSUMER)
    _vekdeps_pkg(swscale LIBSWSCALE libswscale)
    find_package(Libyuv REQUIRED)
    _vekdeps_define(yuv Libyuv::Libyuv)
  endif()
endif()

unset(_vekdeps_scope)
