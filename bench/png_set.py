#!/usr/bin/env python3
"""xwdhost's PNGs beside ImageMagick's on a set of pictures real tools make.

  png_set.py --host XWDHOST [--wine-host XWDHOST.EXE] [--work DIR] [--runs N] [--check]

Makes the set (Xvfb screens at depths 8, 16 and 24 with xterm, xlogo, xclock
and xeyes on a root tiled with a plasma patch; a desktop with text and a
photo; 1920 x 1080 screens of antialiased xterm text in grays, one full and
one sparse; a 1920 x 1080 busy desktop of coloured terminals, clocks, eyes
and logos; a tiled picture; gradients; a photo-like plasma; a 1-bit page),
then for every picture gives the size of xwdhost's PNG against ImageMagick's
default PNG of the same pixels (made from xwdhost's own PPM) and against
optipng -o2 of that file, the speed against `convert in.xwd out.png` to a
file and to a pipe (the median of N runs each, whole processes), and
xwdhost's peak RSS. Every PNG is read back by ImageMagick and compared with
the PPM. The Windows build, when given, must write the same bytes; its speed
under Wine is shown beside.

With --check, exits non-zero unless every picture reads back, the Windows
build's bytes are the same, every picture is at most ImageMagick's size and
at most 1.005 x optipng -o2's, the set's total at most ImageMagick's, every
speed ratio (to a file and to a pipe, best runs against best runs) at least 2
(below that the encoder has lost its threads or its strips) and every peak
RSS at most 32 MiB. The goals aimed at, a median speed of 3 and a set's total
of 0.97 x ImageMagick's, are shown as "GOAL NOT MET" lines where missed:
ImageMagick's own time varies by a third from run to run on this machine, and
other work on it takes the encoder's threads, so a speed near 3 is no pass or
fail. The timings are only worth it on a machine doing nothing else: the test
runs once every other test is done.
"""
import argparse
import concurrent.futures as cf
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

CONVERT = "/usr/bin/convert"
SIZE_RATIO, OPT_RATIO, TOTAL_RATIO, RSS_KIB = 1.0, 1.005, 1.0, 32 * 1024
SPEED_FLOOR, SPEED_AIM, TOTAL_AIM = 2.0, 3.0, 0.97

# ImageMagick leaves its date chunks (117 bytes a PNG) out when a release
# date is set, as the project's own script sets one for its builds: its
# PNGs are measured as a user's run of it writes them.
os.environ.pop("SOURCE_DATE_EPOCH", None)
ENV = dict(os.environ, WINEDEBUG="-all")


def run(cmd, check=True, **kw):
    return subprocess.run(cmd, check=check, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


# --- the pictures ---------------------------------------------------------------

def patch(work):
    """A 64 x 64 plasma of some 4,000 colours, the root's tile."""
    path = os.path.join(work, "patch.png")
    if not os.path.exists(path):
        run([CONVERT, "-size", "64x64", "-seed", "11", "plasma:fractal", path])
    return path


def photo_png(work):
    path = os.path.join(work, "photo-src.png")
    if not os.path.exists(path):
        run([CONVERT, "-size", "640x480", "-seed", "5", "plasma:fractal", "-blur", "0x1",
             "-seed", "2", "-attenuate", "0.3", "+noise", "Gaussian", path])
    return path


TEXT = ("The quick brown fox jumps over the lazy dog. 0123456789 "
        "Pack my box with five dozen liquor jugs. ")


def lines_file(work, name, seed, lines):
    """NAME in work, its lines from lines(rnd, words), rnd seeded by seed."""
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.writelines(lines(random.Random(seed), TEXT.split()))
    return path


def text_file(work, seed):
    return lines_file(work, "text%d.txt" % seed, seed, lambda rnd, words: (
        " ".join(rnd.choice(words) for _ in range(rnd.randint(3, 12))) + "\n"
        for _ in range(200)))


class Xvfb:
    """A server on a display number nobody holds, stopped on every way out."""

    def __init__(self, width, height, depth):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx%d" % (width, height, depth),
             "-nolisten", "tcp"], pass_fds=(w,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        with os.fdopen(r, "rb") as f:
            while not number.endswith(b"\n"):
                c = f.read(1)
                if not c:
                    break
                number += c
        if not number.strip():
            self.proc.kill()
            raise RuntimeError("Xvfb did not start at depth %d" % depth)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip())
        self.clients = []

    def start(self, cmd):
        self.clients.append(subprocess.Popen(cmd, env=self.env, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))

    def close(self):
        for p in self.clients + [self.proc]:
            p.kill()
            p.wait()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def dump(self, work, name, windows):
        """Once `windows` are up and drawn, the root window into NAME.xwd."""
        wait_for_windows(self, windows)
        time.sleep(1.5)  # let them draw
        data = run(["xwd", "-root", "-silent"], env=self.env).stdout
        with open(os.path.join(work, name + ".xwd"), "wb") as f:
            f.write(data)


