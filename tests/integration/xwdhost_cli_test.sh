#!/bin/bash
# Drives xwdhost end to end on files made at test time by netpbm and
# ImageMagick, and checks what it reports and writes against those tools.
#
#   xwdhost_cli_test.sh [--pictures DIR] [PATH/TO/xwdhost | PATH/TO/xwdhost.exe] [SECTION...]
#   xwdhost_cli_test.sh --make-pictures DIR
#   xwdhost_cli_test.sh --list
#
# Runs the sections named (--list shows them), or all of them, each in an
# empty folder of its own holding the source pictures: copies of those in
# DIR, made once by --make-pictures, or else made afresh. A section with no
# check for this build exits 77 (skipped). Without a path the Linux build is
# looked for in ../../build. A .exe runs under wine (the filter and core
# DLLs must sit beside it).
set -u
# File names in the tests are UTF-8 (wine converts arguments by the locale).
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
all_sections=($(sed -n 's/^section_\([a-z0-9_]*\)() {$/\1/p' "$here/$(basename "$0")"))
is_section() { [[ " ${all_sections[*]} " == *" $1 "* ]]; }

pictures= make_pictures_in=
case "${1:-}" in
--list) printf '%s\n' "${all_sections[@]}"; exit 0 ;;
--make-pictures) make_pictures_in=$(realpath -m "${2:?--make-pictures needs a folder}") ;;
--pictures) pictures=${2:?--pictures needs a folder}; shift 2
    [ -f "$pictures/photo.png" ] || { echo "no pictures in $pictures; make them with --make-pictures" >&2; exit 2; }
    pictures=$(cd "$pictures" && pwd) ;;
esac

for tool in pnmtoxwd xwdtopnm pamdepth ppmtoppm pngtopnm pnmpsnr pamscale convert od; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done

host=
if [ -z "$make_pictures_in" ]; then
    if [ $# -gt 0 ] && ! is_section "$1"; then
        host=$1
        shift
    else
        for c in "$here/../../build/linux/xwdhost" "$here/../../build/xwdhost" "$here/../../build/dist/linux-i386/xwdhost"; do
            [ -x "$c" ] && host=$c && break
        done
    fi
    if [ -z "$host" ] || [ ! -f "$host" ]; then
        echo "xwdhost not found; pass its path" >&2
        exit 2
    fi
    host=$(cd "$(dirname "$host")" && pwd)/$(basename "$host")
    for s in "$@"; do
        is_section "$s" || { echo "no section $s; there are: ${all_sections[*]}" >&2; exit 2; }
    done
fi
sections=("$@")
[ $# -gt 0 ] || sections=("${all_sections[@]}")
runner=()
case "$host" in
*.exe) runner=(wine); export WINEDEBUG=-all ;;
esac

top=$(mktemp -d)
xvfb_pid=
mounted=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
    rm -rf "$top"
}
trap cleanup EXIT
cd "$top" || exit 2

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

# 6400000 as 6,400,000.
thousands() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }

# Any PNM on stdin as 8-bit PPM.
toppm8() { pamdepth 255 2>/dev/null | ppmtoppm 2>/dev/null; }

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

# --- source pictures -------------------------------------------------------
make_pictures() {
    convert -size 13x7 gradient:red-blue -depth 8 grad.png          # 7 colours
    convert -seed 7 -size 61x43 plasma: -depth 8 photo.png          # thousands
    convert -size 9x5 xc:white -fill black -draw 'rectangle 2,1 5,3' -depth 8 bw.png
    pngtopnm photo.png > photo.ppm 2>/dev/null
    pngtopnm photo.png | ppmtopgm > gray.pgm 2>/dev/null
    pngtopnm bw.png | ppmtopgm | pgmtopbm -threshold > bw.pbm 2>/dev/null
    printf 'this is plainly no picture of any kind\n' > foreign.xwd
    printf '\0\0\0' > short.xwd
    pnmtoxwd photo.ppm > z_pseudo8.xwd 2>/dev/null
    pnmtoxwd -directcolor photo.ppm > z_direct24.xwd 2>/dev/null
    pnmtoxwd gray.pgm > z_gray.xwd 2>/dev/null
    pnmtoxwd bw.pbm > z_bw.xwd 2>/dev/null
    pnmtoxwd -pseudodepth 4 gray.pgm > z_pseudo4.xwd 2>/dev/null
    convert photo.png z_im24.xwd
    convert photo.png -colors 16 z_im_pal.xwd
    convert bw.png -monochrome z_im1.xwd
    # Beyond the file size limit of the full disk below.
    convert -seed 5 -size 200x150 xc: +noise Random -depth 8 ppm:- 2>/dev/null | pnmtoxwd -directcolor > noise.xwd 2>/dev/null
    # Past the in-memory limit of standard input (the pipes and signals below).
    convert -size 1600x1400 gradient:red-blue -depth 8 ppm:- 2>/dev/null | pnmtoxwd -directcolor > bigpipe.xwd 2>/dev/null
}

