#!/usr/bin/env python3
"""Interoperation tests: XWD files made by real tools, read by xwdhost.

Run through run_realtools.sh, which starts the Xvfb servers. Every file is
checked twice over: `xwdhost info` against the header the file really has,
and `xwdhost load` against the file's truth, through the Linux build and the
Windows build under Wine; the example host (xwd2ppm) of each build must then
write the same bytes as that build's xwdhost, or refuse what it refuses. Which truth a file has depends on who made it:

  source   the known picture the file was made from (lossless makers)
  ref      xwdref's decode at face value, cross-checked against the peers
  zdump    for an `xwd -xy` dump, the Z dump of the same window
  near     for Xvfb's own framebuffer file, an `xwd -root` dump of the same
           screen taken at the same moment, within one level per channel
           (the dump's levels come from the server's colormap, which rounds
           some one away from the scaled value)
  refuse   a file the module must refuse with a message (no crash)
  any      no defined colours: the load may succeed or fail, but must not
           crash and must give the right size

Byte-swapped copies of real files (header and colour entries stored as a
little-endian writer held them) must load as their originals do.

Peers (xwdtopnm, ImageMagick, GraphicsMagick) are decoded too and compared
with xwdref; their known failures are listed in PEER_KNOWN and reported as
such, not hidden.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwdref  # noqa: E402

IM = "/usr/bin/convert"
VISUALS8 = ("StaticGray", "GrayScale", "StaticColor", "PseudoColor",
            "TrueColor", "DirectColor")


# --- bookkeeping ------------------------------------------------------------

class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.passed = 0
        self.failed = 0
        self.failures = []
        self.known = []
        self.notes = []

    def check(self, name, problem):
        with self.lock:
            if problem is None:
                self.passed += 1
            else:
                self.failed += 1
                self.failures.append("%s: %s" % (name, problem))
                print("FAIL %s: %s" % (name, problem), flush=True)

    def known_peer(self, peer, why, name, detail):
        with self.lock:
            self.known.append((peer, why, name, detail))

    def note(self, text):
        with self.lock:
            self.notes.append(text)


T = Tally()


def run(cmd, cwd, env=None, timeout=120):
    try:
        p = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return -999, b"", b"timed out"
    except OSError as e:
        return -998, b"", str(e).encode()


# --- pictures ---------------------------------------------------------------

def photo(w, h, seed=1):
    """Smooth gradient plus noise: many colours, like a photograph."""
    rnd = random.Random(seed * 7919 + w * 31 + h)
    out = bytearray()
    for y in range(h):
        for x in range(w):
            fx = x / max(w - 1, 1)
            fy = y / max(h - 1, 1)
            r = 30 + 200 * fx + rnd.randint(-12, 12)
            g = 20 + 210 * fy + rnd.randint(-12, 12)
            b = 240 - 180 * (fx + fy) / 2 + rnd.randint(-12, 12)
            out += bytes(max(0, min(255, int(v))) for v in (r, g, b))
    return w, h, bytes(out)


def cube64(w, h):
    """64 colours, four levels per channel: fits every 8-bit visual."""
    lv = (0, 85, 170, 255)
    out = bytearray()
    for y in range(h):
        for x in range(w):
            out += bytes((lv[(x * 4) // w], lv[(y * 4) // h],
                          lv[(x // 3 + y // 2) % 4]))
    return w, h, bytes(out)


def colours16(w, h):
    """16 colours in bands and a checker: fits a 4-bit palette."""
    pal = [(i * 17, 255 - i * 13, (i * 97) % 256) for i in range(16)]
    out = bytearray()
    for y in range(h):
        for x in range(w):
            out += bytes(pal[(x // 2 + y * 3 + (x ^ y)) % 16])
    return w, h, bytes(out)


def bilevel(w, h):
    out = bytearray()
    for y in range(h):
        for x in range(w):
            v = 255 if ((x // 3) ^ (y // 2) ^ (x * y % 7 == 0)) & 1 else 0
            out += bytes((v, v, v))
    return w, h, bytes(out)


def gray(w, h):
    out = bytearray()
    for y in range(h):
        for x in range(w):
            v = (x * 255 // max(w - 1, 1) + y * 40) % 256
            out += bytes((v, v, v))
    return w, h, bytes(out)


def write_pgm(path, img):
    w, h, rgb = img
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h))
        f.write(rgb[0::3])


def write_pbm(path, img):
    w, h, rgb = img
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (w, h))
        for y in range(h):
            row = bytearray((w + 7) // 8)
            for x in range(w):
                if rgb[3 * (y * w + x)] < 128:  # PBM: 1 is black
                    row[x // 8] |= 0x80 >> (x % 8)
            f.write(row)


# --- the host under test ----------------------------------------------------

class Host:
    def __init__(self, label, exe, wine, work):
        self.label, self.exe, self.wine, self.work = label, exe, wine, work
        self.example = None  # the example host of the same build
        self.env = dict(os.environ)
        if wine:
            self.env["WINEDEBUG"] = "-all"
            self.env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")

    def cmd(self, *args):
        return (["wine", self.exe] if self.wine else [self.exe]) + list(args)

    def run(self, *args):
        return run(self.cmd(*args), cwd=self.work, env=self.env)


INFO_RE = {
    "format": r"\b(X1[01])\b",  # case-sensitive: see parse_info
    "width": r"width[ =:]+(\d+)",
    "height": r"height[ =:]+(\d+)",
    "bpp": r"(?:(\d+) bits per pixel|bpp[ =:]+(\d+)|bits[_ ]per[_ ]pixel[ =:]+(\d+))",
    "size": r"(?:data ?size(?: \([^)]*\))?[ =:]+(\d+)|size[ =:]+(\d+))",
    "compression": r"compression[ =:]+(\w+)",
}


def parse_info(line):
    got = {}
    for key, pat in INFO_RE.items():
        m = re.search(pat, line, 0 if key == "format" else re.I)
        if m:
            val = next(g for g in m.groups() if g is not None)
            got[key] = val if key in ("format", "compression") else int(val)
    return got


def check_info(host, case):
    rc, out, err = host.run("info", case.rel)
    text = (out + err).decode("utf-8", "replace").strip()
    name = "%s info %s" % (host.label, case.name)
    if case.header_error:
        # fltInfo reads only the fixed header; a truncated one must be
        # refused, anything else described.
        T.check(name, None if rc != 0 and text else "accepted a bad header")
        return
    # Like gzip -t: 0 only for a file that loads whole, the header shown either way.
    if case.truth == "refuse" and rc == 0:
        T.check(name, "exit 0 for a file load must refuse: %s" % text[:200])
        return
    if case.truth not in ("refuse", "any") and rc != 0:
        T.check(name, "exit %d: %s" % (rc, text[:200]))
        return
    # The line starts with the file name, which may hold anything.
    got = parse_info(text[len(case.rel) + 1:] if text.startswith(case.rel + ":")
                     else text)
    want = case.info
    diffs = ["%s %r != %r" % (k, got.get(k), v) for k, v in want.items()
             if got.get(k) != v]
    T.check(name, "; ".join(diffs) + " [%s]" % text[:160] if diffs else None)


def check_load(host, case):
    out = "out-%s-%s.ppm" % (host.label, case.name)
    rc, sout, serr = host.run("load", case.rel, out)
    name = "%s load %s" % (host.label, case.name)
    msg = (sout + serr).decode("utf-8", "replace").strip()
    if rc < 0 or rc >= 128 or rc == -999:
        T.check(name, "crashed or hung (exit %d) %s" % (rc, msg[:200]))
        return
    if case.truth == "refuse":
        if rc == 0:
            T.check(name, "loaded a file that must be refused (%s)" %
                    case.why)
        else:
            T.check(name, None if msg else "refused without a message")
        return
    if rc != 0:
        if case.truth == "any":
            T.check(name, None if msg else "failed without a message")
        else:
            T.check(name, "exit %d: %s" % (rc, msg[:200]))
        return
    try:
        img = xwdref.read_pnm(open(os.path.join(case.work, out), "rb").read())
    except (OSError, ValueError) as e:
        T.check(name, "unreadable output: %s" % e)
        return
    if case.truth == "any":
        T.check(name, None if img[:2] == (case.info["width"],
                                          case.info["height"])
                else "size %dx%d" % img[:2])
        return
    T.check(name, xwdref.compare(img, case.image, getattr(case, "tol", 0)))
    if case.truth == "near":
        T.check(name + " (as xwdref decodes it)", xwdref.compare(img, case.ref))


EXAMPLE_RUNS = {}


def check_example(host, example, case):
    """The example host must decode every file xwdhost decodes, to the same
    bytes, and refuse (without crashing) every file xwdhost refuses."""
    want = os.path.join(case.work, "out-%s-%s.ppm" % (host.label, case.name))
    out = "ex-%s-%s.ppm" % (host.label, case.name)
    cmd = (["wine", example] if host.wine else [example]) + [case.rel, out]
    rc, sout, serr = run(cmd, cwd=case.work, env=host.env)
    name = "%s xwd2ppm %s" % (host.label, case.name)
    with T.lock:
        EXAMPLE_RUNS[host.label] = EXAMPLE_RUNS.get(host.label, 0) + 1
    msg = (sout + serr).decode("utf-8", "replace").strip()
    if rc < 0 or rc >= 128 or rc == -999:
        T.check(name, "crashed or hung (exit %d) %s" % (rc, msg[:200]))
    elif not os.path.exists(want):
        T.check(name, None if rc != 0 and msg else
                "decoded a file xwdhost refuses" if rc == 0 else "refused without a message")
    elif rc != 0:
        T.check(name, "exit %d where xwdhost decodes: %s" % (rc, msg[:200]))
    else:
        same = open(want, "rb").read() == open(os.path.join(case.work, out), "rb").read()
        T.check(name, None if same else "output differs from xwdhost's")


# --- the files --------------------------------------------------------------

class Case:
    """One XWD file and what it must decode to."""

    def __init__(self, work, name, maker, truth, image=None, why=""):
        self.work, self.name, self.maker = work, name, maker
        self.truncated = maker.startswith("truncated")
        self.rel = name + ".xwd"
        self.path = os.path.join(work, self.rel)
        self.truth, self.image, self.why = truth, image, why
        self.data = open(self.path, "rb").read()
        self.header_error = False
        try:
            self.header = xwdref.parse_header(self.data)
            if self.header["variant"] == "X11":
                try:
                    cm = xwdref.read_colormap(self.data, self.header)
                except ValueError:  # cut inside the colormap
                    cm = []
                self.header["cmap0_black"] = bool(cm) and cm[0] == (0, 0, 0)
                self.header["cmap_all_black"] = bool(cm) and not any(
                    any(c) for c in cm)
            self.info = xwdref.expected_info(self.header)
        except ValueError as e:
            self.header_error = True
            self.truth = "refuse"
            self.header, self.info = None, None
            self.why = str(e)


def module_refuses(h, data):
    """Why the module must refuse this X11 file, or None."""
    depth, fmt, bpp = h["pixmap_depth"], h["pixmap_format"], h["bits_per_pixel"]
    if h["ncolors"] > (256 if depth <= 8 else 4096):
        return "ncolors %d at depth %d" % (h["ncolors"], depth)
    if h["bitmap_pad"] not in (8, 16, 32) or fmt not in (0, 1, 2):
        return "pad or format"
    if depth == 0 or depth > 32:
        return "depth %d" % depth
    if fmt == xwdref.ZPIXMAP:
        if bpp not in (1, 2, 4, 8, 16, 24, 32) or bpp < depth:
            return "bits_per_pixel %d at depth %d" % (bpp, depth)
        if (h["pixmap_width"] * bpp + 7) // 8 > h["bytes_per_line"]:
            return "rows of %d bytes too short for %d pixels of %d bits" % (
                h["bytes_per_line"], h["pixmap_width"], bpp)
    elif (h["pixmap_width"] + 7) // 8 > h["bytes_per_line"]:
        return "plane rows too short"
    if depth > 8 and (h["red_mask"], h["green_mask"], h["blue_mask"]) == \
            (0, 0, 0) and depth not in xwdref.DEFAULT_MASKS:
        return "zero masks at depth %d" % depth
    planes = depth if fmt == xwdref.XYPIXMAP else 1
    end = h["header_size"] + 12 * h["ncolors"] + \
        planes * h["bytes_per_line"] * h["pixmap_height"]
    if end > len(data):
        return "file of %d bytes ends before its pixel data (%d)" % (
            len(data), end)
    return None


def add_ref_case(cases, work, name, maker, source=None, zdump=None, near=None):
    """A file whose truth is worked out from its header: refused, undefined,
    its source picture, the Z dump of its window, a dump of the same screen
    (within one level), or xwdref's decode."""
    data = open(os.path.join(work, name + ".xwd"), "rb").read()
    h = xwdref.parse_header(data)
    why = module_refuses(h, data)
    if why:
        cases.append(Case(work, name, maker, "refuse", why=why))
        return
    try:
        ref = xwdref.decode(data)
    except xwdref.Unsupported as e:
        cases.append(Case(work, name, maker, "any", why=str(e)))
        return
    if near is not None:
        c = Case(work, name, maker, "near", near)
        c.tol = 1
        T.check("xwdref %s within one level of its root dump" % name,
                xwdref.compare(ref, near, 1))
    elif zdump is not None:
        c = Case(work, name, maker, "zdump", zdump)
        T.check("xwdref %s equals its Z dump" % name, xwdref.compare(ref, zdump))
    elif source is not None:
        c = Case(work, name, maker, "source", source)
        T.check("xwdref %s equals its source" % name, xwdref.compare(ref, source))
    else:
        c = Case(work, name, maker, "ref", ref)
    c.ref = ref
    cases.append(c)


