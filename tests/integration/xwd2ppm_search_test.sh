#!/usr/bin/env bash
# The example host loads the module by the full path of the folder of the
# core it runs with, never through a search: beside the module it decodes as
# xwdhost does from any current folder; copied with the core alone it
# refuses (under Windows even with the build on PATH, through WINEPATH: the
# program's own folder gives the core), and a module or core planted in the
# current folder is never taken. The core's folder may have a name of any
# length.
#   xwd2ppm_search_test.sh BUILD_DIR SAMPLE.xwd   (BUILD_DIR's xwd2ppm[.exe])
set -uo pipefail
build=$(cd "$1" && pwd) || exit 2
sample=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/xwd-search.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
check() { if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi; }
# A folder name past Windows' MAX_PATH (260) once the drive is before it.
deep=deep
for i in 1 2 3 4 5 6; do deep=$deep/$(printf 'folder%02d-%040d' "$i" 0); done
mkdir -p "$work/beside" "$work/alone" "$work/plant" "$work/$deep"

if [ -f "$build/xwd2ppm.exe" ]; then
  export WINEDEBUG=-all
  cp "$build/xwd2ppm.exe" "$build/vxcore.dll" "$build/xwdfilter.dll" "$work/beside/"
  cp "$build/xwd2ppm.exe" "$build/vxcore.dll" "$build/xwdfilter.dll" "$work/$deep/"
  cp "$build/xwd2ppm.exe" "$build/vxcore.dll" "$work/alone/"
  # A DLL that cannot load: taking it would fail differently from not finding one.
  printf 'MZ planted' >"$work/plant/xwdfilter.dll"
  printf 'MZ planted' >"$work/plant/vxcore.dll"
  run() { local dir=$1; shift; wine "$work/$dir/xwd2ppm.exe" "$@"; }
  with_path() { WINEPATH="$(winepath -w "$build")" run "$@"; }
  host() { wine "$build/xwdhost.exe" "$@"; }
else
  cp "$build/xwd2ppm" "$build/libvxcore.so.1" "$build/libxwdfilter.so.1" "$work/beside/"
  cp "$build/xwd2ppm" "$build/libvxcore.so.1" "$build/libxwdfilter.so.1" "$work/$deep/"
  cp "$build/xwd2ppm" "$build/libvxcore.so.1" "$work/alone/"
  printf 'planted' >"$work/plant/libxwdfilter.so.1"
  printf 'planted' >"$work/plant/libvxcore.so.1"
  run() { local dir=$1; shift; "$work/$dir/xwd2ppm" "$@"; }
  # LD_LIBRARY_PATH would give the build's core, and rightly its module.
  with_path() { run "$@"; }
  host() { "$build/xwdhost" "$@"; }
fi

host load "$sample" "$work/want.ppm" || { echo "FAIL xwdhost load"; exit 1; }
(cd "$work/plant" && run beside "$sample" "$work/got.ppm")
check "decodes beside the module, from a folder holding a planted module and core" $?
cmp -s "$work/want.ppm" "$work/got.ppm"
check "writes what xwdhost writes" $?
(cd "$work/plant" && run "$deep" "$sample" "$work/deep.ppm") >"$work/err" 2>&1 &&
  cmp -s "$work/want.ppm" "$work/deep.ppm"
check "decodes beside the module in a folder named past MAX_PATH ($(head -c 200 "$work/err"))" $?
(cd "$work/plant" && with_path alone "$sample" "$work/none.ppm") >"$work/err" 2>&1
rc=$?
[ $rc -eq 1 ] && grep -q 'xwdfilter.*cannot be loaded\|libxwdfilter.*cannot open' "$work/err" &&
  [ ! -e "$work/none.ppm" ]
check "refuses without the module beside its core, one planted in the current folder (exit $rc: $(head -c 200 "$work/err"))" $?
exit $failed
