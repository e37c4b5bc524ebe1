#!/usr/bin/env python3
"""Pictures for the PNG timings, written as the XWD an X server on x86 dumps
(ZPixmap, depth 24 in 32 bits, LSBFirst, TrueColor).

  pictures.py screenshot OUT.xwd [WIDTH HEIGHT]   flat desktop, windows, aliased text: 14 colours
  pictures.py photo OUT.xwd [WIDTH HEIGHT]        fractal plasma with sensor-like noise

ImageMagick (/usr/bin/convert) renders them; the same seed gives the same file.
"""
import random
import struct
import subprocess
import sys

CONVERT = "/usr/bin/convert"

# The screenshot's colours: desktop, window faces, title bars, borders, text, accents.
PALETTE = ["#3b4252", "#eceff4", "#d8dee9", "#5e81ac", "#81a1c1", "#2e3440", "#000000",
           "#ffffff", "#bf616a", "#a3be8c", "#ebcb8b", "#b48ead", "#88c0d0", "#4c566a"]


def render(args, width, height):
    cmd = [CONVERT, "-size", "%dx%d" % (width, height)] + args + ["-depth", "8", "rgb:-"]
    data = subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout
    if len(data) != width * height * 3:
        raise SystemExit("convert gave %d bytes, not %d" % (len(data), width * height * 3))
    return data


def screenshot_mvg(width, height, rnd):
    out = ["fill '%s' rectangle 0,0 %d,%d" % (PALETTE[0], width, height)]
    # A panel at the top.
    out.append("fill '%s' rectangle 0,0 %d,28" % (PALETTE[5], width))
    windows = max(4, width * height // (700 * 500))
    for _ in range(windows):
        w = rnd.randint(width // 8, width // 3)
        h = rnd.randint(height // 10, height // 3)
        x = rnd.randint(0, max(0, width - w - 1))
        y = rnd.randint(30, max(30, height - h - 1))
        out.append("fill '%s' rectangle %d,%d %d,%d" % (PALETTE[13], x - 1, y - 1, x + w + 1, y + h + 1))
        out.append("fill '%s' rectangle %d,%d %d,%d" % (PALETTE[rnd.choice([1, 2])], x, y, x + w, y + h))
        out.append("fill '%s' rectangle %d,%d %d,%d" % (PALETTE[rnd.choice([3, 4])], x, y, x + w, y + 22))
        out.append("fill '%s' text %d,%d '%s'" % (PALETTE[7], x + 8, y + 16, "window %d" % rnd.randint(1, 99)))
        for b in range(3):  # the title bar's buttons
            out.append("fill '%s' rectangle %d,%d %d,%d" % (PALETTE[8 + b], x + w - 20 - 18 * b, y + 5,
                                                              x + w - 8 - 18 * b, y + 17))
        words = ["open", "file", "save", "the", "pixel", "row", "dump", "window", "xwd", "colour",
                 "header", "format", "load", "and", "of", "to", "a"]
        line = y + 42
        while line < y + h - 8:
            text = " ".join(rnd.choice(words) for _ in range(max(1, w // 60)))
            colour = PALETTE[6] if rnd.random() < 0.85 else PALETTE[rnd.choice([3, 8, 11, 12])]
            out.append("fill '%s' text %d,%d '%s'" % (colour, x + 10, line, text))
            line += 16
        if rnd.random() < 0.5:  # a coloured widget
            out.append("fill '%s' rectangle %d,%d %d,%d" % (PALETTE[rnd.choice([9, 10, 12])], x + 10,
                                                              y + h - 40, x + 110, y + h - 14))
    return "\n".join(out) + "\n"


def picture(kind, width, height):
    if kind == "screenshot":
        # The policy of Debian's ImageMagick forbids reading a draw file: the
        # primitives go on the command line, in pieces below its argument limit.
        args = ["xc:" + PALETTE[0], "+antialias", "-font", "DejaVu-Sans-Mono", "-pointsize", "13"]
        piece = []
        for prim in screenshot_mvg(width, height, random.Random(1)).splitlines():
            piece.append(prim)
            if sum(len(p) for p in piece) > 60000:
                args += ["-draw", " ".join(piece)]
                piece = []
        if piece:
            args += ["-draw", " ".join(piece)]
        return render(args, width, height)
    if kind == "photo":
        return render(["-seed", "7", "plasma:fractal", "-blur", "0x1", "-seed", "3",
                       "-attenuate", "0.4", "+noise", "Gaussian"], width, height)
    raise SystemExit("unknown picture " + kind)


def xwd(rgb, width, height):
    name = b"xwdbench\0"
    header_size = 100 + len(name)
    fields = [header_size, 7, 2, 24, width, height, 0, 0, 32, 0, 32, 32, width * 4, 4,
              0xff0000, 0xff00, 0xff, 8, 256, 0, width, height, 0, 0, 0]
    head = struct.pack(">25I", *fields)
    pixels = bytearray(width * height * 4)
    pixels[0::4] = rgb[2::3]  # LSBFirst units of 32 bits: blue, green, red, pad
    pixels[1::4] = rgb[1::3]
    pixels[2::4] = rgb[0::3]
    return head + name + bytes(pixels)


def main():
    if len(sys.argv) not in (3, 5):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    kind, out = sys.argv[1], sys.argv[2]
    width, height = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) == 5 else (4096, 4096)
    data = xwd(picture(kind, width, height), width, height)
    with open(out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
