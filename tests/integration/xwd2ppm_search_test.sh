#!/usr/bin/env bash
# The example host finds the module through the system's loader search, not
# beside itself alone: copied with the core alone into an empty folder, it
# runs with the build on LD_LIBRARY_PATH (Linux) or PATH (Windows, through
# WINEPATH), decodes as xwdhost does, and without that path says it cannot
# load the module.
#   xwd2ppm_search_test.sh BUILD_DIR SAMPLE.xwd   (BUILD_DIR's xwd2ppm[.exe])
set -uo pipefail
build=$(cd "$1" && pwd) || exit 2
sample=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/xwd-search.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
check() { if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi; }

if [ -f "$build/xwd2ppm.exe" ]; then
  export WINEDEBUG=-all
  cp "$build/xwd2ppm.exe" "$build/vxcore.dll" "$work/"
  run() { wine "$work/xwd2ppm.exe" "$@"; }
  with_path() { WINEPATH="$(winepath -w "$build")" run "$@"; }
  host() { wine "$build/xwdhost.exe" "$@"; }
else
  cp "$build/xwd2ppm" "$build/libvxcore.so.1" "$work/"
  run() { "$work/xwd2ppm" "$@"; }
  with_path() { LD_LIBRARY_PATH="$build" run "$@"; }
  host() { "$build/xwdhost" "$@"; }
fi

host load "$sample" "$work/want.ppm" || { echo "FAIL xwdhost load"; exit 1; }
with_path "$sample" "$work/got.ppm"
check "decodes with the build on the search path" $?
cmp -s "$work/want.ppm" "$work/got.ppm"
check "writes what xwdhost writes" $?
(cd "$work" && run "$sample" "$work/none.ppm") >"$work/err" 2>&1
rc=$?
[ $rc -eq 1 ] && grep -q 'xwdfilter.*cannot be loaded\|libxwdfilter' "$work/err" && [ ! -e "$work/none.ppm" ]
check "says it cannot load the module when no folder on the path holds it (exit $rc)" $?
exit $failed
