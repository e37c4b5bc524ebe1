"""Reference XWD reader for the integration tests.

Written from the way X lays out images, independently of the module: the
tests compare the module's decode with this one, and this one with the
source pictures and the peer tools. Standard library only.
"""
import struct

X11_FIELDS = (
    "header_size", "file_version", "pixmap_format", "pixmap_depth",
    "pixmap_width", "pixmap_height", "xoffset", "byte_order", "bitmap_unit",
    "bitmap_bit_order", "bitmap_pad", "bits_per_pixel", "bytes_per_line",
    "visual_class", "red_mask", "green_mask", "blue_mask", "bits_per_rgb",
    "colormap_entries", "ncolors", "window_width", "window_height",
    "window_x", "window_y", "window_bdrwidth",
)
X10_FIELDS32 = ("header_size", "file_version", "display_type",
                "display_planes", "pixmap_format", "pixmap_width",
                "pixmap_height")
X10_FIELDS16 = ("window_width", "window_height", "window_x", "window_y",
                "window_bdrwidth", "window_ncolors")

LSB, MSB = 0, 1
XYBITMAP, XYPIXMAP, ZPIXMAP = 0, 1, 2
TRUECOLOR, DIRECTCOLOR = 4, 5
VISUAL_NAMES = ("StaticGray", "GrayScale", "StaticColor", "PseudoColor",
                "TrueColor", "DirectColor")


class Unsupported(Exception):
    """A file whose pixels this reader gives no defined colour for."""


def _signature(data, order):
    """The variant that header_size and file_version, read in `order`
    ('>' or '<'), name, or None."""
    size, version = struct.unpack_from(order + "II", data, 0)
    if version == 7 and size >= 100:
        return "X11"
    if version == 6 and size >= 40:
        return "X10"
    return None


def parse_header(data):
    """The header as a dict, with 'variant' 'X11' or 'X10' and 'order' '>'
    (as the format has it) or '<' (stored by a little-endian writer, read
    so only when the big-endian reading is no XWD header)."""
    if len(data) < 8:
        raise ValueError("too short for an XWD header")
    order = ">"
    version = struct.unpack_from(">I", data, 4)[0]
    if version not in (6, 7) and _signature(data, "<"):
        order = "<"
        version = struct.unpack_from("<I", data, 4)[0]
    if version == 7:
        if len(data) < 100:
            raise ValueError("truncated X11 header")
        h = dict(zip(X11_FIELDS, struct.unpack_from(order + "25I", data, 0)))
        h["variant"], h["order"] = "X11", order
        return h
    if version == 6:
        if len(data) < 40:
            raise ValueError("truncated X10 header")
        h = dict(zip(X10_FIELDS32, struct.unpack_from(order + "7I", data, 0)))
        h.update(zip(X10_FIELDS16, struct.unpack_from(order + "6h", data, 28)))
        h["variant"], h["order"] = "X10", order
        return h
    raise ValueError("file_version %d is neither 6 nor 7" % version)


def byte_swapped(data):
    """The file as a little-endian writer would have stored it: each field of
    the fixed header and of every colour entry reversed, the window name and
    the pixel data unchanged. `data` is a file of either variant as the
    format stores it."""
    h = parse_header(data)
    if h["order"] != ">":
        raise ValueError("already byte-swapped")
    out = bytearray(data)

    def rev(off, n):
        out[off:off + n] = out[off:off + n][::-1]
    if h["variant"] == "X11":
        for off in range(0, 100, 4):
            rev(off, 4)
        for i in range(h["ncolors"]):
            e = h["header_size"] + 12 * i
            rev(e, 4)
            for c in (4, 6, 8):  # flags and pad are single bytes
                rev(e + c, 2)
    else:
        for off in range(0, 28, 4):
            rev(off, 4)
        for off in range(28, 40, 2):
            rev(off, 2)
        for i in range(max(h["window_ncolors"], 0)):
            for c in range(0, 8, 2):
                rev(h["header_size"] + 8 * i + c, 2)
    return bytes(out)


def expected_info(h):
    """What an image description of this header reports."""
    if h["variant"] == "X11":
        depth = h["pixmap_depth"]
        return {
            "format": "X11",
            "width": h["pixmap_width"],
            "height": h["pixmap_height"],
            "bpp": depth if depth <= 8 else 32,
            "size": (h["pixmap_height"] * h["bytes_per_line"]) & 0xFFFFFFFF,
            "compression": "None",
        }
    planes = h["display_planes"]
    # 32-bit unsigned arithmetic, step by step, as the description does it.
    row = ((((h["pixmap_width"] * planes) & 0xFFFFFFFF) + 31) & 0xFFFFFFFF) >> 5
    return {
        "format": "X10",
        "width": h["pixmap_width"],
        "height": h["pixmap_height"],
        "bpp": planes,
        "size": (((row * 4) & 0xFFFFFFFF) * h["pixmap_height"]) & 0xFFFFFFFF,
        "compression": "None",
    }


