#!/usr/bin/env python3
"""Whole-process timings of `xwdhost load`, side by side with the peer tools.

  cli_bench.py --host build/linux/xwdhost --bench build/linux/bench/xwdbench
               [--wine-host build/win32/xwdhost.exe] [--runs N] [--work DIR] [--quick]

Four tables, each from one run of this script:
  1. `xwdhost load F - --to ppm > /dev/null` against `xwdtopnm F` and ImageMagick's
     `/usr/bin/convert F ppm:-`, on every layout of the benchmark's files that those
     tools decode, each time also as a ratio to `cat F > /dev/null`; xwdhost's peak RSS.
  2. Peak RSS by picture height (4096 x 1024, 4096 x 4096, 4096 x 65536) for each
     streamed output kind.
  3. PNG: xwdhost against ImageMagick on a screenshot-like and a photo-like 4096 x 4096
     picture (bench/pictures.py), time and size; the Windows build under Wine when --wine-host is given
     (its bytes must be the Linux build's). The picture set against ImageMagick
     and optipng is bench/png_set.py.
  4. Batches side by side: 64 screenshots (1920 x 1080) to PNG with `-j N --threads 1`
     against `-j 1 --threads 1`, N = 1, 2, 4, 8 (the goal: at least 0.8 x N times as
     fast), with the batch's peak RSS and what that is a job.

Times are the best of --runs (default 3). --quick: small pictures, one run, and a
check that every output reads back (ImageMagick) to the same pixels; the exit
status is then non-zero on any disagreement. Peak RSS is GNU time's %M.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

CONVERT = "/usr/bin/convert"
GNU_TIME = "/usr/bin/time"
HERE = os.path.dirname(os.path.abspath(__file__))

problems = []


def timed(cmd, stdout=subprocess.DEVNULL, cwd=None, env=None):
    """(seconds, exit status, peak RSS in KiB) of one run."""
    with tempfile.NamedTemporaryFile("r") as rss:
        full = [GNU_TIME, "-f", "%M", "-o", rss.name] + cmd
        t0 = time.perf_counter()
        rc = subprocess.run(full, stdout=stdout, stderr=subprocess.DEVNULL, cwd=cwd,
                            env=env).returncode
        t = time.perf_counter() - t0
        text = rss.read().strip().splitlines()
    kib = int(text[-1]) if text and text[-1].isdigit() else 0
    return t, rc, kib


def best(cmd, runs, **kw):
    """Best time of `runs`, the exit status of the last, the largest RSS."""
    results = [timed(cmd, **kw) for _ in range(runs)]
    return min(r[0] for r in results), results[-1][1], max(r[2] for r in results)


def rgb_of(path):
    p = subprocess.run([CONVERT, path, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL)
    return p.stdout if p.returncode == 0 else None


def ms(t):
    return "%.0f ms" % (t * 1000) if t < 10 else "%.1f s" % t


def mb(kib):
    return "%.1f MB" % (kib / 1024.0)


def x_header_height(data, height):
    """The X11 header of `data` with pixmap_height and window_height set."""
    head = bytearray(data)
    struct.pack_into(">I", head, 20, height)
    struct.pack_into(">I", head, 84, height)
    return bytes(head)


def tall_file(src, path, height):
    """`src` (an X11 file without colormap entries past its header) with its rows
    repeated to `height`."""
    with open(src, "rb") as f:
        data = f.read()
    header_size, = struct.unpack_from(">I", data, 0)
    ncolors, = struct.unpack_from(">I", data, 76)
    bpl, = struct.unpack_from(">I", data, 48)
    h0, = struct.unpack_from(">I", data, 20)
    start = header_size + 12 * ncolors
    pixels = data[start:start + bpl * h0]
    with open(path, "wb") as f:
        f.write(x_header_height(data[:header_size], height))
        f.write(data[header_size:start])
        left = height
        while left > 0:
            n = min(left, h0)
            f.write(pixels[:bpl * n])
            left -= n


def table_ppm(args, work, files):
    print("\n## xwdhost load F - --to ppm > /dev/null, against the peer tools (%d run%s, best)" %
          (args.runs, "" if args.runs == 1 else "s"))
    print("\n| layout | cat | xwdtopnm | convert | xwdhost | xwdhost / cat | xwdtopnm / xwdhost |"
          " convert / xwdhost | xwdhost peak RSS |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name in sorted(files):
        path = files[name]
        cat, _, _ = best(["cat", path], args.runs)
        tn, rn, _ = best(["xwdtopnm", path], args.runs)
        tc, rc, _ = best([CONVERT, path, "ppm:-"], args.runs)
        th, rh, kib = best([args.host, "load", path, "-", "--to", "ppm"], args.runs)
        if rh != 0:
            problems.append("%s: xwdhost failed (%d)" % (name, rh))
        if rn != 0 and rc != 0:
            continue  # neither peer decodes it
        peer = lambda t, r: ms(t) if r == 0 else "fails"
        ratio = lambda t, r: "%.1fx" % (t / th) if r == 0 and rh == 0 else "—"
        print("| %s | %s | %s | %s | %s | %.1f | %s | %s | %s |" % (
            name, ms(cat), peer(tn, rn), peer(tc, rc), ms(th), th / cat, ratio(tn, rn),
            ratio(tc, rc), mb(kib)))
        if args.quick:
            check_outputs(args, work, name, path)


def check_outputs(args, work, name, path):
    """Every kind load writes, read back, holds the PPM's pixels (PGM: is gray)."""
    ppm = os.path.join(work, "check.ppm")
    with open(ppm, "wb") as f:
        rc = subprocess.run([args.host, "load", path, "-", "--to", "ppm"], stdout=f,
                            stderr=subprocess.DEVNULL).returncode
    want = rgb_of(ppm) if rc == 0 else None
    if want is None:
        problems.append("%s: no PPM through standard output" % name)
        return
    for kind in ("png", "pam", "bmp"):
        out = os.path.join(work, "check." + kind)
        rc = subprocess.run([args.host, "load", path, out], stderr=subprocess.DEVNULL).returncode
        if rc != 0 or rgb_of(out) != want:
            problems.append("%s: the %s differs from the PPM" % (name, kind))


