# SPDX-License-Identifier: Apache-2.0
# Finds libyuv, which Debian ships without a pkg-config file: the header
# libyuv.h and the library libyuv. Defines Libyuv_FOUND and the imported
# target Libyuv::Libyuv (global, so tests and benchmarks can link it too).

find_path(Libyuv_INCLUDE_DIR NAMES libyuv.h)
find_library(Libyuv_LIBRARY NAMES yuv)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Libyuv
  REQUIRED_VARS Libyuv_LIBRARY Libyuv_INCLUDE_DIR
  REASON_FAILURE_MESSAGE "libyuv (header libyuv.h, library libyuv) is needed for the pixel conversions: install the Debian package libyuv-dev (apt-get install libyuv-dev)")
mark_as_advanced(Libyuv_INCLUDE_DIR Libyuv_LIBRARY)

if(Libyuv_FOUND AND NOT TARGET Libyuv::Libyuv)
  add_library(Libyuv::Libyuv UNKNOWN IMPORTED GLOBAL)
  set_target_properties(Libyuv::Libyuv PROPERTIES
    IMPORTED_LOCATION "${Libyuv_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Libyuv_INCLUDE_DIR}")
endif()
