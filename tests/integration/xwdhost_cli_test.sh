#!/bin/bash
# Drives xwdhost end to end on files made at test time by netpbm and
# ImageMagick, and checks what it reports and writes against those tools.
#
#   xwdhost_cli_test.sh [PATH/TO/xwdhost | PATH/TO/xwdhost.exe]
#
# Without an argument the Linux build is looked for in ../../build. A .exe
# runs under wine (the filter and core DLLs must sit beside it).
set -u

here=$(cd "$(dirname "$0")" && pwd)
host=${1:-}
if [ -z "$host" ]; then
    for c in "$here/../../build/xwdhost" "$here/../../build/dist/linux-i386/xwdhost"; do
        [ -x "$c" ] && host=$c && break
    done
fi
if [ -z "$host" ] || [ ! -f "$host" ]; then
    echo "xwdhost not found; pass its path" >&2
    exit 2
fi
host=$(cd "$(dirname "$host")" && pwd)/$(basename "$host")
runner=()
case "$host" in
*.exe) runner=(wine); export WINEDEBUG=-all ;;
esac

for tool in pnmtoxwd xwdtopnm pamdepth ppmtoppm pngtopnm pnmpsnr pamscale convert od; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

failures=0
checks=0
pass() { checks=$((checks + 1)); }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "FAIL: $*"; }

# Runs xwdhost; stdout and stderr (carriage returns dropped) land in $out and
# the exit status in $status. Through a file, not a pipe: wine's helper
# processes inherit the descriptors and would hold a pipe open.
run() {
    "${runner[@]}" "$host" "$@" > run.log 2>&1
    status=$?
    out=$(tr -d '\r' < run.log)
}

# A big-endian 32-bit header field at a byte offset.
be32() {
    local b
    b=($(od -An -t u1 -j "$2" -N 4 "$1"))
    echo $(((b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]) & 0xffffffff))
}

# Any PNM on stdin as 8-bit PPM.
toppm8() { pamdepth 255 2>/dev/null | ppmtoppm 2>/dev/null; }

# --- source pictures -------------------------------------------------------
convert -size 13x7 gradient:red-blue -depth 8 grad.png          # 7 colours
convert -seed 7 -size 61x43 plasma: -depth 8 photo.png          # thousands
convert -size 9x5 xc:white -fill black -draw 'rectangle 2,1 5,3' -depth 8 bw.png
pngtopnm photo.png > photo.ppm 2>/dev/null
pngtopnm photo.png | ppmtopgm > gray.pgm 2>/dev/null
pngtopnm bw.png | ppmtopgm | pgmtopbm -threshold > bw.pbm 2>/dev/null
printf 'this is plainly no picture of any kind\n' > foreign.xwd
printf '\0\0\0' > short.xwd

# --- info agrees with the header each file has -----------------------------
pnmtoxwd photo.ppm > z_pseudo8.xwd 2>/dev/null
pnmtoxwd -directcolor photo.ppm > z_direct24.xwd 2>/dev/null
pnmtoxwd gray.pgm > z_gray.xwd 2>/dev/null
pnmtoxwd bw.pbm > z_bw.xwd 2>/dev/null
pnmtoxwd -pseudodepth 4 gray.pgm > z_pseudo4.xwd 2>/dev/null
convert photo.png z_im24.xwd
convert photo.png -colors 16 z_im_pal.xwd
convert bw.png -monochrome z_im1.xwd
for f in z_*.xwd; do
    depth=$(be32 "$f" 12)
    width=$(be32 "$f" 16)
    height=$(be32 "$f" 20)
    bpl=$(be32 "$f" 48)
    bpp=$((depth <= 8 ? depth : 32))
    size=$(((height * bpl) & 0xffffffff))
    want="$f: format X11, width $width, height $height, $bpp bits per pixel, data size $size bytes, compression None"
    run info "$f"
    if [ "$status" -eq 0 ] && [ "$out" = "$want" ]; then pass; else fail "info $f: '$out' (status $status), want '$want'"; fi
done

# Failures: one line each, the others still described, exit status 1.
run info foreign.xwd short.xwd missing.xwd z_gray.xwd
want_lines=("foreign.xwd: not an XWD file (-9)"
            "short.xwd: read failed: file too short or unreadable (-7)"
            "missing.xwd: cannot open file (-10)")
