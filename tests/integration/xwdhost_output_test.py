#!/usr/bin/env python3
"""Every output kind of `xwdhost load`, read back by ImageMagick and compared
pixel for pixel with an independent decode of the XWD file (xwdref).

  xwdhost_output_test.py PATH/TO/xwdhost | PATH/TO/xwdhost.exe

The XWD files are made at test time: an xwd dump of an Xvfb server of the
test's own, pnmtoxwd, ImageMagick and bench/pictures.py. A .exe runs under
wine. Also checks the PNG's colour type and depth (gray, then palette, then
RGB), and that PBM is refused for a picture with other colours.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import xwdref  # noqa: E402

CONVERT = "/usr/bin/convert"
KINDS = ("png", "ppm", "pgm", "pbm", "pam", "bmp")

failures = []
checks = 0


def check(ok, what):
    global checks
    checks += 1
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def run(cmd, cwd, **kw):
    # Output through files: wine's helper processes would hold a pipe open.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.run(cmd, cwd=cwd, stdout=out, stderr=err, **kw)
        out.seek(0)
        err.seek(0)
        return p.returncode, out.read(), err.read().replace(b"\r", b"")


def make_sources(work):
    """XWD files, by name; each must be one xwdref decodes."""
    src = {}

    def sh(cmd, out=None):
        with open(os.path.join(work, out), "wb") if out else open(os.devnull, "wb") as f:
            subprocess.run(cmd, cwd=work, stdout=f, stderr=subprocess.DEVNULL, check=True,
                           shell=isinstance(cmd, str))

    sh([CONVERT, "-seed", "7", "-size", "61x43", "plasma:", "-depth", "8", "photo.ppm"])
    sh("ppmtopgm photo.ppm", "gray.pgm")
    sh([CONVERT, "-size", "37x9", "xc:white", "-fill", "black", "-draw", "rectangle 3,1 20,6",
        "-depth", "8", "bw.ppm"])
    sh("ppmtopgm bw.ppm | pgmtopbm -threshold", "bw.pbm")
    sh("pnmtoxwd photo.ppm", "pnm-pseudo8.xwd")
    sh("pnmtoxwd -directcolor photo.ppm", "pnm-direct24.xwd")
    sh("pnmtoxwd gray.pgm", "pnm-gray.xwd")
    sh("pnmtoxwd bw.pbm", "pnm-bw.xwd")
    sh([CONVERT, "photo.ppm", "-colors", "16", "im-palette16.xwd"])
    sh([CONVERT, "photo.ppm", "-colors", "200", "im-palette200.xwd"])
    sh([CONVERT, "photo.ppm", "im-truecolor.xwd"])
    sh([sys.executable, os.path.join(HERE, "..", "..", "bench", "pictures.py"), "screenshot",
        "shot24.xwd", "300", "200"])
    # Four grays, and three colours, each in a 24-bit TrueColor file.
    for name, colours in (("gray4-24.xwd", [0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF]),
                          ("three-24.xwd", [0xFF0000, 0x00FF00, 0x0000FF])):
        w, h = 23, 7
        rgb = bytearray()
        for y in range(h):
            for x in range(w):
                c = colours[(x // 3 + y) % len(colours)]
                rgb += bytes(((c >> 16) & 255, (c >> 8) & 255, c & 255))
        with open(os.path.join(work, name), "wb") as f:
            f.write(truecolor_xwd(w, h, bytes(rgb)))
    for name in os.listdir(work):
        if name.endswith(".xwd"):
            src[name] = os.path.join(work, name)
    xvfb_dump(work, src)
    return src


def truecolor_xwd(w, h, rgb):
    name = b"t\0"
    head = struct.pack(">25I", 100 + len(name), 7, 2, 24, w, h, 0, 0, 32, 0, 32, 32, w * 4, 4,
                       0xff0000, 0xff00, 0xff, 8, 256, 0, w, h, 0, 0, 0)
    px = bytearray(w * h * 4)
    px[0::4], px[1::4], px[2::4] = rgb[2::3], rgb[1::3], rgb[0::3]
    return head + name + bytes(px)


def xvfb_dump(work, src):
    """A root dump of an Xvfb of our own (a free display it picks itself)."""
    if not shutil.which("Xvfb") or not shutil.which("xwd"):
        check(False, "Xvfb and xwd are needed")
        return
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "160x120x24",
                             "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    try:
        number = b""
        while not number.endswith(b"\n"):
            got = os.read(r, 64)
            if not got:
                break
            number += got
        number = number.decode().strip()
        os.close(r)
        if not number:
            check(False, "Xvfb did not start")
            return
        env = dict(os.environ, DISPLAY=":" + number)
        logo = None
        if shutil.which("xlogo"):
            logo = subprocess.Popen(["xlogo", "-geometry", "90x70+20+20", "-bg", "#3b4252",
                                     "-fg", "#ebcb8b"], env=env, stderr=subprocess.DEVNULL)
            time.sleep(1.0)
        out = os.path.join(work, "xvfb-root24.xwd")
        for attempt in range(3):  # a loaded machine may be slow to serve the first client
            with open(out, "wb") as f:
                p = subprocess.run(["xwd", "-root", "-silent"], env=env, stdout=f,
                                   stderr=subprocess.PIPE)
            rc = p.returncode
            if rc == 0:
                break
            time.sleep(1.0)
        check(rc == 0, "xwd -root of the test's Xvfb on :%s: %r" % (number, p.stderr))
        if rc == 0:
            src["xvfb-root24.xwd"] = out
        if logo is not None:
            logo.terminate()
            logo.wait()
    finally:
        xvfb.terminate()
        xvfb.wait()


def readback(path):
    """(w, h, rgb) of any image file as ImageMagick reads it."""
    rc, out, err = run([CONVERT, path, "-depth", "8", "rgb:-"], cwd=os.path.dirname(path))
    if rc != 0:
        return None
    rc2, size, _ = run(["identify", "-format", "%w %h", path], cwd=os.path.dirname(path))
    w, h = (int(v) for v in size.split())
    return w, h, out


def png_ihdr(path):
    with open(path, "rb") as f:
        head = f.read(33)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return head[25], head[24]  # colour type, bit depth


def expected_png(rgb):
    """(colour type, bit depth): gray, else at most 256 colours, else RGB."""
    colours = {rgb[i:i + 3] for i in range(0, len(rgb), 3)}
    if all(c[0] == c[1] == c[2] for c in colours):
        for d in (1, 2, 4, 8):
            step = 255 // ((1 << d) - 1)
            if all(c[0] % step == 0 for c in colours):
                return 0, d
    n = len(colours)
    if n <= 256:
        return 3, 1 if n <= 2 else 2 if n <= 4 else 4 if n <= 16 else 8
    return 2, 8


def luma(rgb):
    out = bytearray()
    for i in range(0, len(rgb), 3):
        v = int(0.299 * rgb[i] + 0.587 * rgb[i + 1] + 0.114 * rgb[i + 2] + 0.5)
        out += bytes((v, v, v))
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    host = os.path.abspath(sys.argv[1])
    runner = ["wine"] if host.endswith(".exe") else []
    env = dict(os.environ, WINEDEBUG="-all")
    work = tempfile.mkdtemp(prefix="xwdout")
    try:
        sources = make_sources(work)
        kinds_seen = {}
        for name in sorted(sources):
            with open(sources[name], "rb") as f:
                try:
                    want = xwdref.decode(f.read())
                except xwdref.Unsupported as e:
                    check(False, "%s: the reference cannot decode it: %s" % (name, e))
                    continue
            w, h, rgb = want
            black_white = all(rgb[i:i + 3] in (b"\0\0\0", b"\xff\xff\xff")
                              for i in range(0, len(rgb), 3))
            for kind in KINDS:
                out = os.path.join(work, "%s.%s" % (name[:-4], kind))
                rc, _, err = run(runner + [host, "load", name, os.path.basename(out)], cwd=work,
                                 env=env)
                what = "%s as %s" % (name, kind)
                if kind == "pbm" and not black_white:
                    check(rc != 0, what + ": refused")
                    check(b"only black and white" in err, what + ": says why: %r" % err)
                    check(not os.path.exists(out) or os.path.getsize(out) == 0,
                          what + ": nothing written")
                    continue
                check(rc == 0, what + ": load succeeds (%r)" % err)
                if rc != 0:
                    continue
                got = readback(out)
                check(got is not None, what + ": ImageMagick reads it back")
                if got is None:
                    continue
                expect = (w, h, luma(rgb)) if kind == "pgm" else want
                diff = xwdref.compare(got, expect, tolerance=1 if kind == "pgm" else 0)
                check(diff is None, what + ": " + str(diff))
                if kind == "png":
                    ihdr = png_ihdr(out)
                    check(ihdr == expected_png(rgb),
                          what + ": colour type and depth %r, expected %r" % (ihdr, expected_png(rgb)))
                    kinds_seen.setdefault(ihdr, name)
        # The sources cover each choice the PNG writer makes.
        for ihdr in ((0, 1), (0, 2), (0, 8), (3, 2), (3, 4), (3, 8), (2, 8)):
            check(ihdr in kinds_seen, "some source became a PNG of colour type %d, depth %d" % ihdr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d checks, %d failed (%s)" % (checks, len(failures), host))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
