#!/usr/bin/env bash
# The SDK header as hosts compile it: strict C99 and C++ with gcc -m32 and
# mingw, warnings as errors; and a 64-bit compile, which its checks refuse.
#   compile_header.sh SOURCE_DIR
set -uo pipefail
src=$1
inc=$src/include
use=$src/tests/sdk/header_use.c
work=$(mktemp -d "${TMPDIR:-/tmp}/xwd-sdk.XXXXXX")
trap 'rm -rf "$work"' EXIT
strict="-Wall -Wextra -Werror -pedantic-errors -I$inc"
failed=0
try() { # label, command...
  local label=$1; shift
  if "$@" -c -o "$work/out.o" >"$work/log" 2>&1; then echo "ok   $label"
  else echo "FAIL $label"; cat "$work/log"; failed=1; fi
}
try "gcc -m32 C99" gcc -m32 -std=c99 $strict -Wstrict-prototypes -Wmissing-prototypes "$use"
try "gcc -m32 C99, entry points declared" gcc -m32 -std=c99 $strict -DXWDF_DECLARE_ENTRY_POINTS "$use"
try "g++ -m32 C++11" g++ -m32 -std=c++11 $strict -x c++ "$use"
try "g++ -m32 C++17" g++ -m32 -std=c++17 $strict -DXWDF_DECLARE_ENTRY_POINTS -x c++ "$use"
try "mingw C99" i686-w64-mingw32-gcc -std=c99 $strict -Wstrict-prototypes "$use"
try "mingw C++17" i686-w64-mingw32-g++ -std=c++17 $strict -x c++ "$use"
# The checks must bite: with 8-byte pointers every record view is wrong.
if gcc -m64 -std=c99 -I"$inc" -c "$use" -o "$work/out.o" >"$work/log" 2>&1; then
  echo "FAIL gcc -m64 compiled the header"; failed=1
elif grep -q 'xwdf_check_pointers_are_32_bits' "$work/log"; then echo "ok   gcc -m64 refused by the pointer check"
else echo "FAIL gcc -m64 failed otherwise:"; cat "$work/log"; failed=1; fi
exit $failed