def table_heights(args, work, files):
    src = files.get("24_in_32_LSB")
    if src is None:
        problems.append("no 24-in-32 LSB file for the height table")
        return
    width = 4096 if not args.quick else 512
    heights = (1024, 4096, 65536) if not args.quick else (64, 512, 4096)
    print("\n## Peak RSS by height, %d pixels wide (xwdhost load F - --to KIND > /dev/null)" % width)
    kinds = ("ppm", "pgm", "pam", "png", "bmp")
    print("\n| height | file | " + " | ".join(kinds) + " |")
    print("|---|---|" + "---|" * len(kinds))
    for h in heights:
        tall = os.path.join(work, "tall-%d.xwd" % h)
        tall_file(src, tall, h)
        cells = []
        for kind in kinds:
            t, rc, kib = timed([args.host, "load", tall, "-", "--to", kind])
            if rc != 0:
                problems.append("height %d as %s: xwdhost failed (%d)" % (h, kind, rc))
                cells.append("fails")
            else:
                cells.append("%s, %s" % (mb(kib), ms(t)))
        print("| %d | %s | %s |" % (h, mb(os.path.getsize(tall) // 1024), " | ".join(cells)))
        os.remove(tall)


def table_png(args, work):
    side = 4096 if not args.quick else 512
    print("\n## PNG, %d x %d (best of %d)" % (side, side, args.runs))
    print("\n| picture | convert | size | xwdhost (%s) | size | time: convert / xwdhost |"
          " size: xwdhost / convert | PNG kind |" % "zlib")
    print("|---|---|---|---|---|---|---|---|")
    wine_rows = []
    for kind in ("screenshot", "photo"):
        src = os.path.join(work, "%s-%d.xwd" % (kind, side))
        if not os.path.exists(src):
            subprocess.run([sys.executable, os.path.join(HERE, "pictures.py"), kind, src,
                            str(side), str(side)], check=True)
        out_im = os.path.join(work, kind + "-im.png")
        out_x = os.path.join(work, kind + "-x.png")
        ti, ri, _ = best([CONVERT, src, out_im], args.runs)
        tx, rx, kib = best([args.host, "load", src, out_x], args.runs)
        if ri != 0 or rx != 0:
            problems.append("%s: a PNG failed (convert %d, xwdhost %d)" % (kind, ri, rx))
            continue
        si, sx = os.path.getsize(out_im), os.path.getsize(out_x)
        ihdr = open(out_x, "rb").read(26)
        png_kind = {0: "gray", 2: "RGB", 3: "palette"}.get(ihdr[25], "?") + " %d-bit" % ihdr[24]
        print("| %s | %s | %.0f KB | %s | %.0f KB | %.2fx | %.2f | %s |" % (
            kind, ms(ti), si / 1000, ms(tx), sx / 1000, ti / tx, sx / si, png_kind))
        if rgb_of(out_x) != rgb_of(src):
            problems.append("%s: xwdhost's PNG reads back to other pixels than the XWD" % kind)
        if args.wine_host:
            env = dict(os.environ, WINEDEBUG="-all")
            out_w = os.path.join(work, kind + "-win.png")
            tw, rw, _ = best(["wine", args.wine_host, "load", src, out_w], args.runs, env=env)
            if rw != 0:
                problems.append("%s: xwdhost.exe failed (%d)" % (kind, rw))
                continue
            sw = os.path.getsize(out_w)
            wine_rows.append("| %s | %s | %.0f KB | %.2fx | %.2f |" % (
                kind, ms(tw), sw / 1000, ti / tw, sw / si))
            if open(out_w, "rb").read() != open(out_x, "rb").read():
                problems.append("%s: the Windows build's PNG differs from the Linux build's" % kind)
    if wine_rows:
        print("\nThe Windows build under Wine (xwdhost.exe, the whole wine process):\n")
        print("| picture | xwdhost.exe | size | time: convert / xwdhost.exe | size: / convert |")
        print("|---|---|---|---|---|")
        print("\n".join(wine_rows))


def batch_run(cmd):
    """(seconds, CPU seconds, peak RSS in KiB, exit status) of one run."""
    with tempfile.NamedTemporaryFile("r") as rep:
        t0 = time.perf_counter()
        rc = subprocess.run([GNU_TIME, "-f", "%U %S %M", "-o", rep.name] + cmd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        t = time.perf_counter() - t0
        fields = rep.read().split()[-3:]
    user, system, kib = (float(fields[0]), float(fields[1]), int(fields[2])) if len(fields) == 3 else (0, 0, 0)
    return t, user + system, kib, rc


def table_jobs(args, work):
    count, (w, h) = (64, (1920, 1080)) if not args.quick else (8, (320, 200))
    widths = [n for n in (1, 2, 4, 8) if n <= (os.cpu_count() or 1)]
    src = os.path.join(work, "batch-shot.xwd")
    subprocess.run([sys.executable, os.path.join(HERE, "pictures.py"), "screenshot", src,
                    str(w), str(h)], check=True)
    folder = os.path.join(work, "batch")
    os.makedirs(folder, exist_ok=True)
    inputs = []
    with open(src, "rb") as f:
        data = f.read()
    for i in range(count):
        path = os.path.join(folder, "shot%02d.xwd" % i)
        with open(path, "wb") as f:
            f.write(data)
        inputs.append(path)
    print("\n## %d screenshots of %d x %d to PNG, `load ... -o DIR -j N --threads 1` (best of %d)"
          % (count, w, h, args.runs))
    print("\nLoad average before: %.1f on %d processors; the CPU time (user + system) shows the\n"
          "work itself, which stays the same when the jobs are not held up by each other." % (
              os.getloadavg()[0], os.cpu_count() or 1))
    print("\n| N | time | CPU time | speedup over -j 1 | goal 0.8 x N | peak RSS | RSS / N |")
    print("|---|---|---|---|---|---|---|")
    base = None
    outputs = {}
    for n in widths:
        out = os.path.join(work, "batch-out-%d" % n)
        os.makedirs(out, exist_ok=True)
        runs = [batch_run([args.host, "load"] + inputs + ["-o", out, "-j", str(n), "--threads", "1"])
                for _ in range(args.runs)]
        t, cpu, kib, rc = min(runs)
        if rc != 0:
            problems.append("-j %d: xwdhost failed (%d)" % (n, rc))
            continue
        outputs[n] = sorted(open(os.path.join(out, name), "rb").read() for name in os.listdir(out))
        base = base or t
        speedup = base / t
        print("| %d | %s | %s | %.2fx | %s | %s | %s |" % (
            n, ms(t), ms(cpu), speedup, "met" if speedup >= 0.8 * n else "missed (%.1fx wanted)" % (0.8 * n),
            mb(kib), mb(kib / n)))
    if len(outputs) > 1 and any(v != outputs[widths[0]] for v in outputs.values()):
        problems.append("-j N wrote other PNGs than -j 1")
    if any(len(v) != count for v in outputs.values()):
        problems.append("a batch wrote fewer than %d PNGs" % count)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--host", required=True)
    ap.add_argument("--bench", required=True)
    ap.add_argument("--wine-host")
    ap.add_argument("--runs", type=int)
    ap.add_argument("--work")
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    args.host = os.path.abspath(args.host)
    if args.wine_host:
        args.wine_host = os.path.abspath(args.wine_host)
    if args.runs is None:
        args.runs = 1 if args.quick else 3
    for tool in ("xwdtopnm", CONVERT, GNU_TIME):
        if not shutil.which(tool):
            print("missing tool: " + tool, file=sys.stderr)
            return 2
    work = args.work or tempfile.mkdtemp(prefix="clibench")
    os.makedirs(work, exist_ok=True)
    keep = os.path.join(work, "layouts")
    try:
        if not os.path.isdir(keep) or not os.listdir(keep):
            os.makedirs(keep, exist_ok=True)
            cmd = [args.bench, "--keep", keep, "--runs", "1"] + (["--quick"] if args.quick else [])
            subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
        files = {n[:-4]: os.path.join(keep, n) for n in os.listdir(keep) if n.endswith(".xwd")}
        with open("/proc/cpuinfo") as f:
            cpu = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "?")
        print("# xwdhost, whole process: %s, %d cores, load average %.1f" % (
            cpu, os.cpu_count(), os.getloadavg()[0]))
        table_ppm(args, work, files)
        table_heights(args, work, files)
        table_png(args, work)
        table_jobs(args, work)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print("PROBLEM: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
