# Shared part of the Debian armhf cross builds (gcc.toolchain.cmake,
# clang.toolchain.cmake): 32-bit ARM, hard-float, Debian's multiarch armhf
# libraries and headers (apt-get install <package>:armhf), and the test
# programs run under qemu-user. armhf serves to run the suite on 32-bit ARM;
# the device's own ABI is checked by the device check (tests/device/).
#
# The presets armhf-gcc and armhf-clang run the tests with Mesa's softpipe
# (llvmpipe's generated code does not run under qemu-arm) and leave out the
# cases labelled emulated-skip (tests/CMakeLists.txt says why). A test that
# starts another ARM program goes through the emulator
# (tests/support/emulated_exec.c), and the player's speed bounds are off, as
# in the sanitizer builds.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

find_program(VEK_QEMU_ARM NAMES qemu-arm-static qemu-arm REQUIRED)
# The armhf loader and libraries live in the host's own multiarch tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEK_QEMU_ARM})

# pkg-config answers with the armhf .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