# --- makers: netpbm, ImageMagick, GraphicsMagick ----------------------------

def make_converted(work, cases):
    pics = {}
    for w, h in ((1, 5), (33, 17), (61, 20)):
        pics[("photo", w)] = photo(w, h)
        pics[("cube", w)] = cube64(w, h)
        pics[("c16", w)] = colours16(w, h)
        pics[("gray", w)] = gray(w, h)
        pics[("bw", w)] = bilevel(w, h)
    for (kind, w), img in pics.items():
        base = os.path.join(work, "src-%s-%d" % (kind, w))
        xwdref.write_ppm(base + ".ppm", *img)
        if kind == "gray":
            write_pgm(base + ".pgm", img)
        if kind == "bw":
            write_pbm(base + ".pbm", img)

    jobs = []  # (name, argv, stdout?, truth image or None)
    for (kind, w), img in pics.items():
        src = "src-%s-%d" % (kind, w)
        inp = src + {"gray": ".pgm", "bw": ".pbm"}.get(kind, ".ppm")
        # pnmtoxwd: PseudoColor up to 256 colours, DirectColor above,
        # StaticGray for PGM and PBM. -pseudodepth other than 8 writes a
        # header that does not match its one-byte-per-pixel rows: those are
        # taken at face value.
        for opt in ([], ["-directcolor"]):
            jobs.append(("pnm%s-%s-%d" % ("".join(opt).replace("-", "_"),
                                          kind, w),
                         ["pnmtoxwd"] + opt + [inp], True, img))
        if kind in ("cube", "gray", "c16"):
            for d in (1, 2, 4, 7, 8, 12, 16):
                # Even where it falls back to DirectColor (too many colours
                # for the depth) its colormap is scaled to the pseudo depth,
                # so the file no longer shows the source: face value.
                jobs.append(("pnm_pd%d-%s-%d" % (d, kind, w),
                             ["pnmtoxwd", "-pseudodepth", str(d), inp], True,
                             img if d == 8 else None))
        # ImageMagick and GraphicsMagick: truecolour (24 bits in 3 bytes),
        # palette, gray and two-colour files.
        for tool, argv0 in (("im", [IM]), ("gm", ["gm", "convert"])):
            jobs.append(("%s-%s-%d" % (tool, kind, w),
                         argv0 + [inp, "xwd:%s-%s-%d.xwd" % (tool, kind, w)],
                         False, img))
            if kind in ("cube", "c16"):
                jobs.append(("%s_pal-%s-%d" % (tool, kind, w),
                             argv0 + [inp, "-type", "Palette",
                                      "xwd:%s_pal-%s-%d.xwd" % (tool, kind, w)],
                             False, img))
            if kind == "photo":
                jobs.append(("%s_q16-%s-%d" % (tool, kind, w),
                             argv0 + [inp, "+dither", "-colors", "16",
                                      "xwd:%s_q16-%s-%d.xwd" % (tool, kind, w)],
                             False, None))
                jobs.append(("%s_grayq-%s-%d" % (tool, kind, w),
                             argv0 + [inp, "-colorspace", "Gray",
                                      "xwd:%s_grayq-%s-%d.xwd" % (tool, kind, w)],
                             False, None))
            if kind == "bw":
                jobs.append(("%s_mono-%s-%d" % (tool, kind, w),
                             argv0 + [inp, "-monochrome",
                                      "xwd:%s_mono-%s-%d.xwd" % (tool, kind, w)],
                             False, img))

    def one(job):
        name, argv, to_stdout, truth = job
        rc, out, err = run(argv, cwd=work)
        if rc != 0:
            T.check("make %s" % name, "%s: %s" % (" ".join(argv),
                                                 err.decode()[:200]))
            return None
        if to_stdout:
            with open(os.path.join(work, name + ".xwd"), "wb") as f:
                f.write(out)
        return job

    with ThreadPoolExecutor(8) as ex:
        made = [j for j in ex.map(one, jobs) if j]
    for name, argv, _, truth in made:
        add_ref_case(cases, work, name, argv[0].split("/")[-1], source=truth)


