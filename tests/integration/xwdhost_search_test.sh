#!/usr/bin/env bash
# Where xwdhost takes the module from, and what it says when it cannot:
# beside itself first; on Linux else the installed folder relative to bin/,
# and a module beside it wins over an installed one even when it cannot
# load. Each failure is one line naming the file it tried.
#   xwdhost_search_test.sh BUILD_DIR SAMPLE.xwd   (BUILD_DIR's xwdhost[.exe])
set -uo pipefail
build=$(cd "$1" && pwd) || exit 2
sample=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/xwd-hostsearch.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
check() { if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi; }

# A folder name past Windows' MAX_PATH (260) once the drive is before it.
deep=deep
for i in 1 2 3 4 5 6; do deep=$deep/$(printf 'folder%02d-%040d' "$i" 0); done

if [ -f "$build/xwdhost.exe" ]; then
  export WINEDEBUG=-all
  exe=xwdhost.exe module=xwdfilter.dll core=vxcore.dll
  run() { wine "$work/$1/$exe" load "$sample" "$work/$1.ppm" 2>&1; }
  # The module's path as the host names it.
  named() { printf '%s\\%s' "$(winepath -w "$work/$1")" "$module"; }
  notloaded() { printf 'xwdhost: cannot load %s (error %s)' "$(named "$1")" "$2"; }
  lacking() { printf 'xwdhost: %s lacks an entry point at ordinal 100, 101 or 102' "$(named "$1")"; }
else
  exe=xwdhost module=libxwdfilter.so.1 core=libvxcore.so.1
  run() { "$work/$1/$exe" load "$sample" "$work/$1.ppm" 2>&1; }
  named() { printf '%s/%s' "$work/$1" "$module"; }
  notloaded() { printf 'xwdhost: cannot load %s: %s: %s' "$(named "$1")" "$(named "$1")" "$2"; }
  lacking() { printf 'xwdhost: %s lacks fltInfo, fltLoad or fltSave' "$(named "$1")"; }
fi
(mkdir "$work/build" && cp "$build/$exe" "$build/$core" "$build/$module" "$work/build/" &&
  run build >/dev/null && mv "$work/build.ppm" "$work/want.ppm") ||
  { echo "FAIL xwdhost load beside the build's module"; exit 1; }

# FOLDER [FILE AS ...]: xwdhost and the core in FOLDER, with the build's
# files copied under the names given.
lay() {
  local dir=$work/$1; shift
  mkdir -p "$dir"
  cp "$build/$exe" "$build/$core" "$dir/"
  while [ $# -gt 0 ]; do cp "$build/$1" "$dir/$2"; shift 2; done
}
decodes() {
  local out
  out=$(run "$1")
  [ $? -eq 0 ] && [ -z "$out" ] && cmp -s "$work/want.ppm" "$work/$1.ppm"
  check "$2 ($(head -c 200 <<<"$out"))" $?
}
refuses() {
  local out
  out=$(run "$1")
  local rc=$?
  [ $rc -eq 1 ] && [ "$out" = "$2" ] && [ ! -e "$work/$1.ppm" ]
  check "$3 (exit $rc: $(head -c 300 <<<"$out"))" $?
}

lay "$deep" "$module" "$module"
decodes "$deep" "the module beside xwdhost, in a folder named past MAX_PATH"
lay none
if [ -f "$build/xwdhost.exe" ]; then
  refuses none "$(notloaded none 126)" "no module: the one beside is named"
else
  refuses none "$(notloaded none "cannot open shared object file: No such file or directory")" \
    "no module: the one beside is named"
fi
lay lacking "$core" "$module"
refuses lacking "$(lacking lacking)" "a library without the entry points, beside xwdhost"

if [ ! -f "$build/xwdhost.exe" ]; then
  installed=lib/i386-linux-gnu/xwdfilter
  # The installed layout: xwdhost in bin/, the module and the core in the
  # module folder, where the host's run path finds the core.
  mkdir -p "$work/inst/bin" "$work/inst/$installed"
  cp "$build/$exe" "$work/inst/bin/"
  cp "$build/$module" "$build/$core" "$work/inst/$installed/"
  decodes inst/bin "the installed module, relative to bin/"
  mkdir -p "$work/both/bin" "$work/both/$installed"
  cp "$build/$exe" "$work/both/bin/"
  cp "$build/$module" "$build/$core" "$work/both/$installed/"
  printf 'planted' >"$work/both/bin/$module"
  refuses both/bin "$(notloaded both/bin "file too short")" \
    "a module beside xwdhost wins over the installed one, even one that cannot load"
fi
exit $failed
