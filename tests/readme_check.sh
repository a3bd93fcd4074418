#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the README's command lines as a user pastes them, so that they cannot
# drift from what works: each fenced block that follows a line
# "<!-- run by tests/readme_check.sh: NAME -->" runs in a fresh shell in
# WORK_DIR, with the README's build/default replaced by BUILD_DIR and its
# prefix /opt/veksdl by one under WORK_DIR; nothing else is changed. After
# each block the check of the same name below looks at what it left.
# Usage: readme_check.sh README BUILD_DIR WORK_DIR
set -euo pipefail
readme=$(realpath "$1")
build=$(realpath "$2")
work=$3
prefix=$work/prefix

rm -rf "$work"
mkdir -p "$work"
cd "$work"
# mktemp in the Xvfb lines writes here too.
export TMPDIR=$work

# block NAME: the lines of the fenced block after NAME's marker.
block() {
  awk -v marker="<!-- run by tests/readme_check.sh: $1 -->" '
    $0 == marker { armed = 1; next }
    armed && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "$readme"
}

# run NAME CHECK: NAME's block, then CHECK, in one shell; the block's
# background jobs end with it.
run() {
  local name=$1 check=$2 lines
  lines=$(block "$name")
  [ -n "$lines" ] || { echo "README: no block marked '$name'"; return 1; }
  lines=${lines//build\/default/$build}
  lines=${lines//\/opt\/veksdl/$prefix}
  echo "--- README, $name:"
  printf '%s\n' "$lines"
  bash -euo pipefail -c "$lines"$'\n'"$check"$'\n''kill $(jobs -p) 2>/dev/null || true'
}

# The program the README's pkg-config lines build: it turns the system log
# on as "Using the library" shows, and a refused open must then say why.
cat > player.c <<'PLAYER'
#include <stdio.h>

#include "veksdl/ohos/veksdl_aout_ohos_opensles.h"
#include "veksdl/veksdl_version.h"
#include "vekplayer/ohos/utils/ohoslog/ohos_log.h"

int main(void)
{
    OHOS_LOG_ON = true;
    SDL_Aout *aout = SDL_AoutOhos_CreateForOpenSLES();
    SDL_AudioSpec no_callback = {.freq = 48000, .format = AUDIO_S16SYS, .channels = 2};
    const int opened = aout ? SDL_AoutOpenAudio(aout, &no_callback, NULL) : 0;
    SDL_AoutFree(aout);
    printf("player: veksdl %s, open without a callback gave %d\n", VEKSDL_VERSION_STRING, opened);
    return opened == -1 ? 0 : 1;
}
PLAYER

run install '[ -e "'"$prefix"'/lib/libveksdl.so" ] || { echo "install: no lib/libveksdl.so"; exit 1; }'
run pkg-config '[ -x player ]' 2>log.txt || { cat log.txt; exit 1; }
cat log.txt
grep -q 'vekplayer' log.txt || { echo "pkg-config: the refused open left no system log line"; exit 1; }
# The session's display must be an X server that accepts clients.
run xvfb 'n=${DISPLAY#:}; [ -n "$n" ] && [ -S "/tmp/.X11-unix/X$n" ] || { echo "xvfb: DISPLAY=$DISPLAY names no server"; exit 1; }
echo "xvfb: DISPLAY=$DISPLAY"'
echo "README lines: fine"
