#!/usr/bin/env bash
# Remakes samples/sample.xwd: a real xwd dump of a 64x48 window on a 24-bit
# Xvfb server, showing a colourful picture.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../samples/sample.xwd}
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")   # the script works in its own folder
work=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
n=91
while [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ]; do n=$((n + 1)); done
Xvfb :$n -nolisten tcp -screen 0 320x240x24 >/dev/null 2>&1 &
pid=$!
export DISPLAY=:$n
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
# The dump carries xwud's window title, which names the picture as pnmtoxwd
# was given it: a bare name, so no folder of this machine ships in the file.
cd "$work"
python3 - sample.ppm <<'EOF'
import colorsys, sys
w, h = 64, 48
out = bytearray()
for y in range(h):
    for x in range(w):
        # Hue across, a light band down the middle, a dark frame.
        r, g, b = colorsys.hsv_to_rgb(x / w, 0.4 + 0.6 * abs(y - h / 2) / (h / 2), 1.0)
        if x < 2 or y < 2 or x >= w - 2 or y >= h - 2:
            r = g = b = 0.1
        out += bytes(int(v * 255 + 0.5) for v in (r, g, b))
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + out)
EOF
pnmtoxwd sample.ppm >sample-in.xwd 2>/dev/null
vis=$(xdpyinfo >"$work/dpy.txt"; awk '/visual id:/{id=$3} /class:/{c=$2} /depth:/{if (c=="TrueColor" && $2==24) {print id; exit}}' "$work/dpy.txt")
xwud -noclick -in sample-in.xwd -vis "$vis" &
viewer=$!
for _ in $(seq 100); do
  id=$(xwininfo -root -tree | awk '/\("xwud"/ && / 64x48\+/ {print $1; exit}')
  [ -n "$id" ] && xwininfo -id "$id" | grep -q IsViewable && break
  sleep 0.05
done
sleep 0.3
xwd -id "$id" -out "$out"
kill "$viewer"
echo "wrote $out ($(stat -c %s "$out") bytes)"