for line in "${want_lines[@]}"; do
    if grep -qxF "$line" <<<"$out"; then pass; else fail "info: no line '$line' in: $out"; fi
done
if grep -q '^z_gray.xwd: format X11' <<<"$out"; then pass; else fail "info stopped at the failures: $out"; fi
[ "$(wc -l <<<"$out")" -eq 4 ] && pass || fail "info printed more than one line per file: $out"
[ "$status" -eq 1 ] && pass || fail "info with failures exits $status, want 1"

run --help
[ "$status" -eq 0 ] && grep -q 'xwdhost save' <<<"$out" && pass || fail "--help: $out"
run frobnicate
[ "$status" -eq 2 ] && pass || fail "unknown command exits $status, want 2"

# --- load: pixel for pixel against an independent decode ------------------
# Colormapped files: xwdtopnm, keeping the high byte of each 16-bit intensity
# as the filter does (ImageMagick writes intensities that are not v * 257).
# ImageMagick's 24-bit files hold 3-byte pixels that xwdtopnm misreads: the
# picture that went in is the truth there.
xwdtopnm_hi8() {
    xwdtopnm "$1" > dec.pnm 2>/dev/null
    if [ "$(head -c 2 dec.pnm)" = P4 ] || [ "$(sed -n 3p dec.pnm | head -c 5)" != 65535 ]; then
        toppm8 < dec.pnm
        return
    fi
    python3 -c '
import sys
d = sys.stdin.buffer.read()
f = d.split(None, 4)
magic, w, h, maxval = f[0], int(f[1]), int(f[2]), int(f[3])
raw = f[4][: w * h * (3 if magic == b"P6" else 1) * (2 if maxval > 255 else 1)]
s = raw[0::2] if maxval > 255 else bytes(v * 255 // maxval for v in raw)
if magic == b"P5":
    s = bytes(b for v in s for b in (v, v, v))
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (w, h) + s)' < dec.pnm
}
load_cases=(
    "z_pseudo8.xwd xwdtopnm"
    "z_direct24.xwd xwdtopnm"
    "z_gray.xwd xwdtopnm"
    "z_bw.xwd xwdtopnm"
    "z_im24.xwd photo.ppm"
    "z_im_pal.xwd xwdtopnm"
    "z_im1.xwd bw_mono.ppm"
)
convert bw.png -monochrome -depth 8 ppm:- | ppmtoppm > bw_mono.ppm
for case in "${load_cases[@]}"; do
    read -r f oracle <<<"$case"
    if [ "$oracle" = xwdtopnm ]; then xwdtopnm_hi8 "$f" > want.ppm; else cp "$oracle" want.ppm; fi
    for ext in ppm png pam; do
        run load "$f" "got.$ext"
        if [ "$status" -ne 0 ]; then fail "load $f to .$ext: $out"; continue; fi
        case $ext in
        ppm) cp got.ppm got8.ppm ;;
        png) pngtopnm got.png 2>/dev/null | toppm8 > got8.ppm ;;
        pam) pamtopnm got.pam 2>/dev/null | toppm8 > got8.ppm ;;
        esac
        cmp -s got8.ppm want.ppm && pass || fail "load $f to .$ext differs from $oracle"
    done
done

# Load failures print one line with the code and exit 1, never crash.
run load foreign.xwd x.png
[ "$status" -eq 1 ] && [ "$out" = "foreign.xwd: not an XWD file (-9)" ] && pass || fail "load foreign: $out ($status)"
# pnmtoxwd -pseudodepth 4 announces 8-bit rows but stores 4-bit ones: taken at
# face value the file ends early.
run load z_pseudo4.xwd x.png
[ "$status" -eq 1 ] && [ "$out" = "z_pseudo4.xwd: read failed: file too short or unreadable (-7)" ] && pass \
    || fail "load of a short pseudodepth 4 file: $out ($status)"
run load missing.xwd x.png
[ "$status" -eq 1 ] && [ "$out" = "missing.xwd: cannot open file (-10)" ] && pass || fail "load missing: $out ($status)"
run load z_gray.xwd x.gif
[ "$status" -eq 1 ] && grep -q 'unknown output type' <<<"$out" && pass || fail "load to .gif: $out ($status)"
size=$(stat -c %s z_pseudo8.xwd)
for cut in 8 60 100 101 $((size / 2)) $((size - 1)); do
    head -c "$cut" z_pseudo8.xwd > cut.xwd
    run load cut.xwd cut.png
    if [ "$status" -eq 1 ] && [ "$(wc -l <<<"$out")" -eq 1 ] && grep -q '^cut.xwd: .* (-\?[0-9]*)$' <<<"$out"; then
        pass
    else
        fail "load of the first $cut bytes: '$out' (status $status)"
    fi
