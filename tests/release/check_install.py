#!/usr/bin/env python3
"""Installs a Linux build tree into an empty prefix and checks what lands
there: the layout, no run path that is not relative to $ORIGIN in any ELF
file (installed or the build tree's own shipped binaries), and an installed
xwdhost that names the version and converts a file through the module it
finds relative to itself.

usage: check_install.py BUILD VERSION SAMPLE.xwd"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from tally import check, status  # noqa: E402


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def run_paths(path):
    out = subprocess.run(["readelf", "-d", path], check=True, capture_output=True, text=True).stdout
    return re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library (?:runpath|rpath): \[([^\]]*)\]", out)


def check_run_paths(path, label):
    bad = [p for entry in run_paths(path) for p in entry.split(":")
           if not (p == "$ORIGIN" or p.startswith("$ORIGIN/"))]
    check(f"{label}: no run path outside $ORIGIN {bad}", not bad)


def main(build, version, sample):
    major = version.split(".")[0]
    for name in ("xwdhost", "libxwdfilter.so", "libvxcore.so", "xwd2ppm", "ppm2xwd"):
        check_run_paths(os.path.realpath(os.path.join(build, name)), f"build/{name}")
    prefix = tempfile.mkdtemp(prefix="xwd-install-")
    try:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix, "--strip"],
                       check=True, capture_output=True)
        moddir = os.path.join(prefix, "lib/i386-linux-gnu/xwdfilter")
        for rel in ["bin/xwdhost", f"lib/i386-linux-gnu/xwdfilter/libxwdfilter.so.{major}",
                    f"lib/i386-linux-gnu/xwdfilter/libvxcore.so.{major}",
                    "lib/i386-linux-gnu/xwdfilter/xwd2ppm", "lib/i386-linux-gnu/xwdfilter/ppm2xwd",
                    "share/doc/xwdfilter/examples/ppm2xwd.c",
                    "share/doc/xwdfilter/examples/hostkit.h", "include/xwdfilter.h",
                    "share/man/man1/xwdhost.1.gz", "share/bash-completion/completions/xwdhost",
                    "share/doc/xwdfilter/LICENSE", "share/doc/xwdfilter/copyright",
                    "share/doc/xwdfilter/changelog.gz", "share/doc/xwdfilter/README.md",
                    "share/doc/xwdfilter/notices/CLI11.txt",
                    "lib/i386-linux-gnu/pkgconfig/xwdfilter.pc",
                    "lib/i386-linux-gnu/cmake/xwdfilter/xwdfilterConfig.cmake"]:
            check(f"installed {rel}", os.path.exists(os.path.join(prefix, rel)))
        pc = os.path.join(prefix, "lib/i386-linux-gnu/pkgconfig/xwdfilter.pc")
        if os.path.exists(pc):
            check("xwdfilter.pc names the install's prefix",
                  f"prefix={prefix}\n" in open(pc).read())
        elves = []
        for root, _, files in os.walk(prefix):
            for f in files:
                p = os.path.join(root, f)
                if not os.path.islink(p) and is_elf(p):
                    elves.append(p)
        check(f"installed ELF files found ({len(elves)})", len(elves) >= 3)
        for p in elves:
            label = os.path.relpath(p, prefix)
            check_run_paths(p, label)
            sections = subprocess.run(["readelf", "-S", p], check=True, capture_output=True,
                                      text=True).stdout
            check(f"{label}: stripped", ".debug_info" not in sections and ".symtab" not in sections)
        host = os.path.join(prefix, "bin/xwdhost")
        v = subprocess.run([host, "--version"], capture_output=True, text=True)
        check(f"installed xwdhost --version says {v.stdout.strip()!r}",
              v.returncode == 0 and v.stdout.strip() == f"xwdhost {version}")
        out = os.path.join(prefix, "out.ppm")
        r = subprocess.run([host, "load", sample, out], capture_output=True, text=True)
        check(f"installed xwdhost converts through {os.path.relpath(moddir, prefix)} ({r.stderr.strip()})",
              r.returncode == 0 and os.path.getsize(out) > 0)
        example_out = os.path.join(prefix, "example.ppm")
        r = subprocess.run([os.path.join(moddir, "xwd2ppm"), sample, example_out],
                           capture_output=True, text=True)
        check(f"installed example host writes what xwdhost writes ({r.stderr.strip()})",
              r.returncode == 0 and open(example_out, "rb").read() == open(out, "rb").read())
        header = open(os.path.join(prefix, "include/xwdfilter.h")).read()
        names = re.findall(r'#define (XWDF_MODULE_LIBRARY|XWDF_CORE_LIBRARY) "(lib[^"]+)"', header)
        for macro, value in names:
            lib = "libxwdfilter.so" if macro == "XWDF_MODULE_LIBRARY" else "libvxcore.so"
            soname = re.search(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]",
                               subprocess.run(["readelf", "-d", os.path.join(build, lib)],
                                              capture_output=True, text=True).stdout)
            check(f"the header's {macro} {value!r} is the soname of {lib}",
                  soname is not None and soname.group(1) == value)
        check("the header names both Linux libraries", len(names) == 2)
    finally:
        shutil.rmtree(prefix)
    return status()


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