def wait_for_windows(x, count):
    for _ in range(100):
        out = run(["xwininfo", "-root", "-children"], env=x.env).stdout.decode(errors="replace")
        if sum(1 for line in out.splitlines() if line.strip().startswith("0x")) >= count:
            return
        time.sleep(0.1)


def root(x, picture):
    # display exits 1 after setting the root all the same.
    run(["display", "-window", "root", picture], check=False, env=x.env)


def screen(work, name, depth, desktop=False):
    with Xvfb(1600, 1000, depth) as x:
        if desktop:
            solid = os.path.join(work, "solid.png")
            run([CONVERT, "-size", "8x8", "xc:#3b4252", solid])
            root(x, solid)
            x.start(["display", "-geometry", "+760+120", photo_png(work)])
        else:
            root(x, patch(work))
            x.start(["xlogo", "-geometry", "300x300+1200+40"])
            x.start(["xclock", "-geometry", "220x220+1250+420"])
            x.start(["xeyes", "-geometry", "260x180+1220+700"])
        x.start(["xterm", "-geometry", "100x40+30+60", "-fa", "DejaVu Sans Mono", "-fs", "10",
                 "-e", "cat %s; sleep 600" % text_file(work, depth)])
        x.start(["xterm", "-geometry", "80x24+200+560", "-e",
                 "cat %s; sleep 600" % text_file(work, depth + 1)])
        x.dump(work, name, 3 if desktop else 5)


def listing_file(work, seed):
    """A long directory listing and some text, what terminals mostly show."""
    def lines(rnd, words):
        for i in range(160):
            name = "".join(rnd.choice("abcdefghijklmnopqrstuvwxyz_") for _ in range(rnd.randint(3, 14)))
            yield "-rw-r--r-- 1 user staff %8d Jan %2d %02d:%02d %s.%s\n" % (
                rnd.randint(0, 9999999), rnd.randint(1, 31), rnd.randint(0, 23),
                rnd.randint(0, 59), name, rnd.choice(["c", "h", "txt", "py", "o", "png"]))
            if i % 9 == 0:
                yield " ".join(rnd.choice(words) for _ in range(rnd.randint(3, 16))) + "\n"
    return lines_file(work, "listing%d.txt" % seed, seed, lines)


def full_hd(work, name, root_colour, terms, clients=()):
    """A 1920 x 1080 x 24 screen: terminals (geometry, colours, text) and X
    clients on a solid root."""
    with Xvfb(1920, 1080, 24) as x:
        solid = os.path.join(work, "root-%s.png" % root_colour.strip("#"))
        run([CONVERT, "-size", "8x8", "xc:" + root_colour, solid])
        root(x, solid)
        for cmd in clients:
            x.start(cmd)
        for geometry, fg, bg, text in terms:
            x.start(["xterm", "-geometry", geometry, "-fa", "DejaVu Sans Mono", "-fs", "10",
                     "-fg", fg, "-bg", bg, "-e", "cat %s; sleep 600" % text])
        x.dump(work, name, len(terms) + len(clients))


def text_screens(work):
    """Two screens of antialiased xterm text, all grays: one full, one sparse."""
    full_hd(work, "text", "#5a5a5a", [
        ("120x60+10+10", "black", "white", listing_file(work, 1)),
        ("110x60+1000+10", "gray90", "gray15", text_file(work, 31)),
        ("100x20+300+700", "black", "gray80", listing_file(work, 2))])
    full_hd(work, "text2", "#202020", [
        ("80x24+600+300", "gray85", "black", text_file(work, 32))])


def busy_desktop(work):
    """Terminals in colours, a clock, eyes and logos on a coloured root."""
    full_hd(work, "busy", "#2e4a62", [
        ("100x45+20+20", "#d8dee9", "#2e3440", listing_file(work, 3)),
        ("90x30+760+80", "green", "black", text_file(work, 33)),
        ("80x24+300+640", "#202020", "#fdf6e3", listing_file(work, 4))], [
        ["xclock", "-geometry", "200x200+1650+40"],
        ["xclock", "-digital", "-geometry", "+1650+260"],
        ["xeyes", "-geometry", "240x160+1640+330"],
        ["xlogo", "-geometry", "260x260+1600+520"],
        ["xlogo", "-render", "-fg", "#bf616a", "-bg", "#eceff4", "-geometry", "200x200+1300+820"]])


