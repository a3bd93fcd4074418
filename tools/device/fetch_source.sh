#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fetches and unpacks one Debian source package into a cache folder, from the
# same archive and suites as the machine's binary packages, and prints the
# unpacked tree's absolute path (the only line on standard output).
#
#   fetch_source.sh PACKAGE CACHE_DIR
#
#   CACHE_DIR/<package>_<version>/       the unpacked source (patches applied)
#   CACHE_DIR/<package>_<version>.done   written last: the fetch finished
#
# The version is the newest the archive offers for the source package. A tree
# without its .done file is from a fetch that failed or was cut short: it is
# removed and fetched again. Fetches of one cache are serialised by a lock, so
# builds running side by side may ask for the same package.
#
# The deb-src entry (/etc/apt/sources.list.d/veksdl-deb-src.sources) repeats
# the machine's own deb entries of its Debian release, with nothing else; the
# package lists are updated when it is first written. Needs root (or sudo) for
# that step only, and dpkg-dev (dpkg-source).
set -euo pipefail

fail() {
  echo "fetch_source.sh: $package: $*" >&2
  exit 1
}

package=${1:-}
cache=${2:-}
if [ -z "$package" ] || [ -z "$cache" ] || [ $# -ne 2 ]; then
  echo "usage: $0 PACKAGE CACHE_DIR" >&2
  exit 2
fi
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
entry_file=/etc/apt/sources.list.d/veksdl-deb-src.sources
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

# The machine's deb entries of its release (suites <codename> and
# <codename>-*), from deb822 files and one-line lists alike, as deb822
# stanzas of type deb-src. Other archives the machine may list (a vendor's
# repository) do not serve Debian's sources and are left out.
source_entries() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || fail "no VERSION_CODENAME in /etc/os-release (step: deb-src entry)"
  {
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] && [ "$file" != "$entry_file" ] && cat "$file" && echo
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] || continue
      # deb [options] URI SUITE COMPONENT...: only signed-by is carried over.
      awk '$1 == "deb" {
        signed = ""
        i = 2
        if ($2 ~ /^\[/) {
          while (i <= NF) {
            if ($i ~ /signed-by=/) { s = $i; sub(/.*signed-by=/, "", s); sub(/\]$/, "", s); signed = s }
            if ($i ~ /\]$/) { i++; break }
            i++
          }
        }
        uri = $i; suite = $(i + 1); comps = ""
        for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
        printf "Types: deb\nURIs: %s\nSuites: %s\nComponents: %s\n", uri, suite, comps
        if (signed != "") printf "Signed-By: %s\n", signed
        printf "\n"
      }' "$file"
    done
  } | awk -v codename="$codename" '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && uris != "" && suites != "") {
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uris, suites, comps
        if (signed != "") printf "Signed-By: %s\n", signed
        printf "\n"
      }
      types = uris = comps = signed = ""; suites = ""
    }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    {
      key = $1; sub(/:$/, "", key); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      if (key == "Types") types = value
      else if (key == "URIs") uris = value
      else if (key == "Components") comps = value
      else if (key == "Signed-By") signed = value
      else if (key == "Enabled" && value == "no") types = ""
      else if (key == "Suites") {
        n = split(value, list, /[ \t]+/)
        for (k = 1; k <= n; k++)
          if (list[k] == codename || index(list[k], codename "-") == 1)
            suites = suites (suites == "" ? "" : " ") list[k]
      }
    }
    END { flush() }'
}

# apt-get, waiting while another apt or dpkg holds a lock.
apt_get() {
  local err status
  err=$(mktemp)
  for _ in $(seq 1 120); do
    status=0
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" 2>"$err" || status=$?
    if [ $status -eq 0 ] || ! grep -Eq 'Could not get lock|Unable to acquire|Unable to lock' "$err"; then
      cat "$err" >&2
      rm -f "$err"
      return $status
    fi
    sleep 5
  done
  cat "$err" >&2
  rm -f "$err"
  return 1
}

# Writes the deb-src entry when it is missing or differs from the machine's
# entries, then updates the package lists.
ensure_source_entry() {
  local wanted
  wanted="# Written by veksdl's tools/device/fetch_source.sh: the sources of the
# machine's own Debian archive, for building the device's dependencies.

$(source_entries)"
  grep -q '^Types: deb-src' <<<"$wanted" || fail "the machine lists no deb entry of its Debian release (step: deb-src entry)"
  if [ -f "$entry_file" ] && [ "$(cat "$entry_file")" = "$wanted" ] &&
    apt-cache showsrc --only-source "$package" 2>/dev/null | grep '^Package:' >/dev/null; then
    return 0
  fi
  printf '%s\n' "$wanted" | "${sudo[@]}" tee "$entry_file.tmp" >/dev/null
  "${sudo[@]}" mv "$entry_file.tmp" "$entry_file"
  echo "fetch_source.sh: wrote $entry_file; updating the package lists" >&2
  apt_get update -qq || fail "apt-get update failed (step: package lists)"
}

# The newest version of the source package the lists offer.
source_version() {
  local best="" version
  for version in $(apt-cache showsrc --only-source "$package" 2>/dev/null | sed -n 's/^Version: //p'); do
    if [ -z "$best" ] || dpkg --compare-versions "$version" gt "$best"; then best=$version; fi
  done
  echo "$best"
}

exec 9>"$cache/.fetch.lock"
flock 9

command -v dpkg-source >/dev/null || fail "dpkg-source is missing (Debian package dpkg-dev) (step: unpack)"
ensure_source_entry
version=$(source_version)
[ -n "$version" ] || fail "no source package of that name in the archive (step: look-up)"
# An epoch's colon is not wanted in a folder name.
name=${package}_${version#*:}
tree=$cache/$name
if [ -f "$tree.done" ] && [ -d "$tree" ]; then
  echo "$tree"
  exit 0
fi
rm -rf "$tree" "$tree.done" "$cache/.tmp-$name".*
work=$(mktemp -d "$cache/.tmp-$name.XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt drops to its own user to download; the folder lets it write there.
chmod 0777 "$work"
echo "fetch_source.sh: fetching $package $version" >&2
(cd "$work" && apt_get source -qq --only-source "$package=$version") >&2 ||
  fail "apt-get source $package=$version failed (step: fetch)"
unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
if [ -z "$unpacked" ] || [ ! -f "$unpacked/debian/changelog" ]; then
  fail "apt-get source left no unpacked tree (step: unpack)"
fi
mv "$unpacked" "$tree"
touch "$tree.done"
echo "$tree"