done

# --- save: read back by xwdtopnm --------------------------------------------
# Pictures whose colours fit the depth come back exactly; depths above 8 keep
# every colour.
save_exact() {  # picture depth
    local pic=$1 depth=$2 w
    for w in 1 3 4 8 9; do
        convert "$pic" -filter point -resize "${w}x5!" -depth 8 "in$w.png" 2>/dev/null
        [ "$depth" -le 8 ] && convert "in$w.png" -colors $((1 << depth)) -depth 8 "in$w.png"
        pngtopnm "in$w.png" 2>/dev/null | toppm8 > want.ppm
        run save "in$w.png" out.xwd --format x11 --depth "$depth"
        if [ "$status" -ne 0 ]; then fail "save $pic width $w depth $depth: $out"; continue; fi
        xwdtopnm out.xwd 2>/dev/null | toppm8 > got.ppm
        cmp -s got.ppm want.ppm && pass || fail "save $pic width $w depth $depth: xwdtopnm differs"
    done
}
save_exact bw.png 1
save_exact grad.png 4
save_exact photo.png 8
for d in 16 24 32; do save_exact photo.png "$d"; done

# Every source kind the host reads gives the same file.
run save photo.png ref.xwd --depth 24
for src in photo.ppm; do
    run save "$src" again.xwd --depth 24
    [ "$status" -eq 0 ] && cmp -s again.xwd ref.xwd && pass || fail "save from $src differs from PNG: $out"
done
convert photo.png photo.bmp
run save photo.bmp again.xwd --depth 24
[ "$status" -eq 0 ] && cmp -s again.xwd ref.xwd && pass || fail "save from BMP differs: $out"
pnmtoplainpnm photo.ppm > plain.ppm 2>/dev/null
pamdepth 65535 photo.ppm > deep.ppm 2>/dev/null
pnmtoplainpnm deep.ppm > deep_plain.ppm 2>/dev/null
for src in plain.ppm deep.ppm deep_plain.ppm; do
    run save "$src" again.xwd --depth 24
    [ "$status" -eq 0 ] && cmp -s again.xwd ref.xwd && pass || fail "save from $src differs from PNG: $out"
done
run save z_direct24.xwd again.xwd --depth 24
[ "$status" -eq 0 ] && xwdtopnm again.xwd 2>/dev/null | toppm8 | cmp -s - photo.ppm && pass \
    || fail "save from XWD: $out"
run save bw.pbm bwpbm.xwd --depth 1
[ "$status" -eq 0 ] && xwdtopnm bwpbm.xwd 2>/dev/null | toppm8 | cmp -s - <(ppmtoppm < bw.pbm 2>/dev/null) && pass \
    || fail "save from PBM: $out"

# A bitmap handed over last row first makes the same file.
for d in 1 4 8 32; do
    for fmt in x11 x10; do
        run save photo.png top.xwd --format $fmt --depth $d
        run save photo.png bottom.xwd --format $fmt --depth $d --bottom-up
        cmp -s top.xwd bottom.xwd && pass || fail "--bottom-up changes the $fmt file at depth $d"
    done
done

# Too many colours: a fixed palette with error diffusion. Averaged over 4x4
# blocks the dithered picture stays close to the source; the bounds lie above
# what plain nearest-colour mapping reaches on this picture (about 13 dB at
# depth 1 and 36 dB with a 216-colour cube).
pamscale -xscale 0.25 -yscale 0.25 photo.ppm 2>/dev/null > small_want.ppm
for d in 1 4 8; do
    run save photo.png dith.xwd --depth $d
    if [ "$status" -ne 0 ]; then fail "dithered save at depth $d: $out"; continue; fi
    xwdtopnm dith.xwd 2>/dev/null | toppm8 | pamscale -xscale 0.25 -yscale 0.25 2>/dev/null > small_got.ppm
    psnr=$(pnmpsnr small_want.ppm small_got.ppm 2>&1 | sed -n 's/.*Y\( color component\)\?: *\([0-9.]*\).*/\2/p' | head -1)
    min=$((d == 1 ? 14 : d == 4 ? 22 : 40))
    if [ -n "$psnr" ] && awk -v p="$psnr" -v m="$min" 'BEGIN { exit !(p >= m) }'; then
        pass
    else
        fail "dithered depth $d: luminance PSNR of 4x4 means '$psnr' below $min dB"
    fi
