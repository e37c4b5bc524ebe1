#!/usr/bin/env bash
# Makes small inputs for the fuzz targets and for the fault, thread and
# memcheck tests:
#   OUT/load/  XWD files from real tools (netpbm, ImageMagick, GraphicsMagick,
#              xwd dumps of Xvfb servers at several depths, Z and XY), files
#              the module's writers make (through xwdhost, when given), and two
#              X10 files (no tool writes X10 any more: built here byte by byte)
#   OUT/save/  inputs of the save target, one per depth, format and row order
#   OUT/compressed/  every load input (these and the committed seeds/load/)
#              wrapped in gzip, bzip2, xz and zstd, for the host's load path
# Every picture is tiny, so the files stay a few KB each. A tool that is
# missing is skipped with a note.
#
# usage: make-seeds.sh OUT [XWDHOST]
set -u
out=${1:?usage: make-seeds.sh OUT [XWDHOST]}
xwdhost=${2:-}
mkdir -p "$out/load" "$out/save"
out=$(cd "$out" && pwd)
tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
have() { command -v "$1" >/dev/null 2>&1; }
note() { echo "make-seeds: $*" >&2; }

# Source pictures: 7x5 with 35 colours, 6x4 with 4 colours, a gray ramp and
# a 1-bit pattern.
python3 - "$tmp" <<'EOF'
import sys
d = sys.argv[1]
def ppm(name, w, h, px):
    with open(f"{d}/{name}", "wb") as f:
        f.write(b"P6 %d %d 255\n" % (w, h) + bytes(c for p in px for c in p))
ppm("colour.ppm", 7, 5, [(x * 40, y * 60, (x * 7 + y * 13) * 5 % 256) for y in range(5) for x in range(7)])
four = [(255, 0, 0), (0, 160, 0), (0, 0, 255), (250, 250, 250)]
ppm("few.ppm", 6, 4, [four[(x + y) % 4] for y in range(4) for x in range(6)])
with open(f"{d}/gray.pgm", "wb") as f:
    f.write(b"P5 9 3 255\n" + bytes((x * 31 + y * 9) % 256 for y in range(3) for x in range(9)))
with open(f"{d}/bits.pbm", "wb") as f:
    f.write(b"P4 11 3\n" + bytes([0b10110011, 0b01000000, 0b01010101, 0b10100000, 0b11100011, 0b00100000]))
EOF

# pnmtoxwd takes its window name from the input's name and GraphicsMagick
# from the output's: both are given bare names, in the temporary folder, so
# that no folder of this machine ships in a seed.
if have pnmtoxwd; then
    (cd "$tmp" &&
        pnmtoxwd colour.ppm >"$out/load/netpbm-colour.xwd" 2>/dev/null &&
        pnmtoxwd -directcolor colour.ppm >"$out/load/netpbm-direct.xwd" 2>/dev/null &&
        pnmtoxwd -pseudodepth 4 few.ppm >"$out/load/netpbm-pseudo4.xwd" 2>/dev/null &&
        pnmtoxwd gray.pgm >"$out/load/netpbm-gray.xwd" 2>/dev/null &&
        pnmtoxwd bits.pbm >"$out/load/netpbm-bits.xwd" 2>/dev/null) || note "pnmtoxwd failed"
else
    note "no pnmtoxwd"
fi

# /usr/local/bin/convert may be something else: take ImageMagick's own.
im=/usr/bin/convert
if [ -x "$im" ]; then
    "$im" "$tmp/colour.ppm" "$out/load/im-truecolor.xwd"
    "$im" "$tmp/few.ppm" -type Palette "$out/load/im-palette.xwd"
    "$im" "$tmp/gray.pgm" "$out/load/im-gray.xwd"
    "$im" "$tmp/bits.pbm" "$out/load/im-mono.xwd"
else
    note "no ImageMagick"
fi
if have gm; then
    (cd "$tmp" &&
        gm convert colour.ppm gm-truecolor.xwd && mv gm-truecolor.xwd "$out/load/" &&
        gm convert bits.pbm gm-mono.xwd && mv gm-mono.xwd "$out/load/") || note "GraphicsMagick failed"