def by_convert(work, name, args, pbm=False):
    path = os.path.join(work, name + ".xwd")
    if pbm:
        page = run([CONVERT] + args + ["pbm:-"]).stdout
        data = run(["pnmtoxwd"], input=page).stdout
        with open(path, "wb") as f:
            f.write(data)
    else:
        run([CONVERT] + args + ["xwd:" + path])


def page_args():
    rnd = random.Random(3)
    words = TEXT.split()
    draw = []
    for i in range(90):
        line = " ".join(rnd.choice(words) for _ in range(rnd.randint(6, 14)))
        draw.append("text 90,%d '%s'" % (110 + 17 * i, line.replace("'", "")))
    return ["-size", "1275x1650", "xc:white", "-font", "DejaVu-Serif", "-pointsize", "13",
            "-fill", "black", "-draw", " ".join(draw), "-threshold", "60%", "-monochrome"]


def make_set(work):
    patch(work)
    photo_png(work)
    jobs = {
        "screen24": lambda: screen(work, "screen24", 24),
        "screen16": lambda: screen(work, "screen16", 16),
        "screen8": lambda: screen(work, "screen8", 8),
        "desktop": lambda: screen(work, "desktop", 24, desktop=True),
        "text": lambda: text_screens(work),
        "busy": lambda: busy_desktop(work),
        "tiled": lambda: by_convert(work, "tiled", ["-size", "2048x1024", "tile:" + patch(work)]),
        "gradient": lambda: by_convert(work, "gradient", ["-size", "1280x1024",
                                                          "gradient:#102040-#f0c060"]),
        "radial": lambda: by_convert(work, "radial", ["-size", "1024x1024",
                                                      "radial-gradient:#ffe0a0-#203060"]),
        "photo": lambda: by_convert(work, "photo", ["-size", "1280x1024", "-seed", "7",
                                                    "plasma:fractal", "-blur", "0x1", "-seed", "3",
                                                    "-attenuate", "0.4", "+noise", "Gaussian"]),
        "page": lambda: by_convert(work, "page", page_args(), pbm=True),
    }
    with cf.ThreadPoolExecutor(len(jobs)) as pool:
        for f in [pool.submit(j) for j in jobs.values()]:
            f.result()
    names = list(jobs)
    names.insert(names.index("text") + 1, "text2")
    return names


# --- the measures ---------------------------------------------------------------

def times(cmd, runs, shell=False):
    """The best and the median of N runs."""
    taken = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, shell=shell, stdout=subprocess.DEVNULL, env=ENV)
        taken.append(time.perf_counter() - t)
    return min(taken), statistics.median(taken)


def peak_rss_kib(cmd):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, check=True,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr
    return int(out.decode().strip().splitlines()[-1])


def pixels(path):
    return run([CONVERT, path, "-depth", "8", "rgb:-"]).stdout


