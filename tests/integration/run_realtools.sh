#!/usr/bin/env bash
# Interoperation tests against XWD files that real tools make and read.
#   run_realtools.sh BUILD_LINUX_DIR [BUILD_WIN_DIR]
# Starts its own Xvfb servers, one per depth, on display numbers nobody else
# holds, each keeping its screen in an XWD file under the work folder
# (-fbdir), and stops them on every way out. Exits non-zero on any mismatch;
# the last line is "N passed, N failed".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_LINUX_DIR [BUILD_WIN_DIR]" >&2
  exit 2
fi
linux_dir=$(cd "$1" && pwd) || exit 2
win_dir=
if [ $# -eq 2 ]; then win_dir=$(cd "$2" && pwd) || exit 2; fi

for tool in Xvfb xwd xwud xdpyinfo xwininfo pnmtoxwd xwdtopnm gm python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (see .ci/install-deps)" >&2; echo "0 passed, 1 failed"; exit 1; }
done
[ -x /usr/bin/convert ] || { echo "missing ImageMagick (/usr/bin/convert)" >&2; echo "0 passed, 1 failed"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/xwd-realtools.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  if [ -n "${XWD_KEEP_WORK:-}" ]; then echo "work files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A display number is free when neither its lock file nor its socket exists;
# Xvfb itself refuses a number taken in between, and then the next is tried.
next_display=91
start_xvfb() { # depth -> sets xvfb_display, left empty when Xvfb refuses the depth
  local depth=$1 n log fbdir
  xvfb_display=
  while [ $next_display -le 199 ]; do
    n=$next_display; next_display=$((next_display + 1))
    [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
    log=$work/xvfb-$depth.log
    fbdir=$work/fb-$depth
    mkdir -p "$fbdir"
    Xvfb :$n -nolisten tcp -screen 0 704x480x$depth -fbdir "$fbdir" >"$log" 2>&1 &
    local pid=$!
    for _ in $(seq 100); do
      if DISPLAY=:$n xdpyinfo >/dev/null 2>&1; then
        pids+=("$pid"); xvfb_display=:$n; return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    # A refused depth is the server's answer, not a busy display.
    grep -q "Couldn't add screen" "$log" && return 0
  done
  return 0
}

: >"$work/displays.txt"
for depth in 1 4 8 12 15 16 24 30 32; do
  start_xvfb "$depth"
  if [ -n "$xvfb_display" ]; then
    echo "$depth $xvfb_display $work/fb-$depth" >>"$work/displays.txt"
  else
    echo "$depth -" >>"$work/displays.txt"
  fi
done

# Should this shell be killed outright (a test runner's timeout), the
# servers must not outlive it.
if [ ${#pids[@]} -gt 0 ]; then
  (trap '' INT; while kill -0 $$ 2>/dev/null; do sleep 1; done; kill "${pids[@]}" 2>/dev/null) &
  pids+=("$!")
fi

python3 "$here/realtools.py" --linux "$linux_dir" ${win_dir:+--win "$win_dir"} \
  --work "$work" --displays "$work/displays.txt"