else
    note "no GraphicsMagick"
fi

# Root-window dumps of a 16x8 screen at each depth the server runs; the
# default root pattern gives the pixels some variety.
if have Xvfb && have xwd; then
    for depth in 8 15 16 24 30; do
        exec 3>"$tmp/display"
        Xvfb -displayfd 3 -screen 0 16x8x$depth -pixdepths 1 4 8 15 16 24 30 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        exec 3>&-
        for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
        disp=$(cat "$tmp/display" 2>/dev/null)
        if [ -n "$disp" ]; then
            xwd -root -display ":$disp" -out "$out/load/xvfb-$depth.xwd" 2>/dev/null
            [ "$depth" = 8 ] || [ "$depth" = 24 ] &&
                xwd -xy -root -display ":$disp" -out "$out/load/xvfb-$depth-xy.xwd" 2>/dev/null
        else
            note "Xvfb at depth $depth did not start"
        fi
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=
        : >"$tmp/display"
    done
    # Two rows 300 pixels wide: long enough for the readers' block-wise
    # paths (16 and 32 bytes at a time, 256 pixels of planes at a time).
    for depth in 8 24; do
        exec 3>"$tmp/display"
        Xvfb -displayfd 3 -screen 0 300x2x$depth -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        exec 3>&-
        for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
        disp=$(cat "$tmp/display" 2>/dev/null)
        if [ -n "$disp" ]; then
            xwd -root -display ":$disp" -out "$out/load/xvfb-$depth-wide.xwd" 2>/dev/null
            xwd -xy -root -display ":$disp" -out "$out/load/xvfb-$depth-wide-xy.xwd" 2>/dev/null
        fi
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=
        : >"$tmp/display"
    done
else
    note "no Xvfb or xwd"
fi

if [ -n "$xwdhost" ] && [ -x "$xwdhost" ]; then
    for fmt in x11 x10; do
        for depth in $([ $fmt = x11 ] && echo 1 4 8 32 || echo 1 4 8); do
            "$xwdhost" save "$tmp/colour.ppm" "$out/load/writer-$fmt-$depth.xwd" \
                --format $fmt --depth $depth >/dev/null 2>&1 ||
                note "xwdhost save --format $fmt --depth $depth failed"
        done
    done
fi

python3 - "$out" <<'EOF'
import struct, sys
out = sys.argv[1]

# X10: 40-byte header, 8-byte colour entries, rows padded to 32 bits.
def x10(name, planes, fmt, w, h, colours, data):
    hdr = struct.pack(">7I6h", 40, 6, 3 if colours else 1, planes, fmt, w, h, w, h, 0, 0, 0, len(colours))
    cmap = b"".join(struct.pack(">4H", i, r << 8, g << 8, b << 8) for i, (r, g, b) in enumerate(colours))
    with open(f"{out}/load/{name}", "wb") as f:
        f.write(hdr + cmap + bytes(data))
# Z format, 8 planes, 5x3, 4 colours: rows of 8 bytes.
x10("gen-x10-z8.xwd", 8, 1, 5, 3, [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)],
    [(x + y) % 4 if x < 5 else 0 for y in range(3) for x in range(8)])
# XY format, 3 planes, 9x2, no colormap (a gray display): 2 rows of 4 bytes per plane.
x10("gen-x10-xy3.xwd", 3, 0, 9, 2, [],
    [0xA5, 0x80, 0, 0, 0x5A, 0x00, 0, 0,  0xF0, 0x80, 0, 0, 0x0F, 0x00, 0, 0,
     0xCC, 0x00, 0, 0, 0x33, 0x80, 0, 0])

# X11 layouts no tool here writes, laid out as an x86 server would: an
# XYBitmap, a 4-bit ZPixmap with the first pixel in the low nibble, and a
# 1-bit ZPixmap whose 16-bit units need their bytes exchanged.
def x11(name, fmt, depth, w, h, bo, unit, bbo, pad, bpp, bpl, vis, colours, data):
    hdr = struct.pack(">25I", 100, 7, fmt, depth, w, h, 0, bo, unit, bbo, pad, bpp, bpl, vis,
                      0, 0, 0, 8, len(colours), len(colours), w, h, 0, 0, 0)
    cmap = b"".join(struct.pack(">I3H2B", i, r * 257, g * 257, b * 257, 7, 0)
                    for i, (r, g, b) in enumerate(colours))
    with open(f"{out}/load/{name}", "wb") as f:
        f.write(hdr + cmap + bytes(data))