def tall_rss(args, work):
    """Peak RSS on the photo sixteen times over, one below the other."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from pictures import xwd
    data = open(os.path.join(work, "photo.ppm"), "rb").read()
    width, height = 1280, 1024
    rgb = data[len(data) - width * height * 3:]
    path = os.path.join(work, "tall.xwd")
    with open(path, "wb") as f:
        f.write(xwd(rgb * 16, width, height * 16))
    return peak_rss_kib([args.host, "load", path, os.path.join(work, "tall.png")])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--host", required=True)
    ap.add_argument("--wine-host")
    ap.add_argument("--work")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    for tool in ("Xvfb", "xwd", "xterm", "xlogo", "xclock", "xeyes", "xwininfo",
                 "display", "optipng", "pnmtoxwd"):
        if shutil.which(tool) is None:
            sys.exit("missing tool: %s (see .ci/install-deps)" % tool)
    work = args.work or tempfile.mkdtemp(prefix="xwd-pngset.")
    os.makedirs(work, exist_ok=True)
    host = args.host
    failures, missed = [], []

    def check(ok, what):
        if not ok:
            failures.append(what)

    def speed(n, best, median, how):
        check(best >= SPEED_FLOOR, "%s: %.2f x ImageMagick's speed%s, best runs" % (n, best, how))
        if median < SPEED_AIM:
            missed.append("%s: %.2f x ImageMagick's speed%s" % (n, median, how))

    try:
        names = make_set(work)
        p = lambda n, ext: os.path.join(work, n + ext)

        # What needs no clock runs side by side: the PPMs, ImageMagick's PNGs
        # of them, optipng of those, the Windows build's PNGs.
        def sizes(n):
            run([host, "load", p(n, ".xwd"), p(n, ".ppm")])
            run([CONVERT, p(n, ".ppm"), p(n, ".im.png")])
            run(["optipng", "-quiet", "-clobber", "-o2", "-out", p(n, ".opt.png"), p(n, ".im.png")])

        # Wine's server inherits the streams it is started with and holds them
        # after wine exits: no pipes, or each run would wait for the server.
        def wine(*cmd):
            subprocess.run(["wine", args.wine_host] + list(cmd), env=ENV, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def wine_load(n):
            t = time.perf_counter()
            wine("load", p(n, ".xwd"), p(n, ".win.png"))
            return time.perf_counter() - t

        with cf.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
            for f in [pool.submit(sizes, n) for n in names]:
                f.result()
        wine_s = {}
        if args.wine_host:
            # A server kept up between runs keeps its start out of the timings;
            # it goes by itself 30 s after the last.
            subprocess.run(["wineserver", "-p30"], env=ENV, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wine("--version")
            for n in names:
                wine_s[n] = wine_load(n)

        rows, ours_total, im_total, opt_total = [], 0, 0, 0
        for n in names:
            out = p(n, ".png")
            load = [host, "load", p(n, ".xwd"), out]
            ours = times(load, args.runs)
            theirs = times([CONVERT, p(n, ".xwd"), p(n, ".imx.png")], args.runs)
            pipe_ours = times("%s load %s - --to png | cat >/dev/null" % (host, p(n, ".xwd")),
                              args.runs, shell=True)
            pipe_theirs = times("%s %s png:- | cat >/dev/null" % (CONVERT, p(n, ".xwd")),
                                args.runs, shell=True)
            rss = peak_rss_kib(load)
            size, im, opt = (os.path.getsize(p(n, e)) for e in (".png", ".im.png", ".opt.png"))
            ours_total, im_total, opt_total = ours_total + size, im_total + im, opt_total + opt
            check(pixels(out) == pixels(p(n, ".ppm")), "%s: the PNG reads back other pixels" % n)
            if args.wine_host:
                same = open(out, "rb").read() == open(p(n, ".win.png"), "rb").read()
                check(same, "%s: the Windows build wrote other bytes" % n)
            r = dict(name=n, size=size, im=im, opt=opt, speed=theirs[1] / ours[1],
                     pipe=pipe_theirs[1] / pipe_ours[1], ms=ours[1] * 1000,
                     im_ms=theirs[1] * 1000, rss=rss, wine=wine_s.get(n))
            rows.append(r)
            check(size <= SIZE_RATIO * im, "%s: %.4f x ImageMagick's size" % (n, size / im))
            check(size <= OPT_RATIO * opt, "%s: %.4f x optipng -o2's size" % (n, size / opt))
            speed(n, theirs[0] / ours[0], r["speed"], "")
            speed(n, pipe_theirs[0] / pipe_ours[0], r["pipe"], " to a pipe")
            check(rss <= RSS_KIB, "%s: peak RSS %d KiB" % (n, rss))

        print("%-9s %9s %9s %9s %6s %6s %8s %8s %6s %6s %7s %7s" % (
            "picture", "xwdhost", "IM", "optipng", "/IM", "/opt", "ms", "IM ms", "speed", "pipe",
            "RSS MiB", "wine s"))
        for r in rows:
            print("%-9s %9d %9d %9d %6.3f %6.3f %8.0f %8.0f %6.2f %6.2f %7.1f %7s" % (
                r["name"], r["size"], r["im"], r["opt"], r["size"] / r["im"], r["size"] / r["opt"],
                r["ms"], r["im_ms"], r["speed"], r["pipe"], r["rss"] / 1024,
                "%.2f" % r["wine"] if r["wine"] is not None else "-"))
        print("%-9s %9d %9d %9d %6.3f %6.3f" % ("total", ours_total, im_total, opt_total,
                                                ours_total / im_total, ours_total / opt_total))
        check(ours_total <= TOTAL_RATIO * im_total,
              "the set: %.3f x ImageMagick's size" % (ours_total / im_total))
        if ours_total > TOTAL_AIM * im_total:
            missed.append("the set: %.3f x ImageMagick's size, aimed at %.2f" % (
                ours_total / im_total, TOTAL_AIM))
        tall = tall_rss(args, work)
        print("peak RSS on 1280 x 16384: %.1f MiB" % (tall / 1024))
        check(tall <= RSS_KIB, "tall picture: peak RSS %d KiB" % tall)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    for m in missed:
        print("GOAL NOT MET", m)
    return 1 if failures and args.check else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    sys.exit(main())