def read_colormap(data, h):
    """X11 colour entries as (red, green, blue) 16-bit tuples."""
    off = h["header_size"]
    n = h["ncolors"]
    if off + 12 * n > len(data):
        raise ValueError("file ends inside the colormap")
    fmt = h.get("order", ">") + "IHHHBB"
    return [struct.unpack_from(fmt, data, off + 12 * i)[1:4] for i in range(n)]


def _unit_bit(row, x, unit, byte_order, bit_order):
    """Bit x of a row of 1-bit data stored in units of `unit` bits."""
    ub = unit // 8
    start = (x // unit) * ub
    chunk = bytes(row[start:start + ub]).ljust(ub, b"\0")
    value = int.from_bytes(chunk, "big" if byte_order == MSB else "little")
    k = x % unit
    if bit_order == LSB:
        return (value >> k) & 1
    return (value >> (unit - 1 - k)) & 1


def _z_pixel(row, x, h):
    bpp = h["bits_per_pixel"]
    if bpp == 1:
        return _unit_bit(row, x, h["bitmap_unit"], h["byte_order"],
                         h["bitmap_bit_order"])
    if bpp in (2, 4):
        per = 8 // bpp
        byte = row[x // per]
        p = x % per
        if h["byte_order"] == LSB and h["bitmap_bit_order"] == LSB:
            shift = p * bpp
        else:
            shift = 8 - bpp * (p + 1)
        return (byte >> shift) & ((1 << bpp) - 1)
    if bpp == 8:
        return row[x]
    if bpp in (16, 24, 32):
        b = bpp // 8
        return int.from_bytes(bytes(row[x * b:x * b + b]),
                              "big" if h["byte_order"] == MSB else "little")
    raise Unsupported("bits_per_pixel %d" % bpp)


def pixel_values(data, h):
    """Row-major list of pixel values."""
    w, ht, bpl = h["pixmap_width"], h["pixmap_height"], h["bytes_per_line"]
    depth, fmt = h["pixmap_depth"], h["pixmap_format"]
    start = h["header_size"] + 12 * h["ncolors"]
    out = []
    if fmt == ZPIXMAP:
        if start + bpl * ht > len(data):
            raise ValueError("file ends inside the pixel data")
        mask = (1 << depth) - 1 if depth < 32 else 0xFFFFFFFF
        for y in range(ht):
            row = data[start + y * bpl:start + (y + 1) * bpl]
            out.extend(_z_pixel(row, x, h) & mask for x in range(w))
        return out
    planes = 1 if fmt == XYBITMAP else depth
    if start + bpl * ht * planes > len(data):
        raise ValueError("file ends inside the bit planes")
    vals = [0] * (w * ht)
    unit, bo, bito = h["bitmap_unit"], h["byte_order"], h["bitmap_bit_order"]
    for p in range(planes):
        # The first plane in the file is the most significant bit.
        bit = planes - 1 - p
        base = start + p * bpl * ht
        for y in range(ht):
            row = data[base + y * bpl:base + (y + 1) * bpl]
            for x in range(w):
                if _unit_bit(row, x, unit, bo, bito):
                    vals[y * w + x] |= 1 << bit
    return vals


DEFAULT_MASKS = {
    24: (0xFF0000, 0xFF00, 0xFF),
    32: (0xFF0000, 0xFF00, 0xFF),
    16: (0xF800, 0x07E0, 0x001F),
    15: (0x7C00, 0x03E0, 0x001F),
}


def _channel_table(mask, cmap, which):
    """Channel value -> 8-bit level: the colormap entry's high byte where
    the colormap holds that entry, else the value scaled to full range."""
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    table = []
    for v in range(top + 1):
        if v < len(cmap):
            table.append(cmap[v][which] >> 8)
        else:
            table.append((v * 510 + top) // (2 * top))
    return shift, table


def _channel_mapper(h, cmap):
    masks = (h["red_mask"], h["green_mask"], h["blue_mask"])
    if masks == (0, 0, 0):
        if h["pixmap_depth"] not in DEFAULT_MASKS:
            raise Unsupported("zero masks at depth %d" % h["pixmap_depth"])
        masks = DEFAULT_MASKS[h["pixmap_depth"]]
    if 0 in masks:
        raise Unsupported("a zero colour mask")
    # A TrueColor colormap of black entries only (Xvfb's framebuffer file)
    # holds no levels; a DirectColor one is what the screen showed.
    if h["visual_class"] == 4 and all(c == (0, 0, 0) for c in cmap):
        cmap = []
    tabs = [_channel_table(m, cmap, i) for i, m in enumerate(masks)]

    def rgb(p):
        return tuple(t[(p & m) >> s] for (s, t), m in zip(tabs, masks))
    return rgb


def decode(data):
    """(width, height, RGB bytes) as the module's load is meant to give it.

    Raises Unsupported where the file leaves the colours undefined
    (e.g. a palette-less PseudoColor file, whose colours come from the
    host's fixed palettes).
    """
    h = parse_header(data)
    if h["variant"] != "X11":
        raise Unsupported("X10")
    w, ht = h["pixmap_width"], h["pixmap_height"]
    depth, fmt, cls = h["pixmap_depth"], h["pixmap_format"], h["visual_class"]
    cmap = read_colormap(data, h)
    vals = pixel_values(data, h)
    if fmt == XYBITMAP:
        lut = {0: (0, 0, 0), 1: (255, 255, 255)}
        colour = lut.__getitem__
    elif depth > 8 or cls in (TRUECOLOR, DIRECTCOLOR):
        colour = _channel_mapper(h, cmap)
    elif cmap:
        table = [(c[0] >> 8, c[1] >> 8, c[2] >> 8) for c in cmap[:1 << depth]]
        table += [(0, 0, 0)] * ((1 << depth) - len(table))
        colour = table.__getitem__
    elif cls in (0, 1):
        n = 1 << h["bits_per_pixel"]
        if n > 256:
            raise Unsupported("gray with %d bits" % h["bits_per_pixel"])
        colour = (lambda p: (p * 255 // (n - 1),) * 3)
    else:
        raise Unsupported("no colormap, visual class %d" % cls)
    out = bytearray()
    for p in vals:
        out += bytes(colour(p))
    return w, ht, bytes(out)


# --- netpbm files -------------------------------------------------------

def _tokens(data, count, pos):
    toks = []
    while len(toks) < count:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        toks.append(int(data[start:pos]))
    return toks, pos + 1


def read_pnm(data):
    """(width, height, RGB bytes at 8 bits) from P4/P5/P6/P7 data.

    Samples of a maxval other than 255 keep their high byte when maxval is
    65535 (the reader's own rule for 16-bit intensities) and are scaled
    otherwise.
    """
    magic = data[:2]
    if magic == b"P7":
        hdr_end = data.index(b"ENDHDR\n") + 7
        fields = {}
        for line in data[:hdr_end].decode("ascii").splitlines()[1:-1]:
            k, _, v = line.partition(" ")
            fields[k] = v.strip()
        w, ht = int(fields["WIDTH"]), int(fields["HEIGHT"])
        depth, maxval = int(fields["DEPTH"]), int(fields["MAXVAL"])
        return _samples_to_rgb(data[hdr_end:], w, ht, depth, maxval)
    if magic == b"P4":
        (w, ht), pos = _tokens(data, 2, 2)
        stride = (w + 7) // 8
        out = bytearray()
        for y in range(ht):
            row = data[pos + y * stride:pos + (y + 1) * stride]
            for x in range(w):
                v = 0 if (row[x // 8] >> (7 - x % 8)) & 1 else 255
                out += bytes((v, v, v))
        return w, ht, bytes(out)
    if magic in (b"P5", b"P6"):
        (w, ht, maxval), pos = _tokens(data, 3, 2)
        return _samples_to_rgb(data[pos:], w, ht, 1 if magic == b"P5" else 3,
                               maxval)
    raise ValueError("not a binary netpbm file: %r" % magic)


def _samples_to_rgb(raw, w, ht, depth, maxval):
    n = w * ht * depth
    if maxval < 256:
        s = raw[:n]
    else:
        s = struct.unpack(">%dH" % n, raw[:2 * n])
    if len(s) < n:
        raise ValueError("netpbm data too short")
    if maxval == 255:
        s8 = bytes(s)
    elif maxval == 65535:
        s8 = bytes(v >> 8 for v in s)
    else:
        s8 = bytes((v * 510 + maxval) // (2 * maxval) for v in s)
    out = bytearray()
    if depth in (1, 2):  # gray, gray+alpha
        for i in range(0, n, depth):
            out += bytes((s8[i],) * 3)
    elif depth in (3, 4):
        for i in range(0, n, depth):
            out += s8[i:i + 3]
    else:
        raise ValueError("netpbm depth %d" % depth)
    return w, ht, bytes(out)


def write_ppm(path, w, ht, rgb):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, ht))
        f.write(rgb)


def compare(a, b, tolerance=0):
    """None when two (w, h, rgb) images agree, else a short description."""
    if a[0] != b[0] or a[1] != b[1]:
        return "size %dx%d vs %dx%d" % (a[0], a[1], b[0], b[1])
    if len(a[2]) != len(b[2]):
        return "data length %d vs %d" % (len(a[2]), len(b[2]))
    w = a[0]
    bad = 0
    first = None
    for i in range(0, len(a[2]), 3):
        pa, pb = a[2][i:i + 3], b[2][i:i + 3]
        if pa != pb and max(abs(x - y) for x, y in zip(pa, pb)) > tolerance:
            bad += 1
            if first is None:
                first = (i // 3 % w, i // 3 // w, tuple(pa), tuple(pb))
    if bad:
        return "%d pixels differ, first at (%d,%d): %s vs %s" % (
            (bad,) + first)
    return None