x11("gen-x11-xybitmap.xwd", 0, 1, 13, 3, 0, 32, 0, 32, 1, 4, 0, [(0, 0, 0), (255, 255, 255)],
    [0x35, 0x1A, 0, 0, 0xC1, 0x0F, 0, 0, 0xFF, 0x00, 0, 0])
x11("gen-x11-z4-lsb.xwd", 2, 4, 5, 2, 0, 32, 0, 32, 4, 4, 3,
    [(i * 17, 255 - i * 17, i * 8) for i in range(16)], [0x21, 0x43, 0x05, 0, 0xFE, 0xDC, 0x0B, 0])
x11("gen-x11-z1-units16.xwd", 2, 1, 20, 2, 1, 16, 0, 16, 1, 4, 0, [], [0x01, 0x02, 0x80, 0x40, 0xF0, 0x0F, 0x33, 0x00])
# The same layouts 200 pixels wide (4-bit: 64), for the block-wise paths.
wide1 = [(i * 37 + 11) % 256 for i in range(2 * 28)]
x11("gen-x11-xybitmap-wide.xwd", 0, 1, 200, 2, 0, 32, 0, 32, 1, 28, 0, [(0, 0, 0), (255, 255, 255)], wide1)
x11("gen-x11-z1-units16-wide.xwd", 2, 1, 200, 2, 1, 16, 0, 16, 1, 26, 0, [], wide1[:52])
x11("gen-x11-z1-units32-wide.xwd", 2, 1, 200, 2, 1, 32, 0, 32, 1, 28, 0, [], wide1)
x11("gen-x11-z4-lsb-wide.xwd", 2, 4, 64, 2, 0, 32, 0, 32, 4, 32, 3,
    [(i * 17, 255 - i * 17, i * 8) for i in range(16)], [(i * 53 + 5) % 256 for i in range(64)])
x11("gen-x11-z2-lsb-wide.xwd", 2, 2, 100, 2, 0, 32, 0, 32, 2, 28, 0, [], wide1)

# Save-target inputs, fields in the order the target reads them.
def save(name, depth_index, x10fmt, width, height, bottom_up):
    b = bytes([5, depth_index, 3 if x10fmt else 0]) + bytes(12)
    b += bytes([1 if bottom_up else 0, height, 0, 0]) + struct.pack("<H", width)
    b += bytes([0, 0, 0, 0, 0, 0])
    b += bytes((i * 37 + 11) % 256 for i in range(8 + 4 * 256))
    b += bytes((i * 53 + 7) % 256 for i in range(96))
    with open(f"{out}/save/{name}", "wb") as f:
        f.write(b)
for i, d in enumerate([1, 4, 8, 16, 24, 32]):
    for x10fmt in (False, True):
        save(f"{'x10' if x10fmt else 'x11'}-{d}.bin", i, x10fmt, 5 + i, 3, False)
    save(f"x11-{d}-bottom-up.bin", i, False, 9, 4, True)
EOF
mkdir -p "$out/compressed"
seeds=$(cd "$(dirname "$0")/seeds/load" && pwd)
for f in "$out"/load/* "$seeds"/*; do
    b=$(basename "$f")
    for z in "gzip -9nc:gz" "bzip2 -9c:bz2" "xz -c:xz" "zstd -qc:zst"; do
        tool=${z%%:*}
        have "${tool%% *}" || continue
        $tool <"$f" >"$out/compressed/$b.${z#*:}" || note "${tool%% *} failed on $b"
    done
done
echo "make-seeds: $(ls "$out/load" | wc -l) load inputs, $(ls "$out/save" | wc -l) save inputs," \
    "$(ls "$out/compressed" | wc -l) compressed ones in $out"