# --- info agrees with the header each file has -----------------------------
section_info() {
    for f in z_*.xwd; do
        depth=$(be32 "$f" 12)
        width=$(be32 "$f" 16)
        height=$(be32 "$f" 20)
        bpl=$(be32 "$f" 48)
        bpp=$((depth <= 8 ? depth : 32))
        size=$(((height * bpl) & 0xffffffff))
        # pnmtoxwd -pseudodepth 4 announces 8-bit rows but stores 4-bit ones:
        # taken at face value the file ends early, and info says so.
        held=$size want_status=0
        [ "$f" = z_pseudo4.xwd ] && held=$(($(stat -c %s "$f") - $(be32 "$f" 0) - 12 * $(be32 "$f" 76))) want_status=1
        want="$f: format X11, width $width, height $height, $bpp bits per pixel, data size (height x bytes_per_line) $size bytes, pixels in the file $held bytes, compression None"
        run info "$f"
        if [ "$status" -eq $want_status ] && [ "$(head -1 <<<"$out")" = "$want" ]; then pass; else fail "info $f: '$out' (status $status), want '$want'"; fi
        # The header the file carries, under the format's own names.
        grep -qx "  pixmap_depth  *$depth" <<<"$out" && grep -qx "  bytes_per_line  *$bpl" <<<"$out" && pass \
            || fail "info $f shows no header: $out"
    done
    # --json: the same, for scripts.
    run info --json z_direct24.xwd z_gray.xwd
    if [ "$status" -eq 0 ] && jq -e '.[0].module.format == "X11" and .[0].module.width == 61 and
            .[0].header.pixmap_depth == 24 and .[0].header.red_mask == 16711680 and
            .[0].header.visual_class == 5 and .[0].header.window_name == "photo.ppm" and
            .[1].header.pixmap_depth == 8 and (.[1].header | has("ncolors"))' <<<"$out" > /dev/null; then
        pass
    else
        fail "info --json: $out ($status)"
    fi
    run info --json foreign.xwd z_gray.xwd
    json=$(sed -n '/^\[/,$p' <<<"$out")
    [ "$status" -eq 1 ] && jq -e '.[0].error == "not an XWD file" and .[1].module.bits_per_pixel == 8' <<<"$json" > /dev/null \
        && pass || fail "info --json with a failure: $out ($status)"

    # Failures: one line each, the others still described, exit status 1.
    run info foreign.xwd short.xwd missing.xwd z_gray.xwd
    want_lines=("foreign.xwd: not an XWD file"
                "short.xwd: not an XWD file (3 bytes)"
                "missing.xwd: cannot open file: No such file or directory")
    for line in "${want_lines[@]}"; do
        if grep -qxF "$line" <<<"$out"; then pass; else fail "info: no line '$line' in: $out"; fi
    done
    if grep -q '^z_gray.xwd: format X11' <<<"$out"; then pass; else fail "info stopped at the failures: $out"; fi
    [ "$(grep -cv '^  ' <<<"$out")" -eq 4 ] && pass || fail "info printed more than one line per file: $out"
    # A folder given as input says so, on every system.
    mkdir -p a_dir.xwd
    for c in "info a_dir.xwd" "load a_dir.xwd x.png" "save a_dir.xwd x.xwd"; do
        run $c
        [ "$status" -eq 1 ] && [ "$out" = "a_dir.xwd: cannot open file: Is a directory" ] && pass || fail "$c: '$out' ($status)"
    done
    [ "$status" -eq 1 ] && pass || fail "info with failures exits $status, want 1"
    # The filter's result code only with -v, before or after the command.
    for v in "-v info foreign.xwd" "info foreign.xwd -v" "--verbose load foreign.xwd x.png"; do
        run $v
        [ "$status" -eq 1 ] && [ "$out" = "foreign.xwd: not an XWD file (-9)" ] && pass || fail "$v: '$out' ($status)"
    done
    run frobnicate a.xwd
    [ "$status" -eq 2 ] && [ "$out" = "xwdhost: unknown command frobnicate; try 'xwdhost --help'" ] && pass \
        || fail "unknown command: '$out' ($status)"

    # Pictures of the kinds save reads are known by their first bytes and never
    # handed to the filter; save still reads them. The BMP's size (480,054
    # bytes) makes bytes 4 to 7 read little-endian as XWD's version 7.
    convert -size 400x400 xc:red -type TrueColor BMP3:red.bmp
    convert -size 40x30 gradient:red-blue -depth 8 PNG24:pic.png
    convert -size 40x30 gradient:red-blue JPEG:pic.jpg
    convert -size 40x30 gradient:red-blue GIF:pic.gif
    convert -size 40x30 gradient:red-blue TGA:pic.tga
    convert -size 40x30 gradient:red-blue PSD:pic.psd
    convert -size 40x30 gradient:red-blue -colorspace Gray PGM:pic.pgm
    convert -size 40x30 gradient:red-blue PAM:pic.pam
    for pk in red.bmp:BMP pic.png:PNG pic.jpg:JPEG pic.gif:GIF pic.tga:TGA pic.psd:PSD \
              pic.pgm:PGM pic.pam:PAM; do
        f=${pk%%:*} kind=${pk#*:}
        run info "$f"
        [ "$status" -eq 1 ] && [ "$out" = "$f: $kind picture, not an XWD file" ] && pass \
            || fail "info $f: '$out' ($status)"
        run save "$f" "from-$f.xwd"
        [ "$status" -eq 0 ] && pass || fail "save $f: '$out' ($status)"
    done
    run load red.bmp x.png
    [ "$status" -eq 1 ] && [ "$out" = "red.bmp: BMP picture, not an XWD file" ] && pass \
        || fail "load red.bmp: '$out' ($status)"
    # --json: one shape for every input, each key there and null where nothing
    # applies; a file too short for a signature is not_xwd, as its text says.
    : > empty.xwd
    run info --json missing.xwd a_dir.xwd pic.png empty.xwd short.xwd foreign.xwd z_gray.xwd
    if [ "$status" -eq 1 ] && jq -e '
            ([.[] | keys_unsorted] | unique | length == 1) and (.[0] | keys_unsorted == ["file", "compressed", "module", "header", "verdict", "notes", "error"])
            and ([.[] | .verdict | keys_unsorted] | unique | length == 1)
            and ([.[] | .verdict.kind] == ["unreadable", "unreadable", "not_xwd", "not_xwd", "not_xwd", "not_xwd", "sound"])
            and ([.[0:6][] | .header, .module] | all(. == null)) and ([.[0:6][] | .error] | all(type == "string"))
            and .[0].verdict.text == "cannot open file: No such file or directory"
            and .[1].verdict.text == "cannot open file: Is a directory"
            and .[2].verdict.text == "PNG picture, not an XWD file"
            and (.[3].verdict | .text == "not an XWD file (0 bytes)" and .present == 0 and .region == null and .fields == [])
            and (.[4].verdict | .text == "not an XWD file (3 bytes)" and .present == 3)
            and ([.[0:3][] | .verdict | .fields == [] and .figure == null and .value == null and .present == null] | all)
            and (.[6] | .error == null and .header.variant == "X11" and .module.format == "X11" and .notes == [])' \
            <<<"$(sed -n '/^\[/,$p' <<<"$out")" > /dev/null; then
        pass
    else
        fail "info --json shapes: $out ($status)"
    fi
    run info from-red.bmp.xwd
    [ "$status" -eq 0 ] && grep -q 'width 400, height 400' <<<"$out" && pass || fail "info of the saved BMP: '$out'"

    run --help
    [ "$status" -eq 0 ] && grep -q 'xwdhost save' <<<"$out" && pass || fail "--help: $out"
    # Usage errors: one line with a hint, exit status 2.
    usage_cases=(
        "frobnicate"
        "load"
        "load a.xwd"
        "load a.xwd b.png c.png"
        "load --frob a.xwd b.png"
        "load a.xwd b.png --to gif"
        "load a.xwd - "
        "save a.png b.xwd --depth"
        "save a.png b.xwd --depth=2"
        "save a.png b.xwd --format x12"
        "save a.png b.xwd --to png"
        "save a.png b.xwd --background=#12345"
        "save a.png - -o ."
    )
    for c in "${usage_cases[@]}"; do
        run $c
        if [ "$status" -eq 2 ] && [ "$(wc -l <<<"$out")" -eq 1 ] && grep -q "^xwdhost: .*; try 'xwdhost --help'$" <<<"$out"; then
            pass
        else
            fail "usage error '$c': '$out' (status $status)"
        fi
    done
    run
    [ "$status" -eq 2 ] && [ "$out" = "xwdhost: no command given; try 'xwdhost --help'" ] && pass || fail "no command: '$out' ($status)"
    run --version
    [ "$status" -eq 0 ] && grep -qx 'xwdhost [0-9][0-9.]*' <<<"$out" && pass || fail "--version: '$out' ($status)"
    run save --help
    [ "$status" -eq 0 ] && grep -q -- '--background' <<<"$out" && pass || fail "save --help: $out"
    # Help shows values as a person reads them, never the option parser's types.
    for c in "--help" "info --help" "load --help" "save --help"; do
        run $c
        leaked=$(grep -oE '\b(ENUM|INT|UINT|TEXT|FLOAT|NUMBER|REQUIRED|BOOLEAN|Needs|Excludes)\b|:\{|->|in \[' <<<"$out" | sort -u | tr '\n' ' ')
        [ "$status" -eq 0 ] && [ -z "$leaked" ] && pass || fail "$c shows the parser's types: $leaked"
    done
    run load --help
    for want in '--to TYPE ' '-j,--jobs N ' '--threads N ' '-o,--output-dir DIR ' 'FILE\.\.\. ' 'Usage: xwdhost load \[OPTIONS\] FILE\.\.\.$'; do
        grep -q -- "$want" <<<"$out" && pass || fail "load --help lacks '$want'"
    done
    run save --help
    for want in '--format x11|x10 ' '--depth 1|4|8|32 ' '--background #RRGGBB ' '-j,--jobs N '; do
        grep -q -- "$want" <<<"$out" && pass || fail "save --help lacks '$want'"
    done
    # What save reads is said in one list, by the refusal as by the help.
    printf 'II*\0' > r.tif
    run save r.tif r.xwd
    [ "$status" -eq 1 ] && grep -q '^r.tif: not a readable image (XWD, PNG, BMP, PPM, PGM, PBM, PAM, JPEG, GIF, TGA, HDR, PSD or PIC)' <<<"$out" \
        && pass || fail "save r.tif: '$out' ($status)"
}

# --- load: pixel for pixel against an independent decode ------------------
section_load() {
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
    [ "$status" -eq 1 ] && [ "$out" = "foreign.xwd: not an XWD file" ] && pass || fail "load foreign: $out ($status)"
    # pnmtoxwd -pseudodepth 4 announces 8-bit rows but stores 4-bit ones: taken at
    # face value the file ends early.
    run load z_pseudo4.xwd x.png
    held=$(($(stat -c %s z_pseudo4.xwd) - $(be32 z_pseudo4.xwd 0) - 12 * $(be32 z_pseudo4.xwd 76)))
    want="z_pseudo4.xwd: truncated at row 21 of 43: $(thousands $held) of $(thousands $((43 * $(be32 z_pseudo4.xwd 48)))) bytes of pixels"
    [ "$status" -eq 1 ] && [ "$out" = "$want" ] && pass || fail "load of a short pseudodepth 4 file: '$out' ($status), want '$want'"
    run load missing.xwd x.png
    [ "$status" -eq 1 ] && [ "$out" = "missing.xwd: cannot open file: No such file or directory" ] && pass \
        || fail "load missing: $out ($status)"
    run load z_gray.xwd x.gif
    [ "$status" -eq 2 ] && grep -q 'unknown output type' <<<"$out" && [ ! -e x.gif ] && pass || fail "load to .gif: $out ($status)"
    size=$(stat -c %s z_pseudo8.xwd)
    # Cut short anywhere: where it ends, in words.
    hsize=$(be32 z_pseudo8.xwd 0)
    colormap=$((12 * $(be32 z_pseudo8.xwd 76)))
    pixels=$((hsize + colormap))
    bpl=$(be32 z_pseudo8.xwd 48)
    rows=$(thousands $((43 * bpl)))
    for cut in "8|in the header: 8 of 100 bytes" "60|in the header: 60 of 100 bytes" \
               "100|in the window name: 0 of $((hsize - 100)) bytes" \
               "$hsize|in the colormap: 0 of $(thousands $colormap) bytes" \
               "$((pixels - 1))|in the colormap: $(thousands $((colormap - 1))) of $(thousands $colormap) bytes" \
               "$((pixels + 14 * bpl + 5))|at row 14 of 43: $(thousands $((14 * bpl + 5))) of $rows bytes of pixels" \
               "$((size - 1))|at row 42 of 43: $(thousands $((43 * bpl - 1))) of $rows bytes of pixels"; do
        where=${cut#*|} cut=${cut%%|*}
        head -c "$cut" z_pseudo8.xwd > cut.xwd
        run load cut.xwd cut.png
        if [ "$status" -eq 1 ] && [ "$out" = "cut.xwd: truncated $where" ]; then
            pass
        else
            fail "load of the first $cut bytes: '$out' (status $status)"
        fi
    done
}

# --- refusals name the field and its value -----------------------------------
section_refusals() {
    # mkxwd OUT X11|X10 FIELD=VALUE... [--pixels=N] [--colors=N]: a header (most
    # significant byte first, no window name), N colour entries and N bytes of
    # pixels (zero).
    mkxwd() {
        python3 - "$@" <<'PY'
import struct, sys
out, variant, *args = sys.argv[1:]
pixels = colors = 0
f = {}
for a in args:
    k, v = a.split('=')
    if k == '--pixels': pixels = int(v)
    elif k == '--colors': colors = int(v)
    else: f[k] = int(v)
if variant == 'X11':
    names = ["header_size", "file_version", "pixmap_format", "pixmap_depth", "pixmap_width",
             "pixmap_height", "xoffset", "byte_order", "bitmap_unit", "bitmap_bit_order",
             "bitmap_pad", "bits_per_pixel", "bytes_per_line", "visual_class", "red_mask",
             "green_mask", "blue_mask", "bits_per_rgb", "colormap_entries", "ncolors",
             "window_width", "window_height", "window_x", "window_y", "window_bdrwidth"]
    d = dict(header_size=100, file_version=7, pixmap_format=2, pixmap_depth=8, byte_order=1,
             bitmap_unit=8, bitmap_bit_order=1, bitmap_pad=8, bits_per_pixel=8, bits_per_rgb=8,
             visual_class=3, ncolors=colors, colormap_entries=colors)
    d.update(f)
    head = struct.pack('>25I', *[d.get(n, 0) & 0xffffffff for n in names])
    cmap = b''.join(struct.pack('>IHHHBB', i, i * 257, i * 257, i * 257, 7, 0) for i in range(colors))
else:
    d = dict(header_size=40, file_version=6, display_planes=8, pixmap_format=1, window_ncolors=colors)
    d.update(f)
    head = struct.pack('>7I', *[d.get(n, 0) & 0xffffffff for n in
                                ["header_size", "file_version", "display_type", "display_planes",
                                 "pixmap_format", "pixmap_width", "pixmap_height"]])
    head += struct.pack('>6h', *[d.get(n, 0) for n in ["window_width", "window_height", "window_x",
                                                      "window_y", "window_bdrwidth", "window_ncolors"]])
    cmap = b''.join(struct.pack('>4H', i, i * 257, i * 257, i * 257) for i in range(max(colors, 0)))
with open(out, 'wb') as o:
    o.write(head + cmap + bytes(pixels))
PY
    }
    mkxwd pad24.xwd X11 pixmap_width=4 pixmap_height=2 bytes_per_line=4 bitmap_pad=24 --colors=2 --pixels=8
    mkxwd bpl2.xwd X11 pixmap_width=4 pixmap_height=2 bytes_per_line=2 --colors=2 --pixels=4
    mkxwd ncolors-1.xwd X10 pixmap_width=4 pixmap_height=2 window_ncolors=-1 --pixels=8
    # 1000 rows of 1600 32-bit pixels, cut where row 468 starts.
    mkxwd cut468.xwd X11 pixmap_width=1600 pixmap_height=1000 pixmap_depth=24 bits_per_pixel=32 \
        bitmap_unit=32 bitmap_pad=32 bytes_per_line=6400 visual_class=4 red_mask=16711680 \
        green_mask=65280 blue_mask=255 --pixels=2995200
    # As `xwd -root -xy` writes an 8-bit screen: 8 planes of 1000 rows of 200 bytes.
    mkxwd xy8.xwd X11 pixmap_format=1 pixmap_width=1600 pixmap_height=1000 bitmap_unit=32 \
        bitmap_pad=32 bytes_per_line=200 --colors=256 --pixels=1600000
    for c in "pad24.xwd|bitmap_pad 24: a writer puts 8, 16 or 32 here (malformed header)" \
             "bpl2.xwd|bytes_per_line 2: a writer puts pixmap_width x bits_per_pixel bits or more here (malformed header)" \
             "ncolors-1.xwd|window_ncolors -1 is negative (malformed X10 header)" \
             "cut468.xwd|truncated at row 468 of 1000: 2,995,200 of 6,400,000 bytes of pixels"; do
        f=${c%%|*} want=${c#*|}
        run load "$f" x.ppm
        [ "$status" -eq 1 ] && [ "$out" = "$f: $want" ] && pass || fail "load $f: '$out' ($status), want '$f: $want'"
        # info shows the header and the verdict, and exits as the load does.
        run info "$f"
        [ "$status" -eq 1 ] && grep -qxF "$f: $want" <<<"$out" && grep -qxF "  verdict            $want" <<<"$out" \
            && grep -q "^  header_size  *[0-9]" <<<"$out" && pass || fail "info $f: '$out' ($status)"
    done
    run -v load ncolors-1.xwd x.ppm
    [ "$out" = "ncolors-1.xwd: window_ncolors -1 is negative (malformed X10 header) (-1)" ] && pass \
        || fail "-v load ncolors-1.xwd: '$out'"
    run info --json cut468.xwd pad24.xwd
    if [ "$status" -eq 1 ] && jq -e '(.[0].verdict | .kind == "truncated" and .region == "pixel_rows" and
            .row == 468 and .rows == 1000 and .present == 2995200 and .needed == 6400000 and .fields == [])
            and (.[1].verdict | .kind == "malformed" and .fields == ["bitmap_pad"] and .value == 24 and
            .region == null and .present == null) and (.[0].error | startswith("truncated at row 468"))' \
            <<<"$(sed -n '/^\[/,$p' <<<"$out")" > /dev/null; then
        pass
    else
        fail "info --json verdicts: $out ($status)"
    fi
    run info xy8.xwd
    [ "$status" -eq 0 ] && grep -qF "data size (height x bytes_per_line) 200000 bytes, pixels in the file 1600000 bytes," <<<"$out" \
        && grep -qx "  verdict  *sound" <<<"$out" && pass || fail "info of an XY dump: '$out' ($status)"

    # A cap names the fields its figure comes from, the figures in thousands;
    # a failed signature test names its field where bytes 0 to 7 look like a header.
    mkxwd end2g.xwd X11 header_size=2147483632 pixmap_width=4 pixmap_height=3072 bytes_per_line=4
    mkxwd z70k.xwd X11 pixmap_width=70000 pixmap_height=70000 bytes_per_line=70000 --pixels=8
    mkxwd ncolors70k.xwd X11 pixmap_width=4 pixmap_height=2 bytes_per_line=4 ncolors=70000 --pixels=8
    mkxwd version8.xwd X11 file_version=8 pixmap_width=4 pixmap_height=2 bytes_per_line=4 --pixels=8
    mkxwd hsize50.xwd X11 header_size=50 pixmap_width=4 pixmap_height=2 bytes_per_line=4 --pixels=8
    for c in "end2g.xwd|header_size 2147483632, ncolors 0, bytes_per_line 4 and pixmap_height 3072: the end of the pixel data 2,147,495,920 passes the module's limit of 2,147,483,647 bytes" \
             "z70k.xwd|bytes_per_line 70000 and pixmap_height 70000: the pixel data 4,900,000,000 passes the module's limit of 2,147,483,647 bytes" \
             "ncolors70k.xwd|ncolors 70000 passes the module's limit of 256 at pixmap_depth 8 or less" \
             "version8.xwd|file_version 8: an X11 dump has 7, an X10 dump 6" \
             "hsize50.xwd|header_size 50: an X11 header has at least 100 bytes"; do
        f=${c%%|*} want=${c#*|}
        run load "$f" x.ppm
        [ "$status" -eq 1 ] && [ "$out" = "$f: $want" ] && [ ! -e x.ppm ] && pass || fail "load $f: '$out' ($status), want '$f: $want'"
        run info "$f"
        [ "$status" -eq 1 ] && grep -qxF "$f: $want" <<<"$out" && pass || fail "info $f: '$out' ($status)"
    done
    run -v load version8.xwd x.ppm
    [ "$out" = "version8.xwd: file_version 8: an X11 dump has 7, an X10 dump 6 (-9)" ] && pass || fail "-v load version8.xwd: '$out'"
    # The data size line says when the 32-bit figure wrapped.
    run info z70k.xwd
    grep -qF "data size (height x bytes_per_line) 605032704 bytes, wrapped to 32 bits from 4,900,000,000, compression" <<<"$out" \
        && pass || fail "info z70k.xwd says nothing of the wrap: '$out'"
    run info xy8.xwd
    grep -q "wrapped" <<<"$out" && fail "info xy8.xwd speaks of a wrap: '$out'" || pass
    run info --json end2g.xwd z70k.xwd ncolors70k.xwd version8.xwd pad24.xwd xy8.xwd
    if jq -e '(.[0].verdict | .kind == "cap_passed" and .fields == ["header_size", "ncolors", "bytes_per_line", "pixmap_height"]
            and .figure == "the end of the pixel data" and .value == 2147495920)
            and (.[1].verdict | .fields == ["bytes_per_line", "pixmap_height"] and .figure == "the pixel data" and .value == 4900000000)
            and .[1].module.data_size == 605032704 and .[1].module.data_size_whole == 4900000000
            and (.[2].verdict | .fields == ["ncolors"] and .figure == "ncolors" and .value == 70000)
            and (.[3].verdict | .kind == "not_xwd" and .fields == ["file_version"] and .value == 8) and .[3].header == null
            and .[5].module.data_size_whole == 200000 and .[5].verdict.fields == []' \
            <<<"$(sed -n '/^\[/,$p' <<<"$out")" > /dev/null; then
        pass
    else
        fail "info --json caps: $out"
    fi

    # Values read by a rule rather than as written: info notes the rule, and
    # its exit status stays the load's.
    mkxwd order5.xwd X11 pixmap_width=4 pixmap_height=2 bytes_per_line=4 byte_order=5 --colors=2 --pixels=8
    mkxwd bitorder5.xwd X11 pixmap_depth=1 bits_per_pixel=1 pixmap_width=4 pixmap_height=2 bytes_per_line=4 \
        bitmap_bit_order=5 --colors=2 --pixels=8
    mkxwd class6.xwd X11 pixmap_depth=24 bits_per_pixel=32 bitmap_unit=32 bitmap_pad=32 pixmap_width=4 pixmap_height=2 \
        bytes_per_line=16 visual_class=6 red_mask=16711680 green_mask=65280 blue_mask=255 --pixels=32
    mkxwd class6cut.xwd X11 pixmap_width=4 pixmap_height=2 bytes_per_line=4 visual_class=7 --colors=2 --pixels=5
    mkxwd class6bare.xwd X11 pixmap_width=4 pixmap_height=2 bytes_per_line=4 visual_class=6 --pixels=8
    for c in "order5.xwd|0|byte_order 5 is read as LSBFirst (any value but 1)" \
             "bitorder5.xwd|0|bitmap_bit_order 5 is read as MSBFirst (any value but 0)" \
             "class6.xwd|0|visual_class 6 is read by its masks, as DirectColor is (any value above 5)" \
             "class6cut.xwd|1|visual_class 7 is read through its colormap, as PseudoColor is (any value above 5)" \
             "class6bare.xwd|0|visual_class 6 gets no palette from the module (any value above 5)"; do
        f=${c%%|*} rest=${c#*|} want_status=${rest%%|*} want=${rest#*|}
        run info "$f"
        [ "$status" -eq "$want_status" ] && grep -qxF "  note               $want" <<<"$out" && [ "$(grep -c '^  note ' <<<"$out")" -eq 1 ] \
            && pass || fail "info $f: '$out' ($status), want the note '$want'"
        run info --json "$f"
        jq -e --arg n "$want" '.[0].notes == [$n]' <<<"$(sed -n '/^\[/,$p' <<<"$out")" > /dev/null && pass || fail "info --json $f: $out"
    done
    run info pad24.xwd xy8.xwd
    grep -q '^  note ' <<<"$out" && fail "notes where no rule applies: '$out'" || pass
    # The rules are what the load does: byte_order 5 reads 16-bit pixels least
    # significant byte first, as byte_order 0 does.
    mkxwd order0_16.xwd X11 pixmap_depth=16 bits_per_pixel=16 bitmap_unit=16 bitmap_pad=16 pixmap_width=2 pixmap_height=1 \
        bytes_per_line=4 visual_class=4 red_mask=63488 green_mask=2016 blue_mask=31 byte_order=0
    mkxwd order5_16.xwd X11 pixmap_depth=16 bits_per_pixel=16 bitmap_unit=16 bitmap_pad=16 pixmap_width=2 pixmap_height=1 \
        bytes_per_line=4 visual_class=4 red_mask=63488 green_mask=2016 blue_mask=31 byte_order=5
    for f in order0_16.xwd order5_16.xwd; do printf '\x00\xf8\x1f\x00' >> "$f"; done
    run load order0_16.xwd o0.ppm
    run load order5_16.xwd o5.ppm
    [ "$status" -eq 0 ] && cmp -s o0.ppm o5.ppm && pass || fail "byte_order 5 is not read as LSBFirst: '$out'"

    # Every seed and XWD regression: info exits 0 exactly when load succeeds, and
    # a header's refusal names its field and value.
    seeds=("$here"/../fuzz/seeds/load/* "$here"/../fuzz/regressions/{load,info,hostload}/*)
    for f in "${seeds[@]}"; do
        name=${f##*/}
        run info "$f"
        info_status=$status info_out=$out
        run load "$f" seed.ppm
        if [ $((info_status == 0)) -eq $((status == 0)) ]; then
            pass
        else
            fail "$name: info exits $info_status, load $status: $info_out / $out"
        fi
        if grep -q '(malformed\|(unsupported\|limit of' <<<"$out"; then
            grep -Eq ': [a-z_]+( and [a-z_]+)* -?[0-9]+( is |: )' <<<"$out" && pass || fail "$name: '$out' names no field and value"
        fi
    done
}

# --- save: read back by xwdtopnm --------------------------------------------
section_save() {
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
    save_exact photo.png 32

    # Every source kind the host reads gives the same file.
    run save photo.png ref.xwd --depth 32
    for src in photo.ppm; do
        run save "$src" again.xwd --depth 32
        [ "$status" -eq 0 ] && cmp -s again.xwd ref.xwd && pass || fail "save from $src differs from PNG: $out"
    done
    convert photo.png photo.bmp
    run save photo.bmp again.xwd --depth 32
    [ "$status" -eq 0 ] && cmp -s again.xwd ref.xwd && pass || fail "save from BMP differs: $out"
    pnmtoplainpnm photo.ppm > plain.ppm 2>/dev/null
    pamdepth 65535 photo.ppm > deep.ppm 2>/dev/null
    pnmtoplainpnm deep.ppm > deep_plain.ppm 2>/dev/null
    for src in plain.ppm deep.ppm deep_plain.ppm; do
        run save "$src" again.xwd --depth 32
        [ "$status" -eq 0 ] && cmp -s again.xwd ref.xwd && pass || fail "save from $src differs from PNG: $out"
    done
    run save z_direct24.xwd again.xwd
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

    # X10 files: described as X10 and loaded back unchanged through the filter
    # (no --depth: 8 bits).
    for d in 1 4 8 default; do
        case $d in 1) pic=bw.png ;; 4) pic=grad.png ;; *) pic=photo.png ;; esac
        want_bpp=$([ $d = default ] && echo 8 || echo $d)
        [ "$want_bpp" -ge 8 ] && convert photo.png -colors 256 -depth 8 pal.png && pic=pal.png
        depth_arg=(--depth $d)
        [ $d = default ] && depth_arg=()
        run save "$pic" x10.xwd --format x10 "${depth_arg[@]}"
        [ "$status" -eq 0 ] || { fail "x10 save at depth $d: $out"; continue; }
        w=$(identify -format %w "$pic"); h=$(identify -format %h "$pic")
        run info x10.xwd
        grep -q "^x10.xwd: format X10, width $w, height $h, $want_bpp bits per pixel" <<<"$out" \
            && grep -qx "  display_planes  *$want_bpp" <<<"$out" && grep -qx "  pixmap_width  *$w" <<<"$out" \
            && grep -qx "  window_ncolors  *$((1 << want_bpp))" <<<"$out" && pass \
            || fail "x10 info at depth $d: $out"
        run load x10.xwd back.ppm
        [ "$status" -eq 0 ] && pngtopnm "$pic" 2>/dev/null | toppm8 | cmp -s - back.ppm && pass \
            || fail "x10 load back at depth $d: $out"
    done

    # Save failures: one line each, and nothing is destroyed.
    run save photo.png no/such/dir/out.xwd
    [ "$status" -eq 1 ] && [ "$out" = "no/such/dir/out.xwd: cannot create output file: No such file or directory" ] && pass \
        || fail "unwritable output: $out ($status)"
    # Depths the filter does not write are usage errors, and keep the old file.
    echo "precious" > keep.xwd
    for fd in "x11 2" "x11 16" "x11 24" "x11 0" "x10 16" "x10 24" "x10 32"; do
        read -r fmt d <<<"$fd"
        run save photo.png keep.xwd --format $fmt --depth $d
        [ "$status" -eq 2 ] && [ "$(wc -l <<<"$out")" -eq 1 ] && grep -q "^xwdhost: --depth:\? $d " <<<"$out" \
            && pass || fail "$fmt depth $d: $out ($status)"
        [ "$(cat keep.xwd)" = "precious" ] && pass || fail "a refused $fmt depth $d changed the existing file"
    done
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
    [ "$status" -eq 1 ] && [ "$out" = "missing.png: cannot open file: No such file or directory" ] && pass || fail "missing input: $out"
}

# --- every kind load writes, chosen by extension or --to, read back by save --
section_kinds() {
    # Each comes back through save and load as the picture the XWD file held.
    run load z_bw.xwd bw_direct.ppm
    run load z_gray.xwd gray_direct.ppm
    run load z_direct24.xwd rgb_direct.ppm
    kinds=("png z_direct24.xwd rgb" "png z_pseudo8.xwd pal" "png z_gray.xwd gray" "png z_bw.xwd bw"
           "ppm z_direct24.xwd rgb" "pgm z_gray.xwd gray" "pbm z_bw.xwd bw" "pam z_direct24.xwd rgb"
           "pam z_gray.xwd gray" "bmp z_direct24.xwd rgb" "bmp z_bw.xwd bw")
    run load z_pseudo8.xwd pal_direct.ppm
    for k in "${kinds[@]}"; do
        read -r kind src tag <<<"$k"
        for how in ext to; do
            if [ $how = ext ]; then run load "$src" "back.$kind"; f=back.$kind; else run load "$src" back.data --to "$kind"; f=back.data; fi
            [ "$status" -eq 0 ] || { fail "load $src as $kind ($how): $out"; continue; }
            run save "$f" back.xwd --to xwd
            [ "$status" -eq 0 ] && [ -z "$out" ] || { fail "save of load's $kind ($how) from $src: $out"; continue; }
            run load back.xwd back.ppm
            [ "$status" -eq 0 ] && cmp -s back.ppm "${tag}_direct.ppm" && pass || fail "$kind from $src ($how) read back by save differs: $out"
        done
    done
    # The kind asked for is the kind written, whatever the name says.
    for k in "ppm P6" "pgm P5" "pbm P4" "pam P7" "bmp BM"; do
        read -r kind magic <<<"$k"
        src=z_bw.xwd
        run load "$src" odd.png --to "$kind"
        [ "$status" -eq 0 ] && [ "$(head -c 2 odd.png)" = "$magic" ] && pass || fail "--to $kind over .png: $(head -c 2 odd.png) ($out)"
    done
    # PBM of a picture with colours other than black and white: refused, nothing written.
    rm -f x.pbm
    run load z_direct24.xwd x.pbm
    [ "$status" -eq 1 ] && [ "$(wc -l <<<"$out")" -eq 1 ] && grep -q '^z_direct24.xwd: ' <<<"$out" && [ ! -e x.pbm ] && pass \
        || fail "PBM of a colour picture: '$out' (status $status)"
}

# --- save: alpha laid on the background; PAM in --------------------------
section_alpha() {
    # Opaque pixels keep their colour, transparent ones take the background.
    convert -size 4x3 xc:'rgba(0,0,255,0)' -fill 'rgba(200,100,50,1)' -draw 'point 1,1' -draw 'point 3,2' png32:alpha.png
    convert alpha.png pam:alpha.pam 2>/dev/null
    for bg in default '#123456'; do
        [ $bg = default ] && want_bg='255 255 255' || want_bg='18 52 86'
        python3 -c '
import sys
bg = [int(v) for v in sys.argv[1].split()]
px = []
for y in range(3):
    for x in range(4):
        px += [200, 100, 50] if (x, y) in ((1, 1), (3, 2)) else bg
sys.stdout.buffer.write(b"P6\n4 3\n255\n" + bytes(px))' "$want_bg" > want_alpha.ppm
        for src in alpha.png alpha.pam; do
            bg_arg=(--background "$bg"); [ $bg = default ] && bg_arg=()
            run save "$src" alpha.xwd "${bg_arg[@]}"
            [ "$status" -eq 0 ] || { fail "save $src on $bg: $out"; continue; }
            run load alpha.xwd alpha_back.ppm
            cmp -s alpha_back.ppm want_alpha.ppm && pass || fail "$src laid on $bg differs"
        done
    done
    run save alpha.png alpha.xwd --background=#123456
    [ "$status" -eq 0 ] && pass || fail "--background=#123456: $out"

    # PNGs of every colour type and depth: a file and its interlaced twin (which
    # another decoder takes under Linux) give the same picture.
    png_variants=(
        "photo.png -depth 16|rgb16"
        "photo.png -colorspace gray -depth 16|gray16"
        "grad.png -colorspace gray -depth 2|gray2"
        "photo.png -colors 12 -type palette|pal"
        "alpha.png -type palettematte|paltrns"
        "alpha.png -colorspace gray -type grayscalematte|grayalpha"
        "alpha.png -depth 16|rgba16"
    )
    for v in "${png_variants[@]}"; do
        args=${v%|*} tag=${v#*|}
        convert $args "v_$tag.png" 2>/dev/null
        convert $args -interlace PNG "v_${tag}_il.png" 2>/dev/null
        run save "v_$tag.png" "v_$tag.xwd" --background '#336699'
        [ "$status" -eq 0 ] || { fail "save of a $tag PNG: $out"; continue; }
        run save "v_${tag}_il.png" "v_${tag}_il.xwd" --background '#336699'
        [ "$status" -eq 0 ] && cmp -s "v_$tag.xwd" "v_${tag}_il.xwd" && pass || fail "$tag PNG and its interlaced twin differ: $out"
    done

    # ref.xwd: the save section's reference (every source kind gives it).
    run save photo.png ref.xwd --depth 32
    # A name without .xwd gets a warning (and the file), unless --to xwd or -q.
    for c in "warn" "--to xwd" "-q" "--quiet"; do
        rm -f shot.img
        if [ "$c" = warn ]; then run save photo.png shot.img; else run save photo.png shot.img $c; fi
        if [ "$c" = warn ]; then
            [ "$status" -eq 0 ] && grep -q '^xwdhost: warning: shot.img does not end in .xwd' <<<"$out" && pass || fail "no warning for shot.img: '$out'"
        else
            [ "$status" -eq 0 ] && [ -z "$out" ] && pass || fail "save with $c still warns: '$out'"
        fi
        cmp -s shot.img ref.xwd && pass || fail "save to shot.img with '$c' wrote something else"
    done
}

# --- pipes and '-' -----------------------------------------------------------
section_pipes() {
    # cat IN | xwdhost ARGS: stdout in piped.out, stderr in $out.
    pipe_run() {
        local src=$1
        shift
        cat "$src" | "${runner[@]}" "$host" "$@" > piped.out 2> run.log
        status=$?
        out=$(tr -d '\r' < run.log)
    }
    run load z_direct24.xwd ref.png
    run load z_direct24.xwd ref.ppm
    # ref.xwd: the save section's reference (every source kind gives it).
    run save photo.png ref.xwd --depth 32
    pipe_run z_direct24.xwd load - pipe.png
    [ "$status" -eq 0 ] && cmp -s pipe.png ref.png && pass || fail "load - from a pipe: $out"
    pipe_run z_direct24.xwd load - - --to ppm
    [ "$status" -eq 0 ] && cmp -s piped.out ref.ppm && pass || fail "load - - --to ppm: $out"
    pipe_run z_direct24.xwd load - - --to bmp
    run load z_direct24.xwd ref.bmp
    [ "$status" -eq 0 ] && cmp -s piped.out ref.bmp && pass || fail "load - - --to bmp (a writer that seeks): $out"
    pipe_run photo.png save - -
    [ "$status" -eq 0 ] && [ -z "$out" ] && cmp -s piped.out ref.xwd && [ ! -e ./- ] && pass || fail "save - -: $out"
    pipe_run z_direct24.xwd save - - --format x10
    run save z_direct24.xwd ref10.xwd --format x10
    [ "$status" -eq 0 ] && cmp -s piped.out ref10.xwd && pass || fail "save of an XWD from a pipe: $out"
    pipe_run z_direct24.xwd info -
    [ "$status" -eq 0 ] && grep -q '^standard input: format X11, width 61, height 43' piped.out && pass || fail "info -: $(cat piped.out) $out"
    pipe_run foreign.xwd load - x.png
    [ "$status" -eq 1 ] && [ "$out" = "standard input: not an XWD file" ] && pass || fail "junk from a pipe: '$out'"
    # Past the in-memory limit the copy goes to a temporary file.
    run load bigpipe.xwd bigref.ppm
    pipe_run bigpipe.xwd load - - --to ppm
    [ "$status" -eq 0 ] && cmp -s piped.out bigref.ppm && pass || fail "a 9 MB dump through a pipe: $out"
    # A reader that stops early: Linux ends by SIGPIPE (141 in the shell) with
    # no message; Windows has no such signal, and the write fails (status 1).
    # Either way no temporary file stays (save writes standard output through one).
    for c in "load bigpipe.xwd - --to ppm" "save bigpipe.xwd - --depth 32"; do
        mkdir -p closed && rm -rf closed/* && cp bigpipe.xwd closed/
        # (Wine keeps a folder of its own in TMPDIR; its temporary files go elsewhere.)
        (cd closed && { [ ${#runner[@]} -gt 0 ] || export TMPDIR=$PWD; } && "${runner[@]}" "$host" $c 2> ../run.log | head -c 100 > ../head.out
         echo "${PIPESTATUS[0]}" > ../closed.status)
        status=$(cat closed.status) out=$(tr -d '\r' < run.log)
        if [ ${#runner[@]} -eq 0 ]; then
            [ "$status" -eq 141 ] && [ -z "$out" ] && pass || fail "$c into a closed pipe: '$out' ($status)"
        else
            [ "$status" -eq 1 ] && grep -q '^standard output: write failed: ' <<<"$out" && [ "$(grep -c . <<<"$out")" -eq 1 ] \
                && pass || fail "$c into a closed pipe: '$out' ($status)"
        fi
        [ "$(ls closed)" = bigpipe.xwd ] && [ "$(wc -c < head.out)" -eq 100 ] && pass || fail "$c into a closed pipe left: $(ls closed)"
    done
    if [ ${#runner[@]} -eq 0 ]; then
        pipe_run z_direct24.xwd load /dev/stdin pipe2.png
        [ "$status" -eq 0 ] && cmp -s pipe2.png ref.png && pass || fail "load /dev/stdin from a pipe: $out"
        run load <(cat z_direct24.xwd) pipe3.png
        [ "$status" -eq 0 ] && cmp -s pipe3.png ref.png && pass || fail "load <(...): $out"
    fi

    # A pipe from xwd of an X server of our own, the way screenshot scripts run.
    if command -v Xvfb >/dev/null && command -v xwd >/dev/null; then
        disp=
        for n in $(seq 300 399); do
            [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
            Xvfb :$n -nolisten tcp -screen 0 320x200x24 > xvfb.log 2>&1 &
            xvfb_pid=$!
            for _ in $(seq 50); do
                xdpyinfo -display :$n >/dev/null 2>&1 && { disp=:$n; break; }
                kill -0 $xvfb_pid 2>/dev/null || break
                sleep 0.1
            done
            [ -n "$disp" ] && break
            kill $xvfb_pid 2>/dev/null; xvfb_pid=
        done
        if [ -n "$disp" ]; then
            xwd -root -silent -display $disp > shot_ref.xwd
            xwd -root -silent -display $disp | "${runner[@]}" "$host" load - shot.png > run.log 2>&1
            status=$?
            out=$(tr -d '\r' < run.log)
            xwdtopnm_hi8 shot_ref.xwd > shot_want.ppm
            if [ "$status" -eq 0 ] && pngtopnm shot.png 2>/dev/null | toppm8 | cmp -s - shot_want.ppm; then pass; else fail "xwd | load - shot.png: $out"; fi
            # info's header against xwud's own dump of it, field by field.
            for f in shot_ref.xwd z_*.xwd; do
                xwud -dumpheader -display $disp -in "$f" > xwud.txt 2>&1
                run info --json "$f"
                verdict=$(python3 -c '
import json, sys
names = {"header size": "header_size", "file version": "file_version", "x offset": "xoffset",
         "num colors": "ncolors", "border width": "window_bdrwidth", "window name": "window_name"}
theirs = {}
for line in open(sys.argv[1]):
    key, sep, value = line.partition(":")
    if not sep or key == "sizeof(XWDheader)":
        continue
    key = names.get(key, key.replace(" ", "_"))
    value = value.strip()
    if key == "window_name":
        value = value[len("xwud:"):].strip() if value.startswith("xwud:") else value
    else:
        value = int(value)
    theirs[key] = value
ours = json.loads(sys.argv[2])[0]["header"]
bad = [k for k in theirs if ours.get(k) != theirs[k]]
print("ok" if len(theirs) == 26 and not bad else "differs in %s (%d fields): %s" % (bad, len(theirs), ours))
' xwud.txt "$(sed -n '/^\[/,$p' <<<"$out")" 2>&1)
                [ "$verdict" = ok ] && pass || fail "info $f against xwud -dumpheader: $verdict"
            done
            kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null; xvfb_pid=
        else
            fail "no Xvfb display could be started for the pipe test"
        fi
    fi
}

# --- outputs: in place only for what is no regular file ------------------
section_outputs() {
    if [ ${#runner[@]} -eq 0 ]; then
        # What the pipes and save sections compare with.
        run load z_direct24.xwd ref.png
        run load z_direct24.xwd ref.ppm
        run save photo.png ref.xwd --depth 32
        run load z_direct24.xwd /dev/null --to png
        [ "$status" -eq 0 ] && pass || fail "load to /dev/null: $out"
        run save photo.png /dev/null --to xwd
        [ "$status" -eq 0 ] && pass || fail "save to /dev/null: $out"
        mkfifo fifo
        for k in "load z_direct24.xwd ref.ppm --to ppm" "save photo.png ref.xwd --to xwd"; do
            read -r cmd src want extra <<<"$k"
            # The reader has the FIFO open before the writer starts: the module
            # opens its output read-write, which never waits for a reader.
            rm -f fifo.ready
            python3 -c '
import os, select, sys
fd = os.open("fifo", os.O_RDONLY | os.O_NONBLOCK)
open("fifo.ready", "w").close()
out = open("fifo.out", "wb")
p = select.poll(); p.register(fd, select.POLLIN)
while True:
    p.poll()
    try:
        b = os.read(fd, 65536)
    except BlockingIOError:
        continue
    if not b:
        break
    out.write(b)
' &
            reader=$!
            while [ ! -e fifo.ready ] && kill -0 $reader 2>/dev/null; do sleep 0.05; done
            run $cmd "$src" fifo $extra
            wait $reader
            [ "$status" -eq 0 ] && cmp -s fifo.out "$want" && pass || fail "$cmd into a FIFO: $out"
        done
        [ -p fifo ] && pass || fail "the FIFO was replaced"
        # A link's target is replaced, the link stays; permissions are kept.
        mkdir -p linked
        echo old > linked/target.png
        chmod 640 linked/target.png
        ln -sf target.png linked/link.png
        run load z_direct24.xwd linked/link.png
        [ "$status" -eq 0 ] && [ -L linked/link.png ] && cmp -s linked/target.png ref.png && pass || fail "output through a link: $out"
        [ "$(stat -c %a linked/target.png)" = 640 ] && pass || fail "replaced output lost its permissions: $(stat -c %a linked/target.png)"
        rm -f new.png
        (umask 027; "$host" load z_direct24.xwd new.png)
        [ "$(stat -c %a new.png)" = 640 ] && pass || fail "a new output ignores the umask: $(stat -c %a new.png)"
    else
        run load z_direct24.xwd NUL --to png
        [ "$status" -eq 0 ] && pass || fail "load to NUL: $out"
        run save photo.png NUL --to xwd
        [ "$status" -eq 0 ] && pass || fail "save to NUL: $out"
    fi
}

# --- a full disk: no failure passes for success, no old file is lost --------
section_fulldisk() {
    # Under a file-size limit of 16 KiB (SIGXFSZ ignored: writes fail with EFBIG),
    # which every output below exceeds. Each runs in a folder of its own, which
    # must hold afterwards exactly what it held before.
    convert -seed 5 -size 200x150 xc: +noise Random -colorspace gray -depth 8 pgm:- 2>/dev/null | pnmtoxwd > noise_gray.xwd 2>/dev/null
    convert -seed 5 -size 800x400 xc: +noise Random -monochrome pbm:- 2>/dev/null | pnmtoxwd > noise_bw.xwd 2>/dev/null
    run load noise.xwd noise.png
    # Wine under the limit reads a font configuration with no fonts: where
    # its 32-bit font cache is missing or stale it would write one, fail
    # under the limit and say so beside xwdhost's line.
    printf '<fontconfig/>\n' > no-fonts.conf
    limited_env=()
    [ ${#runner[@]} -eq 0 ] || limited_env=(env "FONTCONFIG_FILE=$work/no-fonts.conf")
    limited() {  # FOLDER ARGS...: xwdhost in FOLDER under the limit
        local dir=$1
        shift
        "${runner[@]}" "$host" --version > /dev/null 2>&1  # wine's server starts unlimited
        ( cd "$dir" && trap '' XFSZ && ulimit -f 16 && "${limited_env[@]}" "${runner[@]}" "$host" "$@" > ../run.log 2>&1
          echo $? > ../limited.status )
        status=$(cat limited.status)
        out=$(tr -d '\r' < run.log)
    }
    full_cases=(
        "load ../noise.xwd OUT.png"  "load ../noise.xwd OUT.ppm" "load ../noise_gray.xwd OUT.pgm"
        "load ../noise_bw.xwd OUT.pbm" "load ../noise.xwd OUT.pam" "load ../noise.xwd OUT.bmp"
        "save ../noise.png OUT.xwd" "save ../noise.xwd OUT.xwd --format x10"
    )
    i=0
    for c in "${full_cases[@]}"; do
        for existing in yes no; do
            i=$((i + 1))
            dir=full$i
            mkdir "$dir"
            outname=$(sed 's/.* \(OUT\.[a-z]*\).*/\1/' <<<"$c")
            [ $existing = yes ] && echo precious > "$dir/$outname"
            before=$(ls -A "$dir" | sort)
            limited "$dir" $c
            if [ "$status" -eq 1 ] && [ "$(wc -l <<<"$out")" -eq 1 ] && grep -q "^$outname: write failed: " <<<"$out"; then
                pass
            else
                fail "$c on a full disk: '$out' (status $status)"
            fi
            [ "$(ls -A "$dir" | sort)" = "$before" ] && pass || fail "$c on a full disk left: $(ls -A "$dir" | tr '\n' ' ')"
            if [ $existing = yes ]; then
                [ "$(cat "$dir/$outname")" = precious ] && pass || fail "$c on a full disk damaged the old output"
            fi
        done
    done
    # Standard output on a full disk: the failure is reported.
    for c in "load ../noise.xwd - --to ppm" "load ../noise.xwd - --to bmp" "save ../noise.png -"; do
        mkdir -p fullout
        "${runner[@]}" "$host" --version > /dev/null 2>&1
        ( cd fullout && trap '' XFSZ && ulimit -f 16 && "${limited_env[@]}" "${runner[@]}" "$host" $c > stdout.data 2> ../run.log
          echo $? > ../limited.status )
        status=$(cat limited.status)
        out=$(tr -d '\r' < run.log)
        [ "$status" -eq 1 ] && grep -q "^standard output: write failed: " <<<"$out" && pass || fail "$c to a full standard output: '$out' ($status)"
    done

    # A file system that is really full: a 64 KiB tmpfs, where mounting is
    # allowed (root); the outputs below need more than it has.
    mkdir -p small
    if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k tmpfs small 2>/dev/null; then
        mounted=$work/small
        want_reason="No space left on device"
        [ ${#runner[@]} -gt 0 ] && want_reason="Disk full"  # Wine's text for ERROR_DISK_FULL
        for c in "load noise.xwd small/OUT.ppm" "load noise.xwd small/OUT.png" "save noise.png small/OUT.xwd"; do
            rm -f small/*
            echo precious > small/OUT.${c##*.}
            name=small/OUT.${c##*.}
            run $c
            [ "$status" -eq 1 ] && [ "$out" = "$name: write failed: $want_reason" ] && pass \
                || fail "$c on a full tmpfs: '$out' ($status)"
            [ "$(ls -A small)" = "OUT.${c##*.}" ] && [ "$(cat "$name")" = precious ] && pass \
                || fail "$c on a full tmpfs left: $(ls -A small | tr '\n' ' ')"
        done
        umount small && mounted=
    fi
}

# --- signals: no temporary file stays ---------------------------------------
section_signals() {
    # Ended by a signal, xwdhost leaves no temporary file behind: here a pipe
    # that stalls while its copy fills a temporary file, and a reader of
    # standard output that goes away early.
    if [ ${#runner[@]} -eq 0 ]; then
        mkdir -p tmpdir
        for sig in TERM:143 HUP:129; do
            { cat bigpipe.xwd; sleep 4; } | TMPDIR=$work/tmpdir "$host" load - stalled.ppm 2> /dev/null &
            stalled=$!  # the last command of the pipeline: xwdhost
            sleep 1
            n_during=$(ls -A tmpdir | wc -l)
            kill -${sig%:*} $stalled
            wait $stalled
            status=$?
            wait
            [ "$n_during" -eq 1 ] && [ -z "$(ls -A tmpdir)" ] && [ ! -e stalled.ppm ] && [ "$status" -eq ${sig#*:} ] && pass \
                || fail "SIG${sig%:*} during the copy of a pipe: status $status, left: $(ls -A tmpdir | tr '\n' ' ') (during: $n_during)"
        done
        # Past the file size limit, where SIGXFSZ is not ignored: ended by it.
        mkdir -p xfsz
        (cd xfsz && ulimit -f 16 && "$host" load ../noise.xwd out.ppm 2> /dev/null; echo $? > ../xfsz.status)
        [ "$(cat xfsz.status)" -eq 153 ] && [ -z "$(ls -A xfsz)" ] && pass || fail "past the size limit: status $(cat xfsz.status), left: $(ls -A xfsz)"
        TMPDIR=$work/tmpdir "$host" load bigpipe.xwd - --to bmp | head -c 10 > /dev/null
        [ -z "$(ls -A tmpdir)" ] && pass || fail "a closed standard output left: $(ls -A tmpdir | tr '\n' ' ')"
    fi

    # Ctrl-C: every temporary file goes and the status is 130, in both builds
    # (under Wine a SIGINT to the process is its console's Ctrl-C event). Three
    # temporary files: the copy of a stalled standard input, the output of a
    # load that the host writes, and the output of a save that the module writes
    # through the core.
    if [ ${#runner[@]} -eq 0 ]; then
        temp_dir=$work/tmpdir
        export TMPDIR=$temp_dir
    else
        temp_dir=$(wine winepath -u "$(wine cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')" 2>/dev/null)
    fi
    convert -seed 3 -size 2500x2500 xc: +noise Random -depth 8 ppm:- 2>/dev/null | pnmtoxwd -directcolor > slowpng.xwd 2>/dev/null
    interrupt_case() {  # WATCH_DIR PATTERN ARGS...: Ctrl-C once PATTERN shows in WATCH_DIR
        local dir=$1 pattern=$2 seen=no
        shift 2
        "${runner[@]}" "$host" "$@" < "${stdin_from:-/dev/null}" > run.log 2>&1 &
        local pid=$!
        for _ in $(seq 1000); do
            ls -A "$dir" 2>/dev/null | grep -q -- "$pattern" && { seen=yes; break; }
            kill -0 $pid 2>/dev/null || break
            sleep 0.01
        done
        kill -INT $pid 2>/dev/null
        wait $pid
        status=$?
        left=$(ls -A "$dir" 2>/dev/null | grep -- "$pattern" | tr '\n' ' ')
        [ $seen = yes ] && [ "$status" -eq 130 ] && [ -z "$left" ] && pass \
            || fail "Ctrl-C of '$*': temporary file seen: $seen, status $status, left: '$left'"
    }
    mkdir -p "$temp_dir" intr
    set -m  # background jobs of their own, whose SIGINT is not ignored
    rm -f fifo_in && mkfifo fifo_in
    { cat bigpipe.xwd; sleep 6; } > fifo_in &
    feeder=$!
    stdin_from=fifo_in interrupt_case "$temp_dir" '^\.xwdhost-input' load - intr/stalled.ppm
    kill $feeder 2>/dev/null; wait $feeder 2>/dev/null
    interrupt_case intr '^\.slow\.png\.' load slowpng.xwd intr/slow.png
    interrupt_case intr '^\.slow\.xwd\.' save slowpng.xwd intr/slow.xwd --depth 8
    set +m
    [ -z "$(ls -A intr)" ] && pass || fail "Ctrl-C left outputs: $(ls -A intr | tr '\n' ' ')"
    unset TMPDIR
}

# --- batch: one bad file among good ones ---------------------------------
section_batch() {
    # What the kinds and save sections compare with.
    run load z_gray.xwd gray_direct.ppm
    run load z_bw.xwd bw_direct.ppm
    run save photo.png ref.xwd --depth 32
    mkdir -p batch batch2
    run load z_pseudo8.xwd foreign.xwd z_gray.xwd -o batch
    [ "$status" -eq 1 ] && [ "$out" = "foreign.xwd: not an XWD file" ] && pass || fail "batch load: '$out' ($status)"
    [ "$(ls batch | tr '\n' ' ')" = "z_gray.png z_pseudo8.png " ] && pass || fail "batch load wrote: $(ls batch | tr '\n' ' ')"
    run load z_gray.xwd gray_ref.png
    cmp -s batch/z_gray.png gray_ref.png && pass || fail "batch load's z_gray.png differs"
    run load z_gray.xwd z_bw.xwd --output-dir=batch2 --to ppm
    [ "$status" -eq 0 ] && cmp -s batch2/z_gray.ppm gray_direct.ppm && cmp -s batch2/z_bw.ppm bw_direct.ppm && pass || fail "batch --to ppm: $out"
    run save photo.png missing.png bw.pbm -o batch
    [ "$status" -eq 1 ] && [ "$out" = "missing.png: cannot open file: No such file or directory" ] && pass || fail "batch save: '$out' ($status)"
    cmp -s batch/photo.xwd ref.xwd && [ -f batch/bw.xwd ] && [ ! -e batch/missing.xwd ] && pass || fail "batch save wrote: $(ls batch | tr '\n' ' ')"
    mkdir -p same
    cp z_gray.xwd same/z_bw.xwd
    run load z_bw.xwd same/z_bw.xwd -o batch2
    [ "$status" -eq 2 ] && grep -q "^xwdhost: .*z_bw.xwd and same/z_bw.xwd would both be written to batch2.z_bw.png$" <<<"${out%; try*}" \
        && pass || fail "batch with two inputs of one name: '$out' ($status)"
    # -o makes its folder, parents and all; a file of that name is refused.
    run load z_gray.xwd z_bw.xwd -o new_dir/deeper
    [ "$status" -eq 0 ] && [ "$(ls new_dir/deeper | tr '\n' ' ')" = "z_bw.png z_gray.png " ] && pass || fail "batch into a missing folder: '$out' ($status)"
    run save photo.png -o new_dir/deeper
    [ "$status" -eq 0 ] && cmp -s new_dir/deeper/photo.xwd ref.xwd && pass || fail "save into an existing folder: '$out' ($status)"
    for d in z_gray.xwd z_gray.xwd/under; do
        run load z_bw.xwd -o $d
        case $d in */*) want="$d: cannot create directory: z_gray.xwd is not a directory" ;;
                   *) want="$d: exists and is not a directory" ;; esac
        [ "$status" -eq 1 ] && [ "$out" = "$want" ] && [ -f z_gray.xwd ] && pass || fail "-o $d: '$out' ($status)"
    done

    # -j: conversions side by side report in the order of the inputs and write
    # what one at a time writes; jobs times threads stay within the processors.
    jobs_in=()
    for i in $(seq 1 12); do
        convert -seed $i -size 90x70 plasma: -depth 8 ppm:- 2>/dev/null | pnmtoxwd -directcolor > "j$i.xwd" 2>/dev/null
        jobs_in+=("j$i.xwd")
    done
    printf 'junk' > j4.xwd
    head -c $(($(be32 j9.xwd 0) + 12 * $(be32 j9.xwd 76) + 8 * $(be32 j9.xwd 48) + 10)) j9.xwd > j9b.xwd && mv j9b.xwd j9.xwd
    mkdir -p serial parallel psave
    run load "${jobs_in[@]}" -o serial -j 1 --threads 1
    serial_out=$out serial_status=$status
    run load "${jobs_in[@]}" -o parallel -j 4
    [ "$status" -eq 1 ] && [ "$serial_status" -eq 1 ] && [ "$out" = "$serial_out" ] \
        && [ "$out" = "j4.xwd: not an XWD file (4 bytes)"$'\n'"j9.xwd: truncated at row 8 of 70: $(thousands $((8 * $(be32 j9.xwd 48) + 10))) of $(thousands $((70 * $(be32 j9.xwd 48)))) bytes of pixels" ] && pass \
        || fail "-j 4 reports '$out' ($status), one at a time '$serial_out' ($serial_status)"
    diff -r serial parallel > /dev/null && [ "$(ls parallel | wc -l)" -eq 10 ] && pass || fail "-j 4 wrote other files than -j 1"
    run save serial/*.png -o psave -j 3
    [ "$status" -eq 0 ] && [ "$(ls psave | wc -l)" -eq 10 ] && pass || fail "save -j 3: $out ($status)"
    # Too many asked is cut, threads first: a line says so, and -q silences it.
    for c in "-j 2 --threads 2|-j 2 with --threads 1" "-j 3|-j 2" "--threads 3|--threads 2" \
             "-j 1 --threads 20|-j 1 with --threads 2" "-j 2 --threads 1|" "--threads 2|" "-j 3 -q|"; do
        args=${c%|*} want=${c#*|}
        rm -f batch2/z_gray.png batch2/z_bw.png
        taskset -c 0-1 "${runner[@]}" "$host" load z_gray.xwd z_bw.xwd -o batch2 $args > run.log 2>&1
        status=$?
        out=$(tr -d '\r' < run.log)
        if [ -n "$want" ]; then
            [ "$status" -eq 0 ] && grep -q "^xwdhost: note: .* asks for [0-9]* processors; this process has 2, so $want is used$" <<<"$out" \
                && [ "$(grep -c . <<<"$out")" -eq 1 ] && pass || fail "$args on 2 processors: '$out' ($status)"
        else
            [ "$status" -eq 0 ] && [ -z "$out" ] && pass || fail "$args on 2 processors: '$out' ($status)"
        fi
        cmp -s batch2/z_gray.png gray_ref.png && pass || fail "$args on 2 processors wrote no z_gray.png"
    done
    taskset -c 0-1 "${runner[@]}" "$host" save photo.png -o batch2 -j 5 > run.log 2>&1
    status=$? out=$(tr -d '\r' < run.log)
    [ "$status" -eq 0 ] && [ "$out" = "xwdhost: note: -j 5 asks for 5 processors; this process has 2, so -j 2 is used" ] && pass \
        || fail "save -j 5 on 2 processors: '$out' ($status)"

    # No silent overwrite of the input, by any name: itself, another spelling,
    # a symbolic link, a hard link. --force writes all the same.
    mkdir -p self
    cp z_gray.xwd self/in.xwd
    run load z_gray.xwd self/in.png
    cp self/in.png self/pic.png
    ln -s in.xwd self/soft.xwd
    ln self/in.xwd self/hard.xwd
    for c in "load self/in.xwd self/in.xwd --to png" "load self/in.xwd ./self//in.xwd --to png" \
             "load self/in.xwd self/soft.xwd --to ppm" "load self/in.xwd self/hard.xwd --to png" \
             "save self/pic.png self/pic.png -q" "save self/pic.png self/../self/pic.png --to xwd"; do
        read -r cmd src dst extra <<<"$c"
        run $c
        [ "$status" -eq 1 ] && [ "$out" = "$dst: is the input $src itself; refused without --force" ] && pass \
            || fail "$c: '$out' ($status)"
    done
    cmp -s self/in.xwd z_gray.xwd && cmp -s self/pic.png self/in.png && pass || fail "a refused overwrite changed the input"
    run load self/in.xwd self/hard.xwd --to png --force
    [ "$status" -eq 0 ] && cmp -s self/hard.xwd self/in.png && pass || fail "--force: $out ($status)"

    # In a batch, another job's input counts as well: here a.png's output is,
    # by a hard link, the c.xwd the other job reads, whichever runs first.
    mkdir -p cross/in
    cp self/pic.png cross/a.png
    cp z_gray.xwd cross/a.xwd
    ln cross/a.xwd cross/in/c.xwd
    for j in 1 2; do
        rm -f cross/c.xwd
        run save cross/a.png cross/in/c.xwd -o cross -q -j $j
        [ "$status" -eq 1 ] && [ "${out//\\//}" = "cross/a.xwd: is another input of this batch, cross/in/c.xwd; refused without --force" ] \
            && cmp -s cross/in/c.xwd z_gray.xwd && [ -s cross/c.xwd ] && pass \
            || fail "save batch over another job's input, -j $j: '$out' ($status)"
    done
    # One job at a time: Windows cannot replace a file another job holds open.
    run save cross/a.png cross/in/c.xwd -o cross -q --force -j 1
    [ "$status" -eq 0 ] && ! cmp -s cross/a.xwd z_gray.xwd && pass || fail "save --force over a batch input: $out ($status)"
}

# --- a file cut short, written all the same with --partial ----------------
section_partial() {
    # The 8-bit ZPixmap, and the same picture as `xwd -xy` stores it: 8 planes
    # of 43 rows of 8 bytes, the most significant plane first.
    python3 - z_im_pal.xwd xy_pal.xwd <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
f = list(struct.unpack('>25I', d[:100]))
w, h, bpl, data = f[4], f[5], f[12], f[0] + 12 * f[19]
assert f[2] == 2 and f[3] == 8 and f[11] == 8
pbpl = (w + 31) // 32 * 4
planes = bytearray()
for bit in range(7, -1, -1):
    for y in range(h):
        row = bytearray(pbpl)
        for x in range(w):
            if d[data + y * bpl + x] >> bit & 1:
                row[x >> 3] |= 0x80 >> (x & 7)
        planes += row
f[2], f[7], f[8], f[9], f[10], f[12] = 1, 1, 32, 1, 32, pbpl
open(sys.argv[2], 'wb').write(struct.pack('>25I', *f) + d[100:data] + planes)
PY
    # keep WHOLE.ppm ROWS RRGGBB: the first ROWS rows of WHOLE, the rest RRGGBB.
    keep() {
        python3 - "$@" <<'PY'
import sys
whole, rows, fill = sys.argv[1], int(sys.argv[2]), bytes.fromhex(sys.argv[3])
d = open(whole, 'rb').read()
magic, w, h, maxval, pixels = d.split(None, 4)
w, h = int(w), int(h)
assert magic == b'P6' and maxval == b'255'
sys.stdout.buffer.write(b'P6\n%d %d\n255\n' % (w, h) + pixels[:rows * w * 3] + fill * (w * (h - rows)))
PY
    }
    # Any output as 8-bit PPM.
    asppm() {
        case $1 in
        *.png) pngtopnm "$1" 2>/dev/null | toppm8 ;;
        *.bmp) bmptopnm "$1" 2>/dev/null | toppm8 ;;
        *.pam) pamtopnm "$1" 2>/dev/null | toppm8 ;;
        *) toppm8 < "$1" ;;
        esac
    }
    for f in z_direct24 z_im_pal z_bw xy_pal; do
        run load $f.xwd $f.whole.ppm
        [ "$status" -eq 0 ] || fail "load $f.xwd: $out"
        eval "${f}_data=$(($(be32 $f.xwd 0) + 12 * $(be32 $f.xwd 76)))" "${f}_bpl=$(be32 $f.xwd 48)"
    done
    cmp -s xy_pal.whole.ppm z_im_pal.whole.ppm && pass || fail "the XY dump does not load as its ZPixmap"
    xy_data=$xy_pal_data xy_size=$(stat -c %s xy_pal.xwd)
    # FILE|BYTES KEPT|ROWS KEPT|WHAT IS SAID OF THE PLANES: in the pixel rows
    # of a ZPixmap, in the colormap, in an XY dump's early and last planes.
    cut_cases=(
        "z_direct24|$((z_direct24_data + 14 * z_direct24_bpl + 5))|14|"
        "z_direct24|$(($(stat -c %s z_direct24.xwd) - 1))|42|"
        "z_direct24|$((z_direct24_data + 3))|0|"
        "z_im_pal|$((z_im_pal_data + 30 * z_im_pal_bpl))|30|"
        "z_im_pal|$((z_im_pal_data - 7))|0|"
        "z_bw|$((z_bw_data + 2 * z_bw_bpl + 1))|2|"
        "xy_pal|$((xy_data + 3 * 344 + 10))|0|row 0 is cut in plane 4 of 8"
        "xy_pal|$((xy_data + 7 * 344))|0|row 0 is cut in plane 7 of 8"
        "xy_pal|$((xy_data + 7 * 344 + 5 * 8 + 3))|5|row 5 is cut in plane 7 of 8"
        "xy_pal|$((xy_size - 1))|42|row 42 is cut in plane 7 of 8"
    )
    xy_why="an XY dump gives a row only once all its planes are read"
    for c in "${cut_cases[@]}"; do
        IFS='|' read -r f bytes rows planes <<<"$c"
        whole=$f.whole.ppm src=$f.xwd
        head -c "$bytes" "$src" > cut.xwd
        label="$f cut after $bytes bytes"
        note=${planes:+ ($planes: $xy_why)}
        # Without --partial: refused, nothing written.
        rm -f cut.png
        run load cut.xwd cut.png
        refusal=$out
        [ "$status" -eq 1 ] && grep -q '^cut.xwd: truncated ' <<<"$out" && [ "$(wc -l <<<"$out")" -eq 1 ] && [ ! -e cut.png ] \
            && pass || fail "$label without --partial: '$out' ($status)"
        # info tells what --partial keeps, from the same verdict.
        run info cut.xwd
        if [ "$rows" -gt 0 ]; then kept="rows 0-$((rows - 1)) of $(be32 "$src" 20)"; else kept="no row"; fi
        grep -qxF "  load --partial     keeps $kept$note" <<<"$out" && pass || fail "info $label: '$out'"
        run info --json cut.xwd
        jq -e ".[0].verdict.partial_rows == $rows" <<<"$(sed -n '/^\[/,$p' <<<"$out")" > /dev/null && pass \
            || fail "info --json $label: $out"
        if [ "$rows" -eq 0 ]; then
            # Nothing to keep is a failure, worded as the refusal and saying so.
            run load cut.xwd cut.png --partial
            want="$refusal; no row to keep${planes:+ ($xy_why)}"
            [ "$status" -eq 1 ] && [ "$out" = "$want" ] && [ ! -e cut.png ] && pass \
                || fail "load --partial $label: '$out' ($status), want '$want'"
            continue
        fi
        # The rows the file holds, then the fill, for each output type.
        for fill in "" "#3366cc"; do
            hex=${fill#\#}
            for ext in ppm png bmp pam pbm; do
                [ "$ext" = pbm ] && [ "$f" != z_bw ] && continue
                run load cut.xwd "cut.$ext" --partial ${fill:+--fill "$fill"}
                if [ "$ext" = pbm ] && [ -n "$fill" ]; then
                    # The fill is one of the picture's colours: no longer black and white.
                    [ "$status" -eq 1 ] && [ ! -e cut.pbm ] && pass || fail "load --partial $label to pbm with a colour: '$out' ($status)"
                    continue
                fi
                want="cut.xwd: kept rows 0-$((rows - 1)) of $(be32 "$src" 20); the rest is #${hex:-000000}$note"
                keep "$whole" "$rows" "${hex:-000000}" > want.ppm
                asppm "cut.$ext" > got.ppm
                [ "$status" -eq 0 ] && [ "$out" = "$want" ] && cmp -s got.ppm want.ppm && pass \
                    || fail "load --partial ${fill:+--fill $fill }$label to .$ext: '$out' ($status), want '$want'"
                rm -f "cut.$ext"
            done
        done
        # -q: the same picture, not a word.
        run load cut.xwd cut.ppm --partial -q
        [ "$status" -eq 0 ] && [ -z "$out" ] && cmp -s cut.ppm <(keep "$whole" "$rows" 000000) && pass \
            || fail "load --partial -q $label: '$out' ($status)"
    done

    # From standard input, and in a batch, where each line comes in its
    # input's order and a whole file says nothing.
    head -c $((z_direct24_data + 14 * z_direct24_bpl + 5)) z_direct24.xwd > cut1.xwd
    head -c $((xy_size - 1)) xy_pal.xwd > cut2.xwd
    run load - stdin.ppm --partial < cut1.xwd
    [ "$status" -eq 0 ] && [ "$out" = "standard input: kept rows 0-13 of 43; the rest is #000000" ] \
        && cmp -s stdin.ppm <(keep z_direct24.whole.ppm 14 000000) && pass || fail "load --partial from standard input: '$out' ($status)"
    run load cut1.xwd z_bw.xwd cut2.xwd -o batch --partial --fill '#FFFFFF' -j 3
    want="cut1.xwd: kept rows 0-13 of 43; the rest is #ffffff
cut2.xwd: kept rows 0-41 of 43; the rest is #ffffff (row 42 is cut in plane 7 of 8: $xy_why)"
    [ "$status" -eq 0 ] && [ "$out" = "$want" ] && [ -s batch/cut1.png ] && [ -s batch/z_bw.png ] && [ -s batch/cut2.png ] \
        && pass || fail "load --partial in a batch: '$out' ($status)"

    # A gzip stream that ends early: its cause first, then what was kept.
    gzip -9c z_direct24.xwd | head -c 3000 > cut.xwd.gz
    run info cut.xwd.gz
    rows=$(sed -n 's/^  load --partial     keeps rows 0-\([0-9]*\) of 43$/\1/p' <<<"$out")
    run load cut.xwd.gz gz.ppm --partial
    if [ -n "$rows" ] && [ "$status" -eq 0 ] && [ "$out" = "cut.xwd.gz: gzip stream ends early after 3,000 bytes; kept rows 0-$rows of 43; the rest is #000000" ] \
        && cmp -s gz.ppm <(keep z_direct24.whole.ppm $((rows + 1)) 000000); then
        pass
    else
        fail "load --partial of a cut gzip stream: '$out' ($status), info keeps rows 0-$rows"
    fi

    # A thumbnail of a cut file is that of the picture --partial writes.
    run load cut2.xwd filled.ppm --partial --fill '#3366cc' -q
    run save filled.ppm filled.xwd
    run load filled.xwd want-thumb.png --size 16
    run load cut2.xwd thumb.png --partial --fill '#3366cc' --size 16
    [ "$status" -eq 0 ] && [ "$out" = "cut2.xwd: kept rows 0-41 of 43; the rest is #3366cc (row 42 is cut in plane 7 of 8: $xy_why)" ] \
        && [ -s thumb.png ] && cmp -s thumb.png want-thumb.png && pass || fail "load --partial --size: '$out' ($status)"

    # --fill: a colour, and only with --partial.
    for c in "load cut1.xwd x.png --fill #000000" "load cut1.xwd x.png --partial --fill #12345" \
             "load cut1.xwd x.png --partial --fill=red"; do
        run $c
        [ "$status" -eq 2 ] && [ ! -e x.png ] && grep -q "^xwdhost: .*--fill.*; try 'xwdhost --help'$" <<<"$out" && pass \
            || fail "usage error '$c': '$out' ($status)"
    done
    run load --help
    grep -q -- '--fill #RRGGBB ' <<<"$out" && grep -q -- '--partial ' <<<"$out" && pass || fail "load --help lacks --partial or --fill: $out"
}

# --- Unicode names -------------------------------------------------------
section_unicode() {
    cp z_pseudo8.xwd 日本.xwd
    run info 日本.xwd
    grep -q '^日本.xwd: format X11, width 61, height 43' <<<"$out" && [ "$status" -eq 0 ] && pass || fail "info 日本.xwd: '$out'"
    run load 日本.xwd 日本.png
    run load z_pseudo8.xwd ref_pal.png
    [ "$status" -eq 0 ] && cmp -s 日本.png ref_pal.png && pass || fail "load 日本.xwd: $out"
    run save 日本.png 写真.xwd
    run save ref_pal.png ref_pal.xwd
    [ "$status" -eq 0 ] && cmp -s 写真.xwd ref_pal.xwd && pass || fail "save 日本.png 写真.xwd: $out"
    run load 無い.xwd x.png
    [ "$out" = "無い.xwd: cannot open file: No such file or directory" ] && pass || fail "missing 無い.xwd: '$out'"
}

# --- wildcards: the shell's under Linux, the program's under Windows -------
# The names of the files that info describes, in its order.
described() { sed -n 's/^\([^ ]*\): format .*/\1/p' <<<"$out" | tr '\n' ' '; }
# Runs xwdhost through wine's cmd, which hands wildcards over as typed.
run_cmd() {
    wine cmd /c "Z:${host//\//\\} $*" > run.log 2>&1
    status=$?
    out=$(tr -d '\r' < run.log)
}
section_wildcards() {
    mkdir wild && cd wild || return
    # Sorted by name, ordinally without regard to case: B after a, '[' (0x5b)
    # after every letter, é and 日 after the ASCII names, 𝒳 (UTF-16 d835 dcb3)
    # after 日.
    for c in "1 z_gray" "a z_bw" "B z_pseudo8" "f z_gray" "[1] z_direct24" "é z_im24" "日本 z_im_pal" "𝒳 z_bw"; do
        cp "../${c#* }.xwd" "${c% *}.xwd"
    done
    local sorted="1.xwd a.xwd B.xwd f.xwd [1].xwd é.xwd 日本.xwd 𝒳.xwd "
    cp ../z_gray.xwd a.xwdz      # the system's "*.xwd" takes it by its 8.3 name, A~1.XWD or the like
    cp ../z_gray.xwd plain       # no extension
    mkdir d.xwd sub out          # folders are no file operands
    cp ../z_bw.xwd sub/y.xwd
    cp ../z_gray.xwd sub/z.xwd
    cp ../z_gray.xwd 'lit*.xwd'

    if [ ${#runner[@]} -eq 0 ]; then
        # The shell has expanded what it could; xwdhost takes each name as it is.
        run info 'w*.xwd' a.xwd
        [ "$status" -eq 1 ] && grep -qx 'w\*.xwd: cannot open file: No such file or directory' <<<"$out" \
            && [ "$(described)" = "a.xwd " ] && pass || fail "info 'w*.xwd' under Linux: '$out' ($status)"
        run info 'lit*.xwd'
        [ "$status" -eq 0 ] && [ "$(described)" = "lit*.xwd " ] && pass || fail "info 'lit*.xwd' under Linux: '$out' ($status)"
        return
    fi
    rm 'lit*.xwd'  # Windows names hold no '*'

    run_cmd info '*.xwd'
    [ "$status" -eq 0 ] && [ "$(described)" = "$sorted" ] && pass || fail "cmd: info *.xwd described '$(described)' ($status)"
    # Unquoted by bash too: wine hands the program the pattern as typed.
    run info '*.xwd'
    [ "$status" -eq 0 ] && [ "$(described)" = "$sorted" ] && pass || fail "info *.xwd described '$(described)' ($status)"
    for c in "?.xwd|1.xwd a.xwd B.xwd f.xwd é.xwd " "??.xwd|日本.xwd 𝒳.xwd " "[1].xwd|[1].xwd " "日?.xwd|日本.xwd " "A*.XWD|a.xwd " \
             "pla*.*|plain " "*.xwd?|a.xwdz " 'sub\*|sub\y.xwd sub\z.xwd ' "sub/?.xwd|sub/y.xwd sub/z.xwd " \
             "*1*|1.xwd [1].xwd "; do
        run_cmd info "${c%|*}"
        [ "$status" -eq 0 ] && [ "$(described)" = "${c#*|}" ] && pass || fail "cmd: info ${c%|*} described '$(described)' ($status): $(grep -v '^ ' <<<"$out")"
    done

    # Every file converted, each the same as on its own.
    run_cmd load '*.xwd' -o out
    [ "$status" -eq 0 ] && [ "$(ls out | tr '\n' ' ')" = "1.png B.png [1].png a.png f.png é.png 日本.png 𝒳.png " ] && pass \
        || fail "cmd: load *.xwd -o out: '$out' ($status), wrote $(ls out | tr '\n' ' ')"
    for c in "1 z_gray" "a z_bw" "B z_pseudo8" "[1] z_direct24" "é z_im24" "日本 z_im_pal" "𝒳 z_bw"; do
        run load "../${c#* }.xwd" ref.png
        cmp -s ref.png "out/${c% *}.png" && pass || fail "cmd: load *.xwd wrote another out/${c% *}.png"
    done
    run_cmd load 'sub\*.xwd' -o out2 --to ppm
    [ "$status" -eq 0 ] && [ "$(ls out2 | tr '\n' ' ')" = "y.ppm z.ppm " ] && pass || fail "cmd: load sub\\*.xwd: '$out' ($status)"

    # A pattern that matches nothing fails as a missing file does, in its place.
    run_cmd load 'no?.xwd' f.xwd '*.none' -o out3
    [ "$status" -eq 1 ] && [ "$out" = "no?.xwd: no file matches"$'\n''*.none: no file matches' ] && [ "$(ls out3)" = f.png ] && pass \
        || fail "cmd: load of patterns that match nothing: '$out' ($status)"
    run_cmd save '無*.png' -o out3
    [ "$status" -eq 1 ] && [ "$out" = "無*.png: no file matches" ] && pass || fail "cmd: save 無*.png: '$out' ($status)"
    "${runner[@]}" "$host" info --json 'none*.xwd' > info.json 2> run.log
    status=$?
    [ "$status" -eq 1 ] && python3 -c 'import json, sys; [e] = json.load(sys.stdin); assert e["file"] == "none*.xwd" and e["error"] == "no file matches", e' < info.json \
        && pass || fail "info --json none*.xwd: '$(cat info.json)' ($status)"
    # Option values are no operands: -o ou* names a folder, not out.
    rm -f out/a.png
    run_cmd load a.xwd -o 'ou*'
    [ "$status" -eq 1 ] && [[ "$out" == "ou*: "* ]] && [ ! -e out/a.png ] && pass || fail "cmd: load -o ou*: '$out' ($status)"
}

# --- compressed inputs: known by their first bytes ------------------------
section_compressed() {
    # The Windows build reads gzip alone; the others it names.
    local kinds=(gzip bzip2 xz zstd) readable=(gzip bzip2 xz zstd)
    [ ${#runner[@]} -eq 0 ] || readable=(gzip)
    pack() { # kind < in > out
        case $1 in gzip) gzip -9nc ;; bzip2) bzip2 -9c ;; xz) xz -c ;; zstd) zstd -qc ;; esac
    }
    reads() { [[ " ${readable[*]} " == *" $1 "* ]]; }
    piped() { # file, xwdhost args...: the file on standard input
        local src=$1
        shift
        "${runner[@]}" "$host" "$@" < "$src" > run.log 2>&1
        status=$?
        out=$(tr -d '\r' < run.log)
    }
    for f in z_direct24.xwd z_gray.xwd z_bw.xwd; do
        run load "$f" "ref_$f.ppm" --to ppm
        [ "$status" -eq 0 ] || fail "load $f: $out"
        for k in "${kinds[@]}"; do
            # No extension tells the kind: the packed file keeps the plain name.
            mkdir -p "$k" && pack "$k" < "$f" > "$k/$f"
            rm -f got.ppm
            run load "$k/$f" got.ppm --to ppm
            if reads "$k"; then
                [ "$status" -eq 0 ] && cmp -s got.ppm "ref_$f.ppm" && pass || fail "load of a $k-compressed $f: $out ($status)"
                piped "$k/$f" load - got2.ppm --to ppm
                [ "$status" -eq 0 ] && cmp -s got2.ppm "ref_$f.ppm" && pass || fail "load - of a $k-compressed $f: $out ($status)"
            else
                local a=a
                [ "$k" = xz ] && a=an
                [ "$status" -eq 1 ] && [ "$out" = "$k/$f: $a $k-compressed file: decompress it first" ] && [ ! -e got.ppm ] \
                    && pass || fail "a $k-compressed file on a build without $k: '$out' ($status)"
                piped "$k/$f" info -
                [ "$status" -eq 1 ] && [ "$out" = "standard input: $a $k-compressed file: decompress it first" ] \
                    && pass || fail "a $k-compressed standard input on a build without $k: '$out' ($status)"
            fi
        done
    done
    # info says so in its first line, and its JSON in "compressed".
    run info gzip/z_direct24.xwd
    [ "$status" -eq 0 ] && [ "$(head -1 <<<"$out" | cut -d, -f1-2)" = "gzip/z_direct24.xwd: gzip-compressed, format X11" ] \
        && pass || fail "info of a gzip-compressed file: $out"
    run info --json gzip/z_direct24.xwd z_direct24.xwd
    jq -e '.[0].compressed == "gzip" and .[1].compressed == null and .[0].header == .[1].header' <<<"$out" > /dev/null \
        && pass || fail "info --json of a gzip-compressed file: $out"
    if reads zstd; then
        piped zstd/z_gray.xwd info -
        [ "$status" -eq 0 ] && grep -q '^standard input: zstd-compressed, format X11' <<<"$out" && pass || fail "info - of zstd: $out"
    fi
    # save takes a compressed input, XWD or any picture.
    run save photo.png ref_photo.xwd --depth 8
    gzip -nc photo.png > photo.png.gz
    run save photo.png.gz got_photo.xwd --depth 8
    [ "$status" -eq 0 ] && cmp -s got_photo.xwd ref_photo.xwd && pass || fail "save of a gzip-compressed PNG: $out"
    run save z_direct24.xwd ref10.xwd --format x10
    piped gzip/z_direct24.xwd save - got10.xwd --format x10
    [ "$status" -eq 0 ] && cmp -s got10.xwd ref10.xwd && pass || fail "save - of a gzip-compressed XWD: $out"
    # Bytes after a whole stream are not read (gzip ignores them too).
    { cat gzip/z_direct24.xwd; printf 'trailing bytes'; } > trailing.gz
    run load trailing.gz got.ppm --to ppm
    [ "$status" -eq 0 ] && cmp -s got.ppm ref_z_direct24.xwd.ppm && pass || fail "a gzip file with bytes after its stream: $out"

    # A stream cut short, or corrupt, is a truncation: the stream is named,
    # then what the module makes of what it gave. Past the in-memory limit
    # the copy is a temporary file, gone after the failure.
    mkdir -p tmp
    for k in "${readable[@]}"; do
        pack "$k" < bigpipe.xwd > big.$k
        local cut=$(($(wc -c < big.$k) * 3 / 4))
        head -c $cut big.$k > cut.$k
        TMPDIR=$PWD/tmp run load cut.$k cut.png
        [ "$status" -eq 1 ] && [ ! -e cut.png ] &&
            [[ "$out" == "cut.$k: $k stream ends early after $(thousands $cut) bytes; truncated at row "*" of 1400: "*" of $(thousands $((1600 * 1400 * 4))) bytes of pixels" ]] \
            && pass || fail "a $k stream cut short: '$out' ($status)"
        [ -z "$(ls -A tmp)" ] || [ ${#runner[@]} -gt 0 ] && pass || fail "a cut $k stream left $(ls -A tmp)"
        piped cut.$k info -
        [ "$status" -eq 1 ] && grep -q "^standard input: $k-compressed, format X11" <<<"$out" &&
            grep -q "^  verdict  *$k stream ends early after $(thousands $cut) bytes; truncated at row" <<<"$out" \
            && pass || fail "info - of a cut $k stream: $out"
        # A byte changed in the middle of the compressed data.
        python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[len(b) // 2] ^= 0x55; sys.stdout.buffer.write(b)' \
            big.$k > bad.$k
        TMPDIR=$PWD/tmp run load bad.$k bad.png
        [ "$status" -eq 1 ] && [ ! -e bad.png ] && [[ "$out" == "bad.$k: $k stream "* ]] && pass || fail "a corrupt $k stream: '$out' ($status)"
        [ -z "$(ls -A tmp)" ] || [ ${#runner[@]} -gt 0 ] && pass || fail "a corrupt $k stream left $(ls -A tmp)"
    done

    # A header followed by 4 GiB of compressed zeros (64 gzip members of
    # 64 MiB each): read to the end of the pixels the header gives, and no
    # further, in a second, from a file or a pipe.
    head -c 64M /dev/zero | gzip -1 > zeros.gz
    { gzip -nc z_direct24.xwd; for _ in $(seq 64); do cat zeros.gz; done; } > bomb.gz
    local bounded=()
    [ ${#runner[@]} -eq 0 ] && bounded=(/usr/bin/time -f '%M' -o rss.txt)
    for how in file pipe; do
        start=$(date +%s%N)
        if [ $how = file ]; then
            ( ulimit -f 20000; TMPDIR=$PWD/tmp "${bounded[@]}" "${runner[@]}" "$host" load bomb.gz bomb.ppm --to ppm > run.log 2>&1 )
        else
            ( ulimit -f 20000; cat bomb.gz | TMPDIR=$PWD/tmp "${bounded[@]}" "${runner[@]}" "$host" load - bomb.ppm --to ppm > run.log 2>&1 )
        fi
        status=$? out=$(tr -d '\r' < run.log)
        ms=$((($(date +%s%N) - start) / 1000000))
        [ "$status" -eq 0 ] && cmp -s bomb.ppm ref_z_direct24.xwd.ppm && [ "$ms" -lt 5000 ] \
            && pass || fail "4 GiB of zeros after a header, from a $how: '$out' ($status, $ms ms)"
        if [ ${#runner[@]} -eq 0 ]; then
            [ "$(cat rss.txt)" -lt 40000 ] && [ -z "$(ls -A tmp)" ] && pass || fail "4 GiB of zeros from a $how: $(cat rss.txt) KB, left $(ls -A tmp)"
        fi
        rm -f bomb.ppm
    done
    if [ ${#runner[@]} -eq 0 ]; then
        # Standard input stops at the module's limit too, and says so.
        head -c 2147483700 /dev/zero | TMPDIR=$PWD/tmp "$host" info - > run.log 2>&1
        status=$? out=$(cat run.log)
        [ "$status" -eq 1 ] && [ "$out" = "standard input: more than the module's limit of 2,147,483,647 bytes; the read stopped there" ] &&
            [ -z "$(ls -A tmp)" ] && pass || fail "2 GiB and more on standard input: '$out' ($status), left $(ls -A tmp)"
    fi
    if reads zstd; then
        # zstd, and zeros with no header: refused after the first bytes.
        head -c 64M /dev/zero | zstd -q -1 > zeros.zst
        { zstd -qc z_direct24.xwd; for _ in $(seq 64); do cat zeros.zst; done; } > bomb.zst
        for _ in $(seq 64); do cat zeros.zst; done > noheader.zst
        start=$(date +%s%N)
        ( ulimit -f 20000; TMPDIR=$PWD/tmp "$host" load bomb.zst bomb.ppm --to ppm > run.log 2>&1 )
        status=$? out=$(cat run.log)
        ( ulimit -f 20000; TMPDIR=$PWD/tmp "$host" load noheader.zst none.ppm > run2.log 2>&1 )
        status2=$? out2=$(cat run2.log)
        ms=$((($(date +%s%N) - start) / 1000000))
        [ "$status" -eq 0 ] && cmp -s bomb.ppm ref_z_direct24.xwd.ppm && [ "$status2" -eq 1 ] &&
            [ "$out2" = "noheader.zst: not an XWD file" ] && [ "$ms" -lt 5000 ] && [ -z "$(ls -A tmp)" ] \
            && pass || fail "4 GiB of zstd zeros: '$out' ($status), '$out2' ($status2), $ms ms"
    fi
}

# --- progress: only on a terminal ----------------------------------------
section_progress() {
    # Held up by a slow reader (a FIFO that stops being read for 1.5 s), the
    # conversion outlasts the second after which progress shows.
    if [ ${#runner[@]} -eq 0 ] && command -v script >/dev/null; then
        convert -size 1200x900 gradient:red-blue -depth 8 ppm:- 2>/dev/null | pnmtoxwd -directcolor > slow.xwd 2>/dev/null
        mkfifo slowfifo
        slow_reader() { exec 3<slowfifo; head -c 100000 <&3 > /dev/null; sleep 1.5; cat <&3 > /dev/null; }
        slow_reader &
        "$host" load slow.xwd slowfifo --to ppm 2> progress_file.log
        wait
        [ ! -s progress_file.log ] && pass || fail "progress written where stderr is no terminal: $(cat progress_file.log)"
        slow_reader &
        script -qec "'$host' load slow.xwd slowfifo --to ppm" progress_tty.log > /dev/null 2>&1 < /dev/null
        wait
        if grep -aq 'slow.xwd: [0-9]* of 900 rows' progress_tty.log && tr -d '\n' < progress_tty.log | grep -aq $'rows *\r *\r'; then
            pass
        else
            fail "no progress, or not cleared, on a terminal: $(tr '\r' '|' < progress_tty.log | tail -c 300)"
        fi
    fi
}

# --- load --size: thumbnails -------------------------------------------------
section_size() {
    # W H N: the size within N x N, the aspect kept to the nearest pixel, never larger.
    fit() {
        local w=$1 h=$2 n=$3
        if [ "$w" -le "$n" ] && [ "$h" -le "$n" ]; then echo "$w $h"
        elif [ "$w" -ge "$h" ]; then local t=$(((2 * h * n + w) / (2 * w))); echo "$n $((t > 0 ? t : 1))"
        else local t=$(((2 * w * n + h) / (2 * h))); echo "$((t > 0 ? t : 1)) $n"; fi
    }
    dims() { identify -format '%w %h' "$1" 2>/dev/null; }
    convert -seed 3 -size 610x430 plasma: -depth 8 ppm:- 2>/dev/null | pnmtoxwd -directcolor > wide.xwd 2>/dev/null
    convert -seed 4 -size 40x1000 plasma: -depth 8 ppm:- 2>/dev/null | pnmtoxwd -directcolor > narrow.xwd 2>/dev/null
    convert -size 256x256 pattern:checkerboard -depth 8 ppm:- 2>/dev/null | pnmtoxwd -directcolor > even.xwd 2>/dev/null
    convert -size 1000x3 gradient:red-blue -depth 8 ppm:- 2>/dev/null | pnmtoxwd -directcolor > strip.xwd 2>/dev/null
    convert -size 300x200 xc:white -fill black -draw 'circle 150,100 150,20' -monochrome ppm:- 2>/dev/null |
        ppmtopgm | pgmtopbm -threshold 2>/dev/null | pnmtoxwd > page.xwd 2>/dev/null
    # FILE W H N: the size, and the picture against ImageMagick's resizing of the whole.
    for case in "wide.xwd 610 430 128" "wide.xwd 610 430 100" "narrow.xwd 40 1000 64" "even.xwd 256 256 128" \
                "strip.xwd 1000 3 100" "strip.xwd 1000 3 1" "z_direct24.xwd 61 43 50" "z_pseudo8.xwd 61 43 20"; do
        read -r f w h n <<<"$case"
        want=$(fit "$w" "$h" "$n")
        run load --size "$n" "$f" t.ppm
        got=$(dims t.ppm)
        [ "$status" -eq 0 ] && [ "$got" = "$want" ] && pass || fail "load --size $n $f: '$got', want '$want': $out ($status)"
        run load "$f" full.ppm
        convert full.ppm -resize "${want/ /x}!" -depth 8 im.ppm
        psnr=$(pnmpsnr -machine t.ppm im.ppm 2>/dev/null | awk '{m = $1 + 0; if ($2 + 0 < m) m = $2 + 0; if ($3 + 0 < m) m = $3 + 0; print int(m)}')
        cmp -s t.ppm im.ppm && psnr=99
        [ "${psnr:-0}" -ge 28 ] && pass || fail "load --size $n $f: $psnr dB from ImageMagick's resizing, want 28 or more"
    done
    # Every kind of output gets the size; the same pixels in each.
    run load --size 128 wide.xwd ref.ppm
    for ext in png ppm pgm pam bmp; do
        run load --size 128 wide.xwd "t.$ext"
        got=$(dims "t.$ext")
        [ "$status" -eq 0 ] && [ "$got" = "128 90" ] && pass || fail "load --size 128 to .$ext: '$got': $out ($status)"
    done
    convert t.png -depth 8 ppm:- | cmp -s - ref.ppm && convert t.bmp -depth 8 ppm:- | cmp -s - ref.ppm &&
        pamtopnm t.pam | cmp -s - ref.ppm && pass || fail "load --size 128: the PNG, BMP and PAM differ from the PPM"
    "${runner[@]}" "$host" load --size 128 wide.xwd - --to png > piped.png 2> run.log
    [ $? -eq 0 ] && cmp -s piped.png t.png && pass || fail "load --size 128 to standard output: $(cat run.log)"
    # Black and white stays so for PBM; a picture of colours is refused as without --size.
    run load --size 64 page.xwd t.pbm
    got=$(dims t.pbm)
    [ "$status" -eq 0 ] && [ "$got" = "64 43" ] && [ "$(head -c 2 t.pbm)" = P4 ] && pass || fail "load --size 64 of a page to .pbm: '$got': $out ($status)"
    run load --size 64 page.xwd t.pgm
    levels=$(pgmhist -machine t.pgm 2>/dev/null | awk '$1 > 0 && $1 < 255 && $2 > 0' | wc -l)
    [ "$status" -eq 0 ] && [ "$levels" -gt 0 ] && pass || fail "load --size 64 of a page to .pgm keeps no gray between: $levels levels"
    run load --size 64 wide.xwd t2.pbm
    [ "$status" -eq 1 ] && [[ "$out" == "wide.xwd: PBM holds only black and white"* ]] && [ ! -e t2.pbm ] && pass ||
        fail "load --size 64 of colours to .pbm: $out ($status)"
    # Never larger: a picture within the square is the same file as without --size.
    run load z_direct24.xwd plain.png
    run load --size 61 z_direct24.xwd small.png
    [ "$status" -eq 0 ] && cmp -s plain.png small.png && pass || fail "load --size 61 of a 61 x 43 picture changed it: $out"
    # A broken dump: exit 1, the same line as without --size, nothing written.
    head -c 20000 wide.xwd > cut.xwd
    run load cut.xwd c1.png
    want=$out
    run load --size 128 cut.xwd c2.png
    [ "$status" -eq 1 ] && [ "$out" = "$want" ] && [ ! -e c2.png ] && pass || fail "load --size 128 of a cut dump: '$out' ($status), want '$want'"
    # What --size takes.
    for bad in 0 4097 -3 x 12.5; do
        run load --size "$bad" wide.xwd b.png
        [ "$status" -eq 2 ] && [[ "$out" == *"--size"* ]] && [ ! -e b.png ] && pass || fail "load --size $bad: $out ($status)"
    done
    run load --size 4096 wide.xwd b.png
    [ "$status" -eq 0 ] && [ "$(dims b.png)" = "610 430" ] && pass || fail "load --size 4096: $out ($status)"
    # --in-place: a reader that holds OUT open reads the picture; a failure leaves it empty.
    printf 'old' > held.png
    exec 7< held.png
    run load --size 128 --in-place wide.xwd held.png
    [ "$status" -eq 0 ] && cat <&7 | cmp -s - t.png && pass || fail "load --in-place: the open file does not read the picture: $out ($status)"
    exec 7<&-
    printf 'old' > held.png
    exec 7< held.png
    run load --size 128 wide.xwd held.png
    [ "$status" -eq 0 ] && [ "$(cat <&7)" = old ] && cmp -s held.png t.png && pass || fail "load without --in-place: the output is not a new file: $out ($status)"
    exec 7<&-
    run load --in-place wide.xwd held.bmp
    run load wide.xwd whole.bmp
    [ "$status" -eq 0 ] && cmp -s held.bmp whole.bmp && pass || fail "load --in-place to .bmp (a writer that seeks): $out ($status)"
    printf 'old' > held.png
    run load --size 128 --in-place cut.xwd held.png
    [ "$status" -eq 1 ] && [ -f held.png ] && [ ! -s held.png ] && pass || fail "load --in-place of a cut dump: $out ($status), $(stat -c %s held.png) bytes left"
    run load --in-place cut.xwd held.ppm
    [ "$status" -eq 1 ] && [ -f held.ppm ] && [ ! -s held.ppm ] && pass || fail "load --in-place of a cut dump, streamed: $out ($status), $(stat -c %s held.ppm) bytes left"
    # In place over its own input, the input would be emptied before it is read: --force does not make it safe.
    cp wide.xwd self.xwd
    for force in "" --force; do
        run load --in-place $force --to ppm self.xwd self.xwd
        [ "$status" -eq 1 ] && [[ "$out" == *"is the input self.xwd itself; --in-place would empty it before it is read"* ]] &&
            cmp -s self.xwd wide.xwd && pass || fail "load --in-place $force over its input: $out ($status)"
    done
    # A dump of 16,384 rows: memory as for a small one.
    python3 -c '
import sys
w, h = 640, 16384
xs = bytes(x * 255 // w for x in range(w))
out = sys.stdout.buffer
out.write(b"P6\n%d %d\n255\n" % (w, h))
for y in range(h):
    r = bytearray(w * 3); r[0::3] = xs; r[1::3] = bytes([y * 255 // h]) * w; r[2::3] = bytes((x + y) & 255 for x in range(w))
    out.write(r)' | pnmtoxwd -directcolor > tall.xwd 2>/dev/null
    want=$(fit 640 16384 128)
    if [ ${#runner[@]} -eq 0 ]; then
        /usr/bin/time -f %M -o rss.txt "$host" load --size 128 tall.xwd tall.png > run.log 2>&1
        status=$? out=$(cat run.log)
        rss=$(tail -n 1 rss.txt)
        [ "$status" -eq 0 ] && [ "$(dims tall.png)" = "$want" ] && [ "$rss" -lt 16000 ] && pass ||
            fail "load --size 128 of 640 x 16384: $(dims tall.png), want $want, peak RSS $rss KB (want under 16,000; the picture is 31,457 KB): $out ($status)"
    else
        run load --size 128 tall.xwd tall.png
        [ "$status" -eq 0 ] && [ "$(dims tall.png)" = "$want" ] && pass || fail "load --size 128 of 640 x 16384: $out ($status)"
    fi
    # Both builds give the same bytes.
    linux=${XWD_BUILD_LINUX:-}/xwdhost
    if [ ${#runner[@]} -gt 0 ] && [ -x "$linux" ]; then
        for case in "wide.xwd 128 png" "narrow.xwd 64 ppm" "tall.xwd 128 bmp" "z_pseudo8.xwd 20 pam" "page.xwd 64 pbm"; do
            read -r f n ext <<<"$case"
            run load --size "$n" "$f" "w.$ext"
            "$linux" load --size "$n" "$f" "l.$ext" 2>/dev/null
            [ "$status" -eq 0 ] && cmp -s "w.$ext" "l.$ext" && pass || fail "load --size $n $f to .$ext: the builds differ: $out"
        done
    fi
}

if [ -n "$make_pictures_in" ]; then
    make_pictures
    empty=$(find . -empty)
    [ -z "$empty" ] || { echo "pictures not made: $empty" >&2; exit 1; }
    rm -rf "$make_pictures_in" && mkdir -p "$make_pictures_in" && cp -a . "$make_pictures_in"
    exit
fi
if [ -z "$pictures" ]; then
    pictures=$top/pictures
    mkdir "$pictures" && (cd "$pictures" && make_pictures)
fi
# (Names no section uses: a section's variables are the script's.)
unchecked_sections=()
for section_name in "${sections[@]}"; do
    work=$top/$section_name
    mkdir "$work" && cd "$work" && cp -a "$pictures"/. . || exit 2
    checks_before_section=$checks failures_before_section=$failures
    "section_$section_name"
    cd "$top"
    [ ${#sections[@]} -eq 1 ] || echo "$section_name: $((checks - checks_before_section)) checks," \
        "$((failures - failures_before_section)) failures"
    [ "$checks" -gt "$checks_before_section" ] || unchecked_sections+=("$section_name")
done

echo "$checks checks, $failures failures"
[ "$failures" -eq 0 ] || exit 1
# Nothing checked is no pass.
if [ ${#unchecked_sections[@]} -eq ${#sections[@]} ]; then
    echo "skipped: ${unchecked_sections[*]} checks nothing in this build"
    exit 77
fi