done

# X10 files: described as X10 and loaded back unchanged through the filter.
for d in 1 4 8 24; do
    case $d in 1) pic=bw.png ;; 4) pic=grad.png ;; *) pic=photo.png ;; esac
    want_bpp=$((d > 8 ? 8 : d))
    [ "$d" -ge 8 ] && convert photo.png -colors 256 -depth 8 pal.png && pic=pal.png
    run save "$pic" x10.xwd --format x10 --depth $d
    [ "$status" -eq 0 ] || { fail "x10 save at depth $d: $out"; continue; }
    w=$(identify -format %w "$pic"); h=$(identify -format %h "$pic")
    run info x10.xwd
    grep -q "^x10.xwd: format X10, width $w, height $h, $want_bpp bits per pixel" <<<"$out" && pass \
        || fail "x10 info at depth $d: $out"
    run load x10.xwd back.ppm
    [ "$status" -eq 0 ] && pngtopnm "$pic" 2>/dev/null | toppm8 | cmp -s - back.ppm && pass \
        || fail "x10 load back at depth $d: $out"
done

# Save failures: one line each, and nothing is destroyed.
run save photo.png no/such/dir/out.xwd
[ "$status" -eq 1 ] && [ "$out" = "no/such/dir/out.xwd: cannot create output file (-14)" ] && pass \
    || fail "unwritable output: $out ($status)"
# A file that cannot grow (here past 1 KiB) must not pass for saved, even
# when the core gathers the small writes and finds out only at the close.
if [ ${#runner[@]} -eq 0 ]; then
    ( trap '' XFSZ; ulimit -f 1; run save photo.png full.xwd --depth 32; echo "$status" > full.status )
    [ "$(cat full.status)" -eq 1 ] && pass || fail "a save that could not be written in full passed"
fi
echo "precious" > keep.xwd
run save photo.png keep.xwd --depth 2
[ "$status" -eq 1 ] && [ "$out" = "keep.xwd: unsupported bits per pixel (-27)" ] && pass \
    || fail "depth 2: $out ($status)"
[ "$(cat keep.xwd)" = "precious" ] && pass || fail "a refused depth truncated the existing file"
run save foreign.xwd out.xwd
[ "$status" -eq 1 ] && grep -q '^foreign.xwd: not a readable image' <<<"$out" && pass \
    || fail "unreadable input: $out ($status)"
# Malformed netpbm input: one line, exit 1.
bad_pnm=(
    'P6\n'                                   # no size
    'P6 0 4 255\n'                           # empty width
    'P6 3 2 255\nabcdefghij'                 # 10 of 18 raster bytes
    'P5 99999999 99999999 255\n\0'          # far too large
    'P2 2 2 70000\n1 2 3 4\n'               # maxval beyond 16 bits
    'P3 2 1 255\n1 2 3 4 5\n'               # plain raster ends early
    'P1 3 1\n1 0\n'                         # plain bitmap ends early
    'P6 4294967296 1 255\n'                  # width beyond 32 bits
)
for i in "${!bad_pnm[@]}"; do
    printf "${bad_pnm[$i]}" > "bad$i.ppm"
    run save "bad$i.ppm" out.xwd
    if [ "$status" -eq 1 ] && [ "$(wc -l <<<"$out")" -eq 1 ] && grep -q "^bad$i.ppm: " <<<"$out"; then
        pass
    else
        fail "malformed netpbm ${bad_pnm[$i]}: '$out' (status $status)"
    fi
done
run save missing.png out.xwd
[ "$status" -eq 1 ] && [ "$out" = "missing.png: cannot open file (-10)" ] && pass || fail "missing input: $out"
run save photo.png out.xwd --format x12
[ "$status" -eq 2 ] && pass || fail "unknown format exits $status, want 2"

echo "$checks checks, $failures failures"
[ "$failures" -eq 0 ]
