#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# prefix_check.sh refuses a prefix with each fault an application's libs/
# would suffer from: copies of a good prefix, each with one library replaced.
# The good prefix passes first, so that a refusal is the fault's.
# Usage: prefix_check_refusals.sh ABI GOOD_PREFIX NDK SDK WORK_DIR
set -euo pipefail
abi=$1 good=$2 ndk=$3 sdk=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
case $abi in
armeabi-v7a) triple=arm-linux-ohos flags=(-march=armv7-a -mfloat-abi=softfp -mfpu=neon -mthumb) ;;
arm64-v8a) triple=aarch64-linux-ohos flags=() ;;
x86_64) triple=x86_64-linux-ohos flags=() ;;
*) echo "unknown ABI $abi" >&2; exit 2 ;;
esac
rm -rf "$work"
mkdir -p "$work"
"$here/prefix_check.sh" "$abi" "$good" "$ndk" "$sdk" >/dev/null

# faulty NAME: a copy of the good prefix to break, in $faulty.
faulty() {
  faulty=$work/$1
  cp -R "$good" "$faulty"
}

# A small library with the given link options, in place of libyuv.so.
replace_libyuv() {
  local dir=$1
  shift
  echo 'int vek_fault(void) { return 1; }' >"$work/fault.c"
  "$ndk/llvm/bin/clang" --target=$triple "${flags[@]}" --sysroot="$ndk/sysroot" -fuse-ld=lld -nostdlib -shared \
    -o "$dir/lib/libyuv.so" "$work/fault.c" "$@"
}

faulty versioned
mv "$faulty/lib/libavutil.so" "$faulty/lib/libavutil.so.57"
ln -s libavutil.so.57 "$faulty/lib/libavutil.so"

faulty soname
replace_libyuv "$faulty" -Wl,-soname,libyuv.so.0

faulty cxx-runtime
replace_libyuv "$faulty" -Wl,-soname,libyuv.so -L"$ndk/llvm/lib/$triple" -l:libc++_shared.so

faulty missing-header
rm "$faulty/include/libyuv.h"

status=0
for fault in versioned soname cxx-runtime missing-header; do
  if out=$("$here/prefix_check.sh" "$abi" "$work/$fault" "$ndk" "$sdk" 2>&1); then
    echo "NOT REFUSED: $fault"
    status=1
  else
    echo "refused, $fault: $(tail -n 1 <<<"$out")"
  fi
done
exit $status
