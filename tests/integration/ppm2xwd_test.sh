#!/usr/bin/env bash
# The save example writes, byte for byte, what `xwdhost save` writes for the
# same picture, variant and depth; it refuses a picture with more colours
# than the depth holds and leaves no file; and the load example reads its
# 32-bit file back to the picture it started from.
#   ppm2xwd_test.sh BUILD_DIR   (BUILD_DIR's ppm2xwd[.exe], xwd2ppm, xwdhost)
set -uo pipefail
build=$(cd "$1" && pwd) || exit 2
work=$(mktemp -d "${TMPDIR:-/tmp}/xwd-ppm2xwd.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
check() { if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi; }
if [ -f "$build/ppm2xwd.exe" ]; then
  export WINEDEBUG=-all
  exe() { local name=$1; shift; wine "$build/$name.exe" "$@"; }
else
  exe() { local name=$1; shift; "$build/$name" "$@"; }
fi

# Pictures of 2, 16, 200 and many colours, of odd widths so that rows pad.
python3 - "$work" <<'PY'
import sys
def ppm(name, w, h, color):
    data = bytes(v for y in range(h) for x in range(w) for v in color(x, y))
    open(f"{sys.argv[1]}/{name}.ppm", "wb").write(b"P6\n# made for the test\n%d %d\n255\n" % (w, h) + data)
ppm("c2", 37, 5, lambda x, y: (255, 255, 255) if (x + y) % 3 else (0, 0, 128))
ppm("c16", 33, 7, lambda x, y: ((x + y) % 16 * 17, (x + y) * 5 % 16 * 16, 200))
ppm("c200", 61, 9, lambda x, y: ((x * 9 + y) % 200, 255 - (x * 9 + y) % 200, (x * 9 + y) % 200 // 2))
ppm("many", 45, 11, lambda x, y: (x * 5 % 256, y * 23 % 256, (x * y) % 256))
PY

# picture, format, depth ("" for the variant's default)
cases="many x11 32
many x11 -
c2 x11 1
c16 x11 4
c200 x11 8
c2 x10 1
c16 x10 4
c200 x10 -
c16 x11 8"
while read -r pic format depth; do
  label="$pic $format ${depth/-/default}"
  if [ "$depth" = - ]; then args=("$format"); opts=(--format "$format")
  else args=("$format" "$depth"); opts=(--format "$format" --depth "$depth"); fi
  [ "$format $depth" = "x11 -" ] && args=() opts=()
  exe xwdhost save "$work/$pic.ppm" "$work/want.xwd" "${opts[@]}" >/dev/null 2>&1 &&
    exe ppm2xwd "$work/$pic.ppm" "$work/got.xwd" "${args[@]}" && cmp "$work/want.xwd" "$work/got.xwd"
  check "$label: the bytes xwdhost save writes" $?
done <<<"$cases"

# The PPMs differ only in the comment line.
exe ppm2xwd "$work/many.ppm" "$work/back.xwd" && exe xwd2ppm "$work/back.xwd" "$work/back.ppm" &&
  cmp <(tail -c $((45 * 11 * 3)) "$work/many.ppm") <(tail -c $((45 * 11 * 3)) "$work/back.ppm") &&
  [ "$(head -c 2 "$work/back.ppm")" = P6 ]
check "xwd2ppm reads the 32-bit file back to the picture" $?
exe ppm2xwd "$work/c16.ppm" "$work/none.xwd" x11 1 2>"$work/err"
rc=$?
[ $rc -eq 1 ] && grep -q 'more colours' "$work/err" && [ ! -e "$work/none.xwd" ] && [ ! -e "$work/none.xwd.part" ]
check "16 colours at depth 1: refused, no file (exit $rc)" $?
exit $failed
