# SPDX-License-Identifier: Apache-2.0
# Debian's armhf cross GCC (crossbuild-essential-armhf); see common.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