# --- makers: xwd dumps of Xvfb windows --------------------------------------

def visuals(display):
    rc, out, _ = run(["xdpyinfo"], cwd="/", env=dict(os.environ, DISPLAY=display))
    vis, cur = [], None
    for line in out.decode().splitlines():
        line = line.strip()
        if line.startswith("visual id:"):
            cur = {"id": line.split()[2]}
            vis.append(cur)
        elif cur is not None and line.startswith("class:"):
            cur["class"] = line.split()[1]
        elif cur is not None and line.startswith("depth:"):
            cur["depth"] = int(line.split()[1])
    return vis


def find_xwud_window(env, proc, w, h):
    geom = "%dx%d+" % (w, h)
    for _ in range(100):
        if proc.poll() is not None:
            return None
        rc, out, _ = run(["xwininfo", "-root", "-tree"], cwd="/", env=env)
        for line in out.decode(errors="replace").splitlines():
            parts = line.split()
            if '("xwud"' in line and any(p.startswith(geom) for p in parts):
                wid = parts[0]
                rc, st, _ = run(["xwininfo", "-id", wid], cwd="/", env=env)
                if b"IsViewable" in st:
                    return wid
        time.sleep(0.05)
    return None


def show_and_dump(work, display, vis, shown_xwd, img, name, sanity):
    """Shows `shown_xwd` with xwud on `vis`, dumps the window as Z and XY.
    Returns the list of dump names, or [] with the reason noted."""
    env = dict(os.environ, DISPLAY=display)
    w, h = img[0], img[1]
    for attempt in range(3):
        proc = subprocess.Popen(["xwud", "-noclick", "-in", shown_xwd,
                                 "-vis", vis], cwd=work, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            wid = find_xwud_window(env, proc, w, h)
            if wid is None:
                err = b""
                if proc.poll() is not None:
                    err = proc.stderr.read()
                T.note("xwud cannot show %s on %s visual %s: %s" % (
                    name, display, vis, err.decode(errors="replace").strip()
                    or "no window"))
                return []
            time.sleep(0.15 * (attempt + 1))  # let it draw
            zname, xyname = name, name.replace("-z-", "-xy-")
            ok = True
            for fmt_args, nm in (([], zname), (["-xy"], xyname)):
                rc, out, err = run(["xwd", "-id", wid] + fmt_args, cwd=work,
                                   env=env)
                if rc != 0:
                    T.check("dump %s" % nm, err.decode()[:200])
                    return []
                with open(os.path.join(work, nm + ".xwd"), "wb") as f:
                    f.write(out)
            # A dump taken before the window was drawn would make its own
            # decode the truth of nothing: check it shows the picture.
            zdata = open(os.path.join(work, zname + ".xwd"), "rb").read()
            z = xwdref.decode(zdata)
            # Too many colours for xwud to store on a DirectColor visual: the
            # colormap stays all 0 and the screen shows black.
            zh = xwdref.parse_header(zdata)
            shows = img
            zmap = xwdref.read_colormap(zdata, zh) if zh["variant"] == "X11" else []
            if zh["visual_class"] == 5 and zmap and not any(any(c) for c in zmap):
                shows = (w, h, bytes(3 * w * h))
            problem = sanity(z, shows)
            if problem is None:
                return [zname, xyname]
            if attempt == 2:
                T.check("dump %s shows its picture" % name, problem)
                return []
        finally:
            proc.kill()
            proc.wait()
    return []


def close_to(tol, grayish=False):
    def sanity(got, want):
        if got[:2] != want[:2]:
            return "size %dx%d" % got[:2]
        worst = 0
        for i in range(0, len(want[2]), 3):
            g, s = got[2][i:i + 3], want[2][i:i + 3]
            if grayish:
                luma = (299 * s[0] + 587 * s[1] + 114 * s[2]) // 1000
                worst = max(worst, max(abs(c - luma) for c in g))
            else:
                worst = max(worst, max(abs(a - b) for a, b in zip(g, s)))
        return None if worst <= tol else "off by up to %d" % worst
    return sanity


def make_dumps(work, servers, cases):
    sizes = ((1, 9), (33, 17), (61, 20), (203, 121))

    def per_server(depth, display, fbdir):
        made, framebuffers = [], []
        vis = visuals(display)
        if depth == 8:
            plan = [(c, c, "cube") for c in VISUALS8
                    if any(v.get("class") == c and v.get("depth") == 8 for v in vis)]
        else:
            plan = []
            for cls in ("TrueColor", "DirectColor"):
                ids = [v["id"] for v in vis if v.get("class") == cls and v.get("depth") == depth]
                if ids:
                    plan.append((ids[0], cls, "photo" if cls == "TrueColor"
                                 or depth > 16 else "cube"))
            if depth == 24:
                ids = [v["id"] for v in vis if v.get("class") == "TrueColor" and v.get("depth") == 32]
                if ids:
                    plan.append((ids[0], "ARGB32", "photo"))
                else:
                    T.note("no depth-32 visual on the depth-24 server")
        for vis_arg, label, kind in plan:
            for w, h in sizes:
                img = cube64(w, h) if kind == "cube" else photo(w, h, 3)
                shown = "show-%d-%s-%d" % (depth, label, w)
                xwdref.write_ppm(os.path.join(work, shown + ".ppm"), *img)
                rc, out, err = run(["pnmtoxwd", shown + ".ppm"], cwd=work)
                with open(os.path.join(work, shown + ".xwd"), "wb") as f:
                    f.write(out)
                tol = {15: 9, 16: 9}.get(depth, 0)
                grayish = label in ("StaticGray", "GrayScale")
                if depth == 8 and label in ("StaticColor", "TrueColor"):
                    tol = 45  # 3-3-2 bit colour cube
                if grayish:
                    tol = 3
                name = "xvfb%d-z-%s-%d" % (depth, label, w)
                dumps = show_and_dump(work, display, vis_arg, shown + ".xwd",
                                      img, name, close_to(tol, grayish))
                if dumps:
                    made.append(tuple(dumps))
        # The root window with a picture showing: once in a window of the
        # root's own visual, once in xwud's choice, which on a deep server
        # is another visual, so xwd composes a 24-bit image of both.
        env = dict(os.environ, DISPLAY=display)
        img = photo(61, 20, 5) if depth > 8 else cube64(61, 20)
        shown = "rootshow-%d" % depth
        xwdref.write_ppm(os.path.join(work, shown + ".ppm"), *img)
        rc, out, _ = run(["pnmtoxwd", shown + ".ppm"], cwd=work)
        with open(os.path.join(work, shown + ".xwd"), "wb") as f:
            f.write(out)
        for label, vis_args in (("root", ["-vis", "default"]),
                                ("rootmulti", [])):
            if label == "rootmulti" and depth == 8:
                continue
            proc = subprocess.Popen(["xwud", "-noclick", "-in", shown + ".xwd"]
                                    + vis_args, cwd=work, env=env,
                                    stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            try:
                find_xwud_window(env, proc, 61, 20)
                time.sleep(0.2)
                nm = "xvfb%d-%s" % (depth, label)
                fb = None
                if label == "root" and fbdir and depth in FB_DEPTHS:
                    rc, out, err, fb = dump_root_with_framebuffer(work, env, fbdir)
                else:
                    rc, out, err = run(["xwd", "-root"], cwd=work, env=env)
                if rc == 0:
                    with open(os.path.join(work, nm + ".xwd"), "wb") as f:
                        f.write(out)
                    made.append((nm, None))
                else:
                    T.check("dump %s" % nm, err.decode()[:200])
                if fb is not None:
                    with open(os.path.join(work, "xvfb%d-fb.xwd" % depth), "wb") as f:
                        f.write(fb)
                    framebuffers.append(("xvfb%d-fb" % depth, nm))
            finally:
                proc.kill()
                proc.wait()
        if depth in TITLE_DEPTHS:
            made += [(nm, None) for nm in dump_titled_windows(work, env, depth)]
        return made, framebuffers

    with ThreadPoolExecutor(len(servers) or 1) as ex:
        results = list(ex.map(lambda s: per_server(*s), servers))
    for made, framebuffers in results:
        for z, xy in made:
            add_ref_case(cases, work, z, "xwd")
            if xy:
                zcase = cases[-1]
                add_ref_case(cases, work, xy, "xwd -xy",
                             zdump=getattr(zcase, "ref", None))
        for fb, root in framebuffers:
            dump = [c for c in cases if c.name == root and hasattr(c, "ref")]
            T.check("%s has a decoded root dump to compare with" % fb,
                    None if dump else "none")
            if dump:
                add_ref_case(cases, work, fb, "Xvfb -fbdir", near=dump[0].ref)
    for depth in FB_DEPTHS:
        T.check("framebuffer file of depth %d made" % depth,
                None if any(c.name == "xvfb%d-fb" % depth for c in cases)
                else "missing")


FB_DEPTHS = (8, 15, 16, 24, 30)
TITLE_DEPTHS = (8, 24)
TITLE_LENGTHS = (150, 155, 200, 254, 255, 300)


def dump_root_with_framebuffer(work, env, fbdir):
    """`xwd -root` and the server's own framebuffer file of the same moment:
    the file is read before and after the dump and must not have changed."""
    path = os.path.join(fbdir, "Xvfb_screen0")
    for attempt in range(3):
        try:
            before = open(path, "rb").read()
        except OSError as e:
            T.check("framebuffer file in %s" % fbdir, str(e))
            return -997, b"", str(e).encode(), None
        rc, out, err = run(["xwd", "-root"], cwd=work, env=env)
        after = open(path, "rb").read()
        if rc != 0 or before == after:
            return rc, out, err, before if rc == 0 else None
        time.sleep(0.2)
    T.check("framebuffer file in %s holds still" % fbdir, "changed during every dump")
    return rc, out, err, None


def dump_titled_windows(work, env, depth):
    """xlogo windows whose titles are N bytes long, dumped with `xwd -id`:
    the name makes header_size 101 + N, past 255 for most of them."""
    names = []
    for n in TITLE_LENGTHS:
        title = "x" * n
        nm = "xlogo%d-title%d" % (depth, n)
        problem = "no window"
        for attempt in range(3):
            proc = subprocess.Popen(["xlogo", "-title", title, "-geometry", "90x70"],
                                    cwd=work, env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            try:
                wid = None
                for _ in range(100):
                    if proc.poll() is not None:
                        break
                    rc, out, _ = run(["xwininfo", "-name", title], cwd="/", env=env)
                    if rc == 0 and b"IsViewable" in out:
                        wid = re.search(rb"Window id: (0x[0-9a-f]+)", out).group(1).decode()
                        break
                    time.sleep(0.05)
                if wid is None:
                    err = proc.stderr.read() if proc.poll() is not None else b""
                    problem = "xlogo shows no window: %s" % err.decode(errors="replace")[:160]
                    continue
                time.sleep(0.15 * (attempt + 1))  # let it draw
                rc, out, err = run(["xwd", "-id", wid], cwd=work, env=env)
                if rc != 0:
                    problem = "xwd: %s" % err.decode(errors="replace")[:160]
                    continue
                h = xwdref.parse_header(out)
                img = xwdref.decode(out)
                colours = {img[2][i:i + 3] for i in range(0, len(img[2]), 3)}
                if h["header_size"] != 101 + n:
                    problem = "header_size %d" % h["header_size"]
                elif len(colours) < 2:
                    problem = "dumped before it was drawn"
                    continue
                else:
                    problem = None
                    with open(os.path.join(work, nm + ".xwd"), "wb") as f:
                        f.write(out)
                    names.append(nm)
                break
            finally:
                proc.kill()
                proc.wait()
        T.check("dump %s" % nm, problem)
    return names


# --- saving: files the module writes, read by the peers ---------------------

SAVE_SIZES = ((1, 7), (3, 5), (641, 3), (643, 4))


def fitting_picture(depth, w, h):
    """A picture whose colours the file of this depth holds exactly."""
    if depth == 1:
        return bilevel(w, h)
    if depth == 4:
        return colours16(w, h)
    if depth == 8:
        return cube64(w, h)
    return photo(w, h, 9)


def make_saves(work, hosts, cases):
    """Saves pictures of known pixels at every depth as X11 and X10. The
    truth of a file is the picture the host handed over: the source where
    its colours fit the depth, else (dithered at 1, 4 and 8 bits) the
    host's own load-back of the X11 file of that depth."""
    linux = hosts[0]
    wine = hosts[1] if len(hosts) > 1 else None
    plan = []
    for depth in (1, 4, 8, 16, 24, 32):
        for w, h in SAVE_SIZES:
            plan.append(("fit%d" % w, depth, fitting_picture(depth, w, h), True))
        plan.append(("photo", depth, photo(160, 120, 11), depth > 8))
    loadback = {}
    saved = []
    for fmt in ("x11", "x10"):
        for label, depth, img, exact in plan:
            # The command line offers only the depths the filter writes.
            if depth not in ((1, 4, 8, 32) if fmt == "x11" else (1, 4, 8)):
                continue
            src = "save-src-%s-%d.ppm" % (label, depth)
            xwdref.write_ppm(os.path.join(work, src), *img)
            for bottom_up in (False, True):
                if bottom_up and label not in ("fit3", "photo"):
                    continue
                name = "saved-%s-%s-d%d%s" % (fmt, label, depth,
                                              "-bu" if bottom_up else "")
                args = ["save", src, name + ".xwd", "--format", fmt,
                        "--depth", str(depth)] + (["--bottom-up"] if bottom_up else [])
                rc, out, err = linux.run(*args)
                if rc != 0:
                    T.check("linux save %s" % name, "exit %d: %s" % (
                        rc, (out + err).decode(errors="replace")[:200]))
                    continue
                data = open(os.path.join(work, name + ".xwd"), "rb").read()
                if wine:
                    rc, out, err = wine.run(*(args[:2] + [name + "-w.xwd"] + args[3:]))
                    wdata = b""
                    if rc == 0:
                        wdata = open(os.path.join(work, name + "-w.xwd"), "rb").read()
                    T.check("wine save %s is the Linux file" % name,
                            None if wdata == data else "exit %d, %d bytes vs %d" % (
                                rc, len(wdata), len(data)))
                asked = depth if depth <= 8 else (32 if fmt == "x11" else 8)
                if exact and not (fmt == "x10" and depth > 8):
                    truth = img
                elif fmt == "x11":
                    rc, out, err = linux.run("load", name + ".xwd", name + "-lb.ppm")
                    if rc != 0:
                        T.check("linux load %s" % name, (out + err).decode()[:200])
                        continue
                    truth = xwdref.read_pnm(open(os.path.join(
                        work, name + "-lb.ppm"), "rb").read())
                    # Dithered, yet the same picture.
                    err_ = _block_error(truth, img)
                    T.check("dithered %s resembles its source" % name,
                            None if truth[:2] == img[:2] and err_ < 40
                            else "mean 8x8 block error %.0f" % err_)
                else:
                    # Asked for 8 bits, the host converts as for an 8-bit
                    # X11 file of the same picture.
                    truth = loadback.get((src, asked))
                    if truth is None:
                        ref11 = name + "-as8.xwd"
                        rc, out, err = linux.run("save", src, ref11, "--format",
                                                 "x11", "--depth", str(asked))
                        rc2, out, err = linux.run("load", ref11, name + "-lb.ppm")
                        if rc or rc2:
                            T.check("linux save/load %s" % ref11, (out + err).decode()[:200])
                            continue
                        truth = xwdref.read_pnm(open(os.path.join(
                            work, name + "-lb.ppm"), "rb").read())
                if fmt == "x11" and not bottom_up:
                    loadback[(src, asked)] = truth
                c = Case(work, name, "xwdhost save", "source" if truth is img
                         else "loadback", truth)
                c.saved = True
                if fmt == "x11":
                    c.ref = truth
                    try:
                        T.check("xwdref reads %s as handed over" % name,
                                xwdref.compare(xwdref.decode(data), truth))
                    except (xwdref.Unsupported, ValueError) as e:
                        T.check("xwdref reads %s" % name, str(e))
                cases.append(c)
                saved.append(c)
    return saved


def _block_error(a, b):
    """Mean luminance difference of 8x8 block averages: dithering keeps it
    small, a wrong palette or row order does not."""
    w, h = a[0], a[1]
    total, n = 0.0, 0
    for by in range(0, h - 7, 8):
        for bx in range(0, w - 7, 8):
            sa = sb = 0
            for y in range(by, by + 8):
                for x in range(bx, bx + 8):
                    i = 3 * (y * w + x)
                    sa += 299 * a[2][i] + 587 * a[2][i + 1] + 114 * a[2][i + 2]
                    sb += 299 * b[2][i] + 587 * b[2][i + 1] + 114 * b[2][i + 2]
            total += abs(sa - sb) / 64000.0
            n += 1
    return total / max(n, 1)


def xwud_roundtrip(work, display, vis24, vis32, cases):
    """Shows each saved X11 file with xwud on a TrueColor screen, dumps the
    window and compares it with what the host handed over."""
    env = dict(os.environ, DISPLAY=display)
    for c in cases:
        if c.header["variant"] != "X11" or c.rel.endswith("-w.xwd"):
            continue
        w, h = c.image[0], c.image[1]
        name = "xwud %s" % c.name
        problem = "no window"
        for attempt in range(3):
            vis = vis32 if c.header["pixmap_depth"] == 32 else vis24
            proc = subprocess.Popen(["xwud", "-noclick", "-in", c.rel, "-vis", vis],
                                    cwd=work, env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            try:
                wid = find_xwud_window(env, proc, w, h)
                if wid is None:
                    err = proc.stderr.read() if proc.poll() is not None else b""
                    problem = "xwud shows no window: %s" % err.decode(
                        errors="replace").strip()[:160]
                    if b"unable to open display" in err:
                        time.sleep(0.5)
                        continue
                    break
                time.sleep(0.15 * (attempt + 1))
                rc, out, err = run(["xwd", "-id", wid], cwd=work, env=env)
                problem = xwdref.compare(xwdref.decode(out), c.image) if rc == 0 \
                    else err.decode()[:160]
                if problem is None:
                    break
            finally:
                proc.kill()
                proc.wait()
        T.check(name, problem)


# --- truncated real files ---------------------------------------------------

def make_truncated(work, cases):
    """Real files cut short at the edges of their regions: every load must
    fail with a message (never crash, never a picture); a cut inside the
    fixed header must fail `info` too."""
    picks = {}
    for c in cases:
        if c.truth in ("source", "ref", "zdump") and c.header["variant"] == "X11":
            h = c.header
            key = (h["pixmap_format"], h["pixmap_depth"] <= 8, h["bits_per_pixel"],
                   h["ncolors"] > 0)
            picks.setdefault(key, c)
    for c in sorted(picks.values(), key=lambda c: c.name):
        h = c.header
        planes = h["pixmap_depth"] if h["pixmap_format"] == 1 else 1
        data_at = h["header_size"] + 12 * h["ncolors"]
        end = data_at + planes * h["bytes_per_line"] * h["pixmap_height"]
        cuts = {0, 7, 8, 99, h["header_size"], data_at - 6, data_at,
                data_at + h["bytes_per_line"] // 2, (data_at + end) // 2, end - 1}
        for cut in sorted(x for x in cuts if 0 <= x < end):
            name = "cut%d-%s" % (cut, c.name)
            with open(os.path.join(work, name + ".xwd"), "wb") as f:
                f.write(c.data[:cut])
            t = Case(work, name, "truncated " + c.maker, "refuse",
                     why="cut at %d of %d" % (cut, end))
            cases.append(t)


# --- byte-swapped copies -----------------------------------------------------

def make_swapped(work, cases):
    """Byte-swapped copies of real files: of X11 files one per kind of
    layout, every framebuffer file and titled window, and the X10 files the
    module saved. Each has the truth of its original."""
    picks, seen = [], set()
    for c in cases:
        if c.truth not in ("source", "ref", "zdump", "near", "loadback") or c.truncated:
            continue
        h = c.header
        if c.rel.endswith("-w.xwd") or h["order"] != ">":
            continue
        if h["variant"] == "X10":
            key = ("X10", h["display_planes"], h["pixmap_format"], h["window_ncolors"] > 0)
        elif getattr(c, "saved", False):
            continue
        elif c.name.startswith(("xlogo", "xvfb")) and c.name.endswith(("-fb", "-title255",
                                                                       "-title300")):
            key = c.name
        else:
            key = ("X11", h["pixmap_format"], h["pixmap_depth"], h["bits_per_pixel"],
                   h["byte_order"], h["bitmap_bit_order"], h["ncolors"] > 0)
        if key not in seen:
            seen.add(key)
            picks.append(c)
    for c in picks:
        name = c.name + "-le"
        swapped = xwdref.byte_swapped(c.data)
        with open(os.path.join(work, name + ".xwd"), "wb") as f:
            f.write(swapped)
        t = Case(work, name, "byte-swapped " + c.maker, c.truth, c.image)
        for attr in ("tol", "ref", "saved"):
            if hasattr(c, attr):
                setattr(t, attr, getattr(c, attr))
        if t.header["variant"] == "X11":
            T.check("xwdref reads %s as its original" % name,
                    xwdref.compare(xwdref.decode(swapped), xwdref.decode(c.data)))
        cases.append(t)
    T.check("byte-swapped X10 copies made",
            None if any(c.header["variant"] == "X10" for c in picks) else "none")
    return picks


# --- a DirectColor dump whose colormap is all black -------------------------

def make_directcolor_black(work, servers, cases):
    """xwud shows a picture of many colours on a depth-24 DirectColor visual
    without storing them, so `xwd -id` of its window has 256 colormap
    entries all 0: that colormap is what the screen showed, and the file is
    black (as xwdtopnm, ImageMagick and GraphicsMagick read it too)."""
    d24 = [s[1] for s in servers if s[0] == 24]
    if not d24:
        T.check("DirectColor dump made", "no depth-24 server")
        return
    display = d24[0]
    env = dict(os.environ, DISPLAY=display)
    ids = [v["id"] for v in visuals(display)
           if v.get("class") == "DirectColor" and v.get("depth") == 24]
    if not ids:
        T.check("DirectColor dump made", "no depth-24 DirectColor visual")
        return
    w, h = 120, 90
    shown = "plasma-shown.xwd"
    rc, _, err = run([IM, "-size", "%dx%d" % (w, h), "-seed", "7", "plasma:",
                      "-depth", "8", "XWD:" + shown], cwd=work)
    if rc != 0:
        T.check("plasma picture made", err.decode(errors="replace")[:200])
        return
    picture = xwdref.decode(open(os.path.join(work, shown), "rb").read())
    colours = len({picture[2][i:i + 3] for i in range(0, len(picture[2]), 3)})
    T.check("plasma picture has at least 1000 colours",
            None if colours >= 1000 else "%d colours" % colours)
    name = "xvfb24-directcolor-black"
    proc = subprocess.Popen(["xwud", "-noclick", "-in", shown, "-vis", ids[0]],
                            cwd=work, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        wid = find_xwud_window(env, proc, w, h)
        if wid is None:
            T.check("DirectColor dump made", "xwud shows no window")
            return
        time.sleep(0.2)
        rc, out, err = run(["xwd", "-id", wid], cwd=work, env=env)
    finally:
        proc.kill()
        proc.wait()
    if rc != 0:
        T.check("DirectColor dump made", err.decode(errors="replace")[:200])
        return
    with open(os.path.join(work, name + ".xwd"), "wb") as f:
        f.write(out)
    hdr = xwdref.parse_header(out)
    cmap = xwdref.read_colormap(out, hdr)
    problem = None
    if hdr["visual_class"] != 5 or hdr["pixmap_depth"] != 24:
        problem = "visual class %d, depth %d" % (hdr["visual_class"], hdr["pixmap_depth"])
    elif not cmap or any(any(c) for c in cmap):
        problem = "colormap of %d entries not all zero" % len(cmap)
    T.check("DirectColor dump's colormap is all zero", problem)
    if problem is None:
        cases.append(Case(work, name, "xwd (DirectColor, black colormap)", "source",
                          (w, h, bytes(3 * w * h))))


# --- identification: what fltInfo takes for XWD -------------------------------

# Pictures ImageMagick writes, as (file, convert arguments before the
# output). The BMPs are sized to lie in 393,216..524,287 bytes, where
# bytes 4 to 7 read little-endian are 6 or 7, XWD's versions.
PICTURES = [
    ("rgb24.bmp", ["-size", "400x400", "plasma:", "-type", "TrueColor", "BMP3:"]),
    ("rgb24-x10.bmp", ["-size", "370x370", "plasma:", "-type", "TrueColor", "BMP3:"]),
    ("palette8.bmp", ["-size", "660x680", "plasma:", "-colors", "200", "-type", "Palette",
                      "-compress", "none", "BMP3:"]),
    ("argb32.bmp", ["-size", "330x330", "plasma:", "-alpha", "set", "-channel", "A",
                    "-evaluate", "set", "60%", "+channel", "-define", "bmp3:alpha=true",
                    "BMP3:"]),
    ("picture.png", ["-size", "300x200", "plasma:", "PNG:"]),
    ("picture.gif", ["-size", "300x200", "plasma:", "GIF:"]),
    ("msb.tif", ["-size", "300x200", "plasma:", "-endian", "MSB", "TIFF:"]),
    ("lsb.tif", ["-size", "300x200", "plasma:", "-endian", "LSB", "TIFF:"]),
    ("picture.jpg", ["-size", "300x200", "plasma:", "JPEG:"]),
    ("picture.tga", ["-size", "300x200", "plasma:", "TGA:"]),
    ("picture.pcx", ["-size", "300x200", "plasma:", "PCX:"]),
    ("picture.sgi", ["-size", "300x200", "plasma:", "SGI:"]),
    ("picture.ras", ["-size", "300x200", "plasma:", "SUN:"]),
    ("picture.ppm", ["-size", "300x200", "plasma:", "PPM:"]),
    ("picture.pgm", ["-size", "300x200", "plasma:", "-colorspace", "Gray", "PGM:"]),
    ("picture.pam", ["-size", "300x200", "plasma:", "PAM:"]),
    ("picture.ico", ["-size", "64x64", "plasma:", "ICO:"]),
    ("picture.wbmp", ["-size", "300x200", "plasma:", "-monochrome", "WBMP:"]),
    ("picture.psd", ["-size", "300x200", "plasma:", "PSD:"]),
    ("picture.miff", ["-size", "300x200", "plasma:", "MIFF:"]),
    ("picture.xpm", ["-size", "64x64", "plasma:", "-colors", "16", "XPM:"]),
]
BMP_CLAIMED_RANGE = (393216, 524287)

# Regular files of a Debian system that are no XWD file wherever they exist.
KNOWN_GOOD = ["/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
              "/usr/lib/os-release", "/usr/bin/Xvfb", "/usr/bin/xwd", "/usr/bin/pnmtoxwd",
              "/usr/share/misc/magic.mgc"]
SCAN_ROOTS = ("/usr/share", "/usr/bin", "/usr/lib")
SCAN_SECONDS = 15


def run_claims(tool, names, cwd, wine, seconds=None):
    """{name: (result, format)} as fltInfo of one build answers, and the
    tool's last line."""
    cmd = (["wine"] if wine else []) + [tool[0], tool[1], tool[2]]
    if seconds:
        cmd += ["--seconds", str(seconds)]
    env = dict(os.environ, WINEDEBUG="-all")
    try:
        p = subprocess.run(cmd, cwd=cwd, env=env, input="\n".join(names).encode() + b"\n",
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=(seconds or 60) + 120)
    except subprocess.TimeoutExpired:
        return {}, "timed out"
    got, last = {}, ""
    for line in p.stdout.decode(errors="replace").splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[0].lstrip("-").isdigit():
            got[parts[2]] = (int(parts[0]), int(parts[1]))
        else:
            last = line
    if p.returncode != 0:
        last = "exit %d: %s" % (p.returncode, p.stderr.decode(errors="replace")[:200])
    return got, last


def check_identification(work, cases, tools):
    """fltInfo of each build claims none of the pictures, and every real XWD
    file made here (byte-swapped copies included); the Linux build then
    scans the system's files and reports what it claims."""
    pictures = []
    for name, args in PICTURES:
        rc, _, err = run([IM, "-seed", "3"] + args[:-1] + [args[-1] + name], cwd=work)
        if rc != 0 or not os.path.isfile(os.path.join(work, name)):
            T.check("picture %s made" % name, err.decode(errors="replace")[:200])
            continue
        pictures.append(name)
        if name.endswith(".bmp"):
            size = os.path.getsize(os.path.join(work, name))
            lo, hi = BMP_CLAIMED_RANGE
            T.check("%s of %d bytes lies where XWD's versions show" % (name, size),
                    None if lo <= size <= hi else "outside %d..%d" % (lo, hi))
    xwds = [c.rel for c in cases if not c.header_error and not c.truncated]
    for label, tool, wine in tools:
        got, last = run_claims(tool, pictures + xwds, work, wine)
        T.check("%s claims: ran" % label, None if last.startswith("done") else last)
        for name in pictures:
            rc = got.get(name, (None, 0))[0]
            T.check("%s fltInfo refuses %s" % (label, name),
                    None if rc is not None and rc != 1 else
                    "claimed as format %d" % got[name][1] if rc == 1 else "no answer")
        unclaimed = [n for n in xwds if got.get(n, (None,))[0] != 1]
        T.check("%s fltInfo claims all %d real XWD files" % (label, len(xwds)),
                None if not unclaimed else "%d not: %s" % (len(unclaimed),
                                                           ", ".join(unclaimed[:5])))
    linux = [t for t in tools if not t[2]]
    if not linux:
        return
    t0 = time.time()
    names = []
    for root in SCAN_ROOTS:
        for d, _, files in os.walk(root):
            for f in files:
                p = os.path.join(d, f)
                if os.path.isfile(p) and not os.path.islink(p):
                    names.append(p)
            if time.time() - t0 > SCAN_SECONDS / 2:
                break
    known = [p for p in KNOWN_GOOD if os.path.isfile(p)]
    got, last = run_claims(linux[0][1], known + names, "/", False, SCAN_SECONDS)
    claimed = sorted(n for n, (rc, _) in got.items() if rc == 1)
    print("scan of %s: %d regular files, %d answered in %.1f s (%s), %d claimed as XWD%s" % (
        " ".join(SCAN_ROOTS), len(names), len(got), time.time() - t0, last, len(claimed),
        "".join("\n  claimed: " + n for n in claimed)), flush=True)
    T.note("scan claimed %d of %d files%s" % (len(claimed), len(got),
                                               ": " + ", ".join(claimed[:10]) if claimed else ""))
    for p in known:
        T.check("fltInfo refuses %s" % p,
                None if p in got and got[p][0] != 1 else
                "claimed" if p in got else "no answer")


# --- peers ------------------------------------------------------------------

# Where a peer is known to read a file differently from X (and xwdref),
# by what the header holds. A listed disagreement is reported as a known
# peer failure; an unlisted one fails the run, since then xwdref, this table
# or the file is not what we think. `off1` marks failures that must stay
# within one level (rounding), anything larger fails.
def _fmt(h):
    return h["pixmap_format"]


PEER_KNOWN = [
    ("xwdtopnm", lambda h: _fmt(h) == 1 and h["pixmap_depth"] != 1, False,
     "refuses XYPixmap deeper than 1"),
    ("xwdtopnm", lambda h: _fmt(h) == 2 and h["bits_per_pixel"] == 24 and
     h["byte_order"] == 1, False,
     "misreads MSBFirst 24-bit pixels stored in 3 bytes (ImageMagick, "
     "GraphicsMagick)"),
    ("xwdtopnm", lambda h: _fmt(h) == 2 and h["pixmap_depth"] > 8 and
     h["visual_class"] == 5 and h["byte_order"] == 0 and
     h["bits_per_pixel"] in (16, 32), False,
     "misreads LSBFirst DirectColor dumps of a deep X server"),
    ("xwdtopnm", lambda h: _fmt(h) == 2 and h["visual_class"] == 4 and
     (h["pixmap_depth"] in (15, 16) or h["pixmap_depth"] <= 8), True,
     "scales TrueColor channel values by the mask instead of taking the "
     "server's colormap: one level off"),
    ("xwdtopnm", lambda h: h["pixmap_depth"] == 1 and h["ncolors"] >= 2 and
     h["visual_class"] == 0 and h["cmap0_black"], False,
     "reads 1-bit StaticGray as PBM (0 white), ignoring the colormap"),
]
for _p in ("im", "gm"):
    PEER_KNOWN += [
        (_p, lambda h: _fmt(h) == 2 and h["pixmap_depth"] > 1 and
         h["visual_class"] in (0, 1), False,
         "refuses StaticGray and GrayScale ZPixmap deeper than 1"),
        (_p, lambda h: h["pixmap_depth"] <= 8 and h["visual_class"] in (4, 5),
         False, "refuses 8-bit TrueColor and DirectColor"),
        (_p, lambda h: _fmt(h) == 1 and h["pixmap_depth"] > 8, False,
         "refuses XYPixmap deeper than 8"),
        (_p, lambda h: h["visual_class"] == 2 and h["red_mask"] != 0, False,
         "reads StaticColor pixels through the masks, not the colormap"),
        (_p, lambda h: _fmt(h) == 2 and h["ncolors"] > 0 and
         h["pixmap_depth"] not in (1, 4, 8) and h["pixmap_depth"] <= 8, False,
         "misreads colormapped pixels of depths other than 1, 4 and 8"),
    ]
for _p in ("im", "gm"):
    PEER_KNOWN.append((_p, lambda h: h["order"] == "<", False,
                       "refuses byte-swapped headers"))
PEER_KNOWN += [
    ("im", lambda h: h.get("cmap_all_black") and h["pixmap_depth"] in (15, 16) and
     h["visual_class"] == 4, True,
     "scales 5- and 6-bit channels as the server's colormap does: one level off"),
    ("gm", lambda h: h.get("cmap_all_black") and h["pixmap_depth"] > 8 and
     h["visual_class"] == 4, False,
     "takes TrueColor levels from an all-black colormap (Xvfb's framebuffer "
     "file): a black picture"),
]
PEER_KNOWN.append(("gm", lambda h: _fmt(h) == 1, False,
                   "refuses most XYPixmap files (reads some one pixel wide)"))


def peer_decode(peer, case):
    if peer == "xwdtopnm":
        rc, out, err = run(["xwdtopnm", case.rel], cwd=case.work)
    elif peer == "im":
        rc, out, err = run([IM, "xwd:" + case.rel, "-depth", "16", "ppm:-"],
                           cwd=case.work)
    else:
        rc, out, err = run(["gm", "convert", "xwd:" + case.rel, "-depth", "16",
                            "ppm:-"], cwd=case.work)
    if rc != 0:
        return None, "refused: " + err.decode(errors="replace").strip()[:120]
    try:
        return xwdref.read_pnm(out), None
    except (ValueError, IndexError) as e:
        return None, "unreadable output: %s" % e


def check_peers(case):
    if not hasattr(case, "ref"):
        return
    for peer in ("xwdtopnm", "im", "gm"):
        img, err = peer_decode(peer, case)
        problem = err or xwdref.compare(img, case.ref)
        known = [(off1, why) for p, pred, off1, why in PEER_KNOWN
                 if p == peer and pred(case.header)
                 and not getattr(case, "saved", False)]
        if problem and known and known[0][0] and xwdref.compare(img, case.ref, 1):
            known = []  # worse than the rounding it is listed for
        known = [why for _, why in known]
        name = "peer %s %s" % (peer, case.name)
        if problem is None:
            if known:
                T.note("%s now agrees (listed as known: %s)" % (name, known[0]))
            T.check(name, None)
        elif known:
            T.known_peer(peer, known[0], case.name,
                         problem.splitlines()[0][:100])
        else:
            T.check(name, problem)


# --- main -------------------------------------------------------------------

def find_exe(build, names):
    for n in names:
        p = os.path.join(build, n)
        if os.path.isfile(p):
            return p
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--linux", required=True)
    ap.add_argument("--win")
    ap.add_argument("--work", required=True)
    ap.add_argument("--displays", required=True)
    ap.add_argument("--peers", default="1")
    args = ap.parse_args()
    work = args.work
    t0 = time.time()

    servers, refused = [], []
    for line in open(args.displays):
        depth, disp, fbdir = (line.split() + [None])[:3]
        if disp == "-":
            refused.append(depth)
        else:
            servers.append((int(depth), disp, fbdir))
    print("Xvfb depths run: %s; refused: %s" % (
        " ".join(str(s[0]) for s in servers), " ".join(refused)), flush=True)
    for want in (8, 15, 16, 24, 30):
        T.check("Xvfb runs depth %d" % want,
                None if any(s[0] == want for s in servers) else "refused")

    hosts = []
    exe = find_exe(args.linux, ["xwdhost"])
    if exe:
        hosts.append(Host("linux", exe, False, work))
        hosts[-1].example = find_exe(args.linux, ["xwd2ppm"])
        T.check("linux xwd2ppm present", None if hosts[-1].example else "no xwd2ppm in %s" % args.linux)
    else:
        T.check("linux xwdhost present", "no xwdhost in %s" % args.linux)
    if args.win:
        exe = find_exe(args.win, ["xwdhost.exe"])
        if exe:
            hosts.append(Host("wine", exe, True, work))
            hosts[-1].example = find_exe(args.win, ["xwd2ppm.exe"])
            T.check("windows xwd2ppm present",
                    None if hosts[-1].example else "no xwd2ppm.exe in %s" % args.win)
        else:
            T.check("windows xwdhost present", "no xwdhost.exe in %s" % args.win)

    for host in hosts:
        if host.wine:
            # The first start of a fresh prefix sets it up: once, not in
            # six threads at the same time.
            rc, out, err = host.run("--help")
            T.check("wine xwdhost --help", None if rc == 0 else
                    "exit %d: %s" % (rc, (out + err).decode(errors="replace")[:200]))

    cases = []
    make_converted(work, cases)
    make_dumps(work, servers, cases)
    make_truncated(work, cases)
    saved = make_saves(work, hosts, cases) if hosts and hosts[0].label == "linux" else []
    make_directcolor_black(work, servers, cases)
    make_swapped(work, cases)
    print("%d files made in %.0f s" % (len(cases), time.time() - t0), flush=True)
    d24 = [s[1] for s in servers if s[0] == 24]
    if d24 and saved:
        vis = visuals(d24[0])
        tc = [v["id"] for v in vis
              if v.get("class") == "TrueColor" and v.get("depth") == 24]
        tc32 = [v["id"] for v in vis
                if v.get("class") == "TrueColor" and v.get("depth") == 32]
        xwud_roundtrip(work, d24[0], tc[0] if tc else "TrueColor",
                       tc32[0] if tc32 else "TrueColor", saved)

    def per_case(case):
        for host in hosts:
            check_info(host, case)
            check_load(host, case)
            if host.example:
                check_example(host, host.example, case)
        if args.peers == "1":
            check_peers(case)

    # Wine serialises on its server; a few workers keep it busy.
    with ThreadPoolExecutor(6) as ex:
        list(ex.map(per_case, cases))

    tools = []
    for label, build, wine, exe, filt, core in (
            ("linux", args.linux, False, "tests/claims", "libxwdfilter.so.1", "libvxcore.so"),
            ("wine", args.win, True, "tests/claims.exe", "xwdfilter.dll", "vxcore.dll")):
        if build:
            # The tool opens the module from its folder.
            tool = [os.path.join(build, exe), build, os.path.join(build, core)]
            if all(os.path.isfile(p) for p in (tool[0], os.path.join(build, filt), tool[2])):
                tools.append((label, tool, wine))
            else:
                T.check("%s claims tool present" % label, "missing in %s" % build)
    check_identification(work, cases, tools)

    counts = {}
    for c in cases:
        counts[c.truth] = counts.get(c.truth, 0) + 1
    print("truths: " + ", ".join("%s %d" % kv for kv in sorted(counts.items())))
    fam = {}
    for c in cases:
        f = re.sub(r"-(\d+|d\d+)(-bu)?$", "", c.name)
        f = re.sub(r"^cut\d+-.*", "truncated real files", f)
        fam.setdefault(f, {}).setdefault(c.truth, 0)
        fam[f][c.truth] += 1
    print("oracle by variant:")
    for f in sorted(fam):
        print("  %-34s %s" % (f, ", ".join("%s %d" % kv for kv in sorted(fam[f].items()))))
    for c in cases:
        if c.truth in ("refuse", "any") and not c.truncated:
            print("  %-36s %-6s %s" % (c.name, c.truth, c.why))
    groups = {}
    for peer, why, name, detail in T.known:
        groups.setdefault((peer, why), []).append((name, detail))
    for (peer, why), items in sorted(groups.items()):
        print("known peer failure: %s %s: %d files, e.g. %s (%s)" % (
            peer, why, len(items), items[0][0], items[0][1]))
    for n in T.notes:
        print("note: " + n)
    for label, n in sorted(EXAMPLE_RUNS.items()):
        print("xwd2ppm against xwdhost (%s): %d files" % (label, n))
    print("time %.0f s" % (time.time() - t0))
    print("%d passed, %d failed" % (T.passed, T.failed))
    return 1 if T.failed else 0


if __name__ == "__main__":
    sys.exit(main())
