#!/usr/bin/env bash
# Builds the Free Pascal host for win32: BUILD_DIR/fpc caches the unpacked
# i386 compiler and the few run-time units the program needs, so this runs
# the compiler alone after the first time. The i386 compiler package is
# unpacked, not installed: installing it would remove g++.
set -euo pipefail
source_file=$1
output=$2
cache=$3/fpc
version=3.2.2
ppc=$cache/root/usr/lib/i386-linux-gnu/fpc/$version/ppc386
units=$cache/units

if [ ! -x "$ppc" ] || [ ! -f "$units/fpintres.ppu" ]; then
  rm -rf "$cache"
  mkdir -p "$cache/debs" "$units"
  if ! (cd "$cache/debs" && apt-get download "fp-compiler-$version:i386" "fpc-source-$version" >/dev/null 2>&1); then
    # The package lists may be missing or out of date.
    if [ "$(id -u)" -ne 0 ]; then
      echo "cannot download the Free Pascal packages; run 'apt-get update' as root" >&2
      exit 1
    fi
    dpkg --add-architecture i386
    apt-get update -q >/dev/null
    (cd "$cache/debs" && apt-get download "fp-compiler-$version:i386" "fpc-source-$version")
  fi
  dpkg -x "$cache"/debs/fp-compiler-*_i386.deb "$cache/root"
  dpkg -x "$cache"/debs/fpc-source-*_all.deb "$cache/root"
  rtl=$cache/root/usr/share/fpcsrc/$version/rtl
  (
    cd "$rtl/win32"
    "$ppc" -Twin32 -Pi386 -n -Us -Sg -FE"$units" -Fi../inc -Fi../i386 -Fi../win -Fi../x86 -Fi. system.pp
    "$ppc" -Twin32 -n -FE"$units" -Fu"$units" -Fi../inc -Fi../i386 -Fi../win -Fi. sysinitpas.pp
    cd ../inc
    "$ppc" -Twin32 -n -FE"$units" -Fu"$units" -Fi../inc -Fi../i386 -Fi../win -Fi../objpas ../objpas/objpas.pp
    "$ppc" -Twin32 -n -FE"$units" -Fu"$units" -Fi../inc -Fi../i386 -Fi../win fpintres.pp
  ) >"$cache/rtl.log" 2>&1 || { cat "$cache/rtl.log" >&2; exit 1; }
fi

work=$(dirname "$output")/pascal_host.obj
mkdir -p "$work"
"$ppc" -Twin32 -n -Fu"$units" -FU"$work" -o"$output" -vew -Sew "$source_file"
