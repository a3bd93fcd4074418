#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a program built for a device ABI on the device's run time as this
# machine has it (tools/device/build_runtime.sh): musl as the C library and
# loader, from ROOT, and the application's libraries from LIBRARY_PATH (a
# colon-separated list, searched before the loader's defaults). The ARM ABIs
# run under qemu-user with ROOT as the file system's root; x86_64 runs
# natively, through ROOT's musl loader, which the program's own
# interpreter path would not reach (this machine's /lib is glibc's).
# Usage: device_run.sh ABI ROOT LIBRARY_PATH PROGRAM [ARGUMENT...]
# CTest's CMAKE_CROSSCOMPILING_EMULATOR for the device build's tests.
#
# With VEKTEST_DEVICE_PRELOAD naming the tests' support/emulated_exec.c
# library, the program gets it preloaded and a program it starts of its own
# ABI (a death test running its binary again) goes the same way: the
# settings travel in the environment, which the program hands on.
set -euo pipefail
if [ $# -lt 4 ]; then
    echo "usage: $0 ABI ROOT LIBRARY_PATH PROGRAM [ARGUMENT...]" >&2
    exit 2
fi
abi=$1 root=$2 libs=$3
shift 3
preload=${VEKTEST_DEVICE_PRELOAD:-}
export LD_LIBRARY_PATH=$libs
case $abi in
armeabi-v7a | arm64-v8a)
    qemu=$(command -v "qemu-$([ "$abi" = armeabi-v7a ] && echo arm || echo aarch64)-static")
    export QEMU_LD_PREFIX=$root
    [ -z "$preload" ] || export QEMU_SET_ENV="LD_PRELOAD=$preload,VEKTEST_EMULATOR=$qemu"
    exec "$qemu" "$@"
    ;;
x86_64)
    loader=$root/lib/ld-musl-x86_64.so.1
    [ -z "$preload" ] || export LD_PRELOAD=$preload VEKTEST_EMULATOR=$loader
    exec "$loader" "$@"
    ;;
*)
    echo "$0: unknown ABI '$abi' (armeabi-v7a, arm64-v8a or x86_64)" >&2
    exit 2
    ;;
esac
