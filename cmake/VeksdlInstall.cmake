# SPDX-License-Identifier: Apache-2.0
# Install rules: the library, its public headers at their include paths, the
# CMake package (find_package(veksdl) -> veksdl::veksdl) and veksdl.pc; on
# the host also the stand-ins for the device libraries, as the component
# "host", in a private folder that the library finds through its RUNPATH.

include(CMakePackageConfigHelpers)

set(VEKSDL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/veksdl)
set(VEKSDL_HOST_LIBDIR ${CMAKE_INSTALL_LIBDIR}/veksdl)
set(VEKSDL_HOST_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/veksdl-host)

# --- the library
if(VEKSDL_DEVICE)
  # The device's EGL header gives its window type only with OHOS_PLATFORM:
  # with it from the package, a consumer may include <EGL/egl.h> first.
  target_compile_definitions(veksdl INTERFACE OHOS_PLATFORM)
endif()
install(TARGETS veksdl EXPORT veksdl-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
# veksdl_install_headers(<root> <header>...): each header under include/ at
# its path below root.
function(veksdl_install_headers root)
  foreach(header IN LISTS ARGN)
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${root}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir} COMPONENT library)
  endforeach()
endfunction()
veksdl_install_headers(${PROJECT_SOURCE_DIR}/vekmedia ${VEKSDL_PUBLIC_HEADERS})
veksdl_install_headers(${VEKSDL_GENERATED_INCLUDE_DIR} ${VEKSDL_GENERATED_HEADERS})

# --- CMake package. A device install is for one ABI: the package says so
# at configure time (naming both ABIs) rather than the link failing, so the
# version file leaves the pointer size to that check.
set(VEKSDL_BUILT_ABI "")
set(veksdl_version_arch "")
if(VEKSDL_DEVICE)
  set(VEKSDL_BUILT_ABI ${OHOS_ARCH})
  set(veksdl_version_arch ARCH_INDEPENDENT)
endif()
install(EXPORT veksdl-targets NAMESPACE veksdl:: FILE veksdlTargets.cmake
  DESTINATION ${VEKSDL_INSTALL_CMAKEDIR} COMPONENT library)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/veksdlConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/veksdlConfig.cmake
  INSTALL_DESTINATION ${VEKSDL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/veksdlConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ${veksdl_version_arch})
install(FILES
  ${PROJECT_BINARY_DIR}/package/veksdlConfig.cmake
  ${PROJECT_BINARY_DIR}/package/veksdlConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VeksdlDependencies.cmake
  DESTINATION ${VEKSDL_INSTALL_CMAKEDIR} COMPONENT library)

# --- pkg-config: the .pc files find the prefix from where they lie, so an
# install with --prefix or DESTDIR elsewhere still describes itself.
# veksdl_pc_prefix(<var>): ${pcfiledir} expressed as the path to the prefix.
function(veksdl_pc_prefix var)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(${var} "${CMAKE_INSTALL_PREFIX}" PARENT_SCOPE)
  else()
    file(RELATIVE_PATH up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
    string(REGEX REPLACE "/$" "" up "${up}")
    set(${var} "\${pcfiledir}/${up}" PARENT_SCOPE)
  endif()
endfunction()
veksdl_pc_prefix(VEKSDL_PC_PREFIX)
# What a consumer needs beside the library: the public headers' libraries.
# The device has no pkg-config files for its system libraries, so there they
# are named directly.
if(VEKSDL_DEVICE)
  set(VEKSDL_PC_REQUIRES "")
  set(VEKSDL_PC_REQUIRES_PRIVATE "")
  set(VEKSDL_PC_LIBS " -lavutil -lEGL -lGLESv2")
  set(VEKSDL_PC_LIBS_PRIVATE "-lswscale -lyuv -lhilog_ndk.z -lOpenSLES -lnative_window")
  set(VEKSDL_PC_CFLAGS " -DOHOS_PLATFORM")
else()
  set(VEKSDL_PC_REQUIRES "libavutil egl glesv2")
  set(VEKSDL_PC_REQUIRES_PRIVATE "libswscale")
  set(VEKSDL_PC_LIBS "")
  set(VEKSDL_PC_LIBS_PRIVATE "-lyuv")
  set(VEKSDL_PC_CFLAGS "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/veksdl.pc.in ${PROJECT_BINARY_DIR}/package/veksdl.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/veksdl.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)
# The licence travels with the library (the package files name it too).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT library)

if(VEKSDL_DEVICE)
  return()
endif()

# --- host stand-ins: libveksdl.so loads them from $ORIGIN/<private folder>.
file(RELATIVE_PATH host_from_lib /prefix/${CMAKE_INSTALL_LIBDIR} /prefix/${VEKSDL_HOST_LIBDIR})
set_target_properties(veksdl PROPERTIES INSTALL_RPATH "$ORIGIN/${host_from_lib}")
# RUNPATH rather than RPATH, so that LD_LIBRARY_PATH can still override.
target_link_options(veksdl PRIVATE LINKER:--enable-new-dtags)
set(host_targets hilog_ndk.z OpenSLES native_window)
set_target_properties(hilog_ndk.z PROPERTIES EXPORT_NAME host_hilog)
set_target_properties(OpenSLES PROPERTIES EXPORT_NAME host_opensles)
set_target_properties(native_window PROPERTIES EXPORT_NAME host_native_window)
foreach(target IN LISTS host_targets)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${VEKSDL_HOST_INCLUDEDIR}>)
endforeach()
install(TARGETS ${host_targets} EXPORT veksdl-host-targets
  LIBRARY DESTINATION ${VEKSDL_HOST_LIBDIR} COMPONENT host)
# The OHAudio stand-in is loaded at run time (dlopen through the library's
# run path), so it is installed beside the others without a link target.
if(TARGET ohaudio)
  install(TARGETS ohaudio LIBRARY DESTINATION ${VEKSDL_HOST_LIBDIR} COMPONENT host)
endif()
install(DIRECTORY
  ${PROJECT_SOURCE_DIR}/platform/host/hilog/include/
  ${PROJECT_SOURCE_DIR}/platform/host/opensles/include/
  ${PROJECT_SOURCE_DIR}/platform/host/nativewindow/include/
  DESTINATION ${VEKSDL_HOST_INCLUDEDIR} COMPONENT host)
install(EXPORT veksdl-host-targets NAMESPACE veksdl:: FILE veksdlHostTargets.cmake
  DESTINATION ${VEKSDL_INSTALL_CMAKEDIR} COMPONENT host)
configure_file(${PROJECT_SOURCE_DIR}/cmake/veksdl-host.pc.in ${PROJECT_BINARY_DIR}/package/veksdl-host.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/veksdl-host.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT host)
