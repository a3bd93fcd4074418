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

# _vekdeps_device_lib(<name> <library> <header>): lib<library> built for the
# device, shared or static, with its headers. Looked for in VEK_DEVICE_PREFIX
# (include/, lib/), then, for a consumer, in the prefix the library was built
# against and in the package's own prefix, then where CMake looks on the
# device's find roots (CMAKE_FIND_ROOT_PATH). A consumer that lacks it gets
# veksdl_FOUND FALSE and a message naming it; the library's build stops.
macro(_vekdeps_device_lib name library header)
  if(NOT TARGET VekDeps::${name})
    set(_vekdeps_prefixes ${VEK_DEVICE_PREFIX})
    if(VEKSDL_DEPS_FOR_CONSUMER)
      list(APPEND _vekdeps_prefixes ${VEKSDL_BUILT_DEVICE_PREFIX} ${PACKAGE_PREFIX_DIR})
    endif()
    foreach(_vekdeps_pass IN ITEMS prefixes roots)
      set(_vekdeps_where NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH PATHS ${_vekdeps_prefixes})
      if(_vekdeps_pass STREQUAL "roots")
        set(_vekdeps_where "")
      endif()
      find_path(VEKDEPS_${name}_INCLUDE_DIR ${header} PATH_SUFFIXES include ${_vekdeps_where})
      find_library(VEKDEPS_${name}_LIBRARY NAMES ${library} PATH_SUFFIXES lib ${_vekdeps_where})
    endforeach()
    mark_as_advanced(VEKDEPS_${name}_INCLUDE_DIR VEKDEPS_${name}_LIBRARY)
    if(VEKDEPS_${name}_INCLUDE_DIR AND VEKDEPS_${name}_LIBRARY)
      add_library(VekDeps::${name} UNKNOWN IMPORTED ${_vekdeps_scope})
      set_target_properties(VekDeps::${name} PROPERTIES
        IMPORTED_LOCATION ${VEKDEPS_${name}_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${VEKDEPS_${name}_INCLUDE_DIR})
    else()
      string(CONCAT _vekdeps_missing "veksdl needs lib${library} (include/${header}, lib/lib${library}.so or .a) "
                                     "built for the device: none in VEK_DEVICE_PREFIX (${VEK_DEVICE_PREFIX})")
      if(VEKSDL_DEPS_FOR_CONSUMER)
        string(APPEND _vekdeps_missing ", the prefix the library was built against (${VEKSDL_BUILT_DEVICE_PREFIX}),"
                                       " the package's prefix (${PACKAGE_PREFIX_DIR})")
      endif()
      string(APPEND _vekdeps_missing " or CMAKE_FIND_ROOT_PATH")
      if(VEKSDL_DEPS_FOR_CONSUMER)
        set(veksdl_FOUND FALSE)
        set(veksdl_NOT_FOUND_MESSAGE "${_vekdeps_missing}")
      else()
        message(FATAL_ERROR "${_vekdeps_missing}: give it with -DVEK_DEVICE_PREFIX=<prefix>")
      endif()
    endif()
  endif()
endmacro()

if(CMAKE_SYSTEM_NAME STREQUAL "OHOS")
  # Device build: FFmpeg and libyuv built for the device, from the prefix the
  # user names; EGL and GLES2 from the device sysroot by their names, as the
  # NDK's linker finds them (the SDK has no pkg-config). The public headers
  # take care of EGLNativeWindowType (veksdl/veksdl_eglplatform.h).
  set(VEK_DEVICE_PREFIX "${VEK_DEVICE_PREFIX}" CACHE PATH
      "FFmpeg (libavutil, libswscale) and libyuv built for the device: include/ and lib/")
  _vekdeps_device_lib(avutil avutil libavutil/frame.h)
  _vekdeps_define(EGL EGL)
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
unset(_vekdeps_prefixes)
unset(_vekdeps_where)
unset(_vekdeps_missing)
