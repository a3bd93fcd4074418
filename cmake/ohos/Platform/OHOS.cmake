# SPDX-License-Identifier: Apache-2.0
# CMake's own modules do not know OpenHarmony by name: for the linker and
# the shared-library conventions it is a Linux with musl, as the NDK's own
# CMake treats it.
include(Platform/Linux)
