#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the build into a fresh prefix and uses it as a user would: the
# installed files carry the hardening and only relative RUNPATHs, and the
# examples build against the prefix through the CMake package and through
# pkg-config, and run (the picture needs $DISPLAY).
# Usage: install_check.sh BUILD_DIR SOURCE_DIR WORK_DIR [hardening_check options]
set -euo pipefail
build=$1
source=$2
work=$3
shift 3
cmake=${CMAKE_COMMAND:-cmake}
cc=${CC:-cc}

rm -rf "$work"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

lib=$(find "$prefix" -name libveksdl.so)
[ -n "$lib" ] || { echo "no libveksdl.so under $prefix"; exit 1; }
libdir=$(dirname "$lib")
host_libs=("$libdir"/veksdl/*.so)
[ -e "${host_libs[0]}" ] || { echo "no host stand-ins in $libdir/veksdl"; exit 1; }

# Every search path of an installed file is relative to the file itself.
status=0
while IFS= read -r file; do
  paths=$(readelf -dW "$file" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
  for path in ${paths//:/ }; do
    case $path in
      '$ORIGIN'*) ;;
      *) echo "$file: search path $path is not relative to \$ORIGIN"; status=1 ;;
    esac
  done
done < <(find "$prefix" -type f -name '*.so*')
runpath=$(readelf -dW "$lib" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/veksdl' ] || { echo "$lib: RUNPATH '$runpath', expected \$ORIGIN/veksdl"; status=1; }
"$(dirname "$0")/hardening_check.sh" "$@" "$lib" || status=1
# The stand-ins make no call that can be fortified in every build type.
standin_checks=()
for option in "$@"; do [ "$option" = --fortify ] || standin_checks+=("$option"); done
"$(dirname "$0")/hardening_check.sh" "${standin_checks[@]}" "${host_libs[@]}" || status=1
[ $status -eq 0 ] || exit $status

# The licence: its text, and the package files naming it.
docdir=$prefix/share/doc/veksdl
[ -s "$docdir/LICENSE" ] || { echo "no LICENSE in $docdir"; exit 1; }
for package in "$libdir/pkgconfig/veksdl.pc" "$libdir/cmake/veksdl/veksdlConfig.cmake"; do
  grep -q 'Apache-2.0' "$package" || { echo "$package does not name the licence"; exit 1; }
done

# expect_said WHAT FILE TEXT: FILE (a program's standard error) holds TEXT.
expect_said() {
  grep -qF -- "$3" "$2" || { echo "$1 did not say '$3':"; cat "$2"; return 1; }
}

# run_examples DIR: both examples from DIR; the tone's sound goes to a file.
# A value of SLHOST_SINK the stand-in does not know names the ones it does;
# the picture without an X server says there is none.
run_examples() {
  local dir=$1 wav=$1/tone.wav said=$1/said.txt
  SLHOST_SINK="wav:$wav" "$dir/tone"
  [ "$(stat -c %s "$wav")" -gt 44 ] || { echo "$dir/tone: no sound in $wav"; return 1; }
  SLHOST_SINK=alsa "$dir/tone" >/dev/null 2>"$said"
  expect_said "tone with SLHOST_SINK=alsa" "$said" "unknown SLHOST_SINK 'alsa', using the null sink (values: null, wav:PATH; a program plays on ALSA through SLHost_SetAlsaSink)"
  ! env -u DISPLAY "$dir/picture" 2>"$said" || { echo "$dir/picture: drawn without a display?"; return 1; }
  expect_said "picture without DISPLAY" "$said" "no X display (DISPLAY unset)"
  ! DISPLAY=: "$dir/picture" 2>"$said" || { echo "$dir/picture: drawn on DISPLAY=:?"; return 1; }
  expect_said "picture with DISPLAY=:" "$said" "no X display (DISPLAY=:)"
  if [ -n "${DISPLAY:-}" ]; then
    "$dir/picture"
  else
    echo "no DISPLAY: $dir/picture built, not run on a display"
  fi
}

echo "--- examples through find_package(veksdl)"
"$cmake" -S "$source/examples" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" >/dev/null
"$cmake" --build "$work/cmake" >/dev/null
run_examples "$work/cmake"

echo "--- examples through pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
mkdir -p "$work/pkgconfig"
flags=(-std=c11 -Wall -Wextra -Werror -Wl,-rpath,"$libdir")
"$cc" "${flags[@]}" "$source/examples/tone.c" -o "$work/pkgconfig/tone" $(pkg-config --cflags --libs veksdl) -lm
"$cc" "${flags[@]}" "$source/examples/picture.c" -o "$work/pkgconfig/picture" \
  $(pkg-config --cflags --libs veksdl veksdl-host)
run_examples "$work/pkgconfig"
echo "installed package and examples: fine"
