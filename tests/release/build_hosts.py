#!/usr/bin/env python3
"""Builds every example host a package ships with the build lines of the
package's own README, each from an empty folder (Windows: in the unpacked
folder, as the README says), and runs it beside the package's own build of
the same example: both must write the same file. On Linux the README's
CMake lines are also configured for 64 bits, which the package's config
must refuse with its line naming -DCMAKE_C_FLAGS=-m32.

An example's first comment line is its usage, "NAME ARG... [OPTIONS]: what
it does" (the options left at their defaults);
IN.xwd is the sample, IN.<ext> the sample converted by the package's xwdhost,
OUT.<ext> a file the example writes.

usage: build_hosts.py linux README EXAMPLES MODULEDIR SAMPLE WORK
       build_hosts.py win32 README FOLDER SAMPLE WORK     (under Wine)"""
import glob
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from tally import check, status  # noqa: E402


def blocks(readme, lang):
    return re.findall(r"^```" + lang + r"\n(.*?)^```", open(readme).read(), re.M | re.S)


def build_line(readme, start):
    lines = [line for b in blocks(readme, "sh") for line in b.splitlines() if line.startswith(start)]
    check(f"the README gives one '{start}' line ({len(lines)})", len(lines) == 1)
    guide = os.path.join(os.path.dirname(readme), "host-guide.md")
    same = [line for b in blocks(guide, "sh") for line in b.splitlines() if line.startswith(start)]
    check(f"the host guide gives the README's '{start}' line", same == lines[:1])
    return lines[0] if lines else None


def cmake_block(readme):
    found = []
    for doc in (readme, os.path.join(os.path.dirname(readme), "host-guide.md")):
        found.append([b for b in blocks(doc, "cmake") if "find_package(xwdfilter" in b])
    check(f"the README gives one CMake block ({len(found[0])}), the host guide the same",
          len(found[0]) == 1 and found[1] == found[0])
    return found[0]


def place(source, folder):
    """The example as host.c in folder, with the headers it shares beside it."""
    shutil.copy(source, os.path.join(folder, "host.c"))
    for h in glob.glob(os.path.join(os.path.dirname(source), "*.h")):
        shutil.copy(h, folder)


def said(ok, text):
    return "" if ok else f" ({text})"


def run(cmd, cwd, **kw):
    r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, **kw)
    return r.returncode == 0, (r.stdout + r.stderr).strip()[-400:]


def usage(source):
    m = re.match(r"/\*\s*(\S+)((?:\s+[A-Z]+\.\w+)+)(?:\s+\[[^:]*\])?\s*:", open(source).read())
    return (m.group(1), m.group(2).split()) if m else (os.path.basename(source)[:-2], None)


def arguments(args, folder, sample, host):
    """The example's arguments in folder, and the outputs it is to write."""
    out, outputs = [], []
    for arg in args:
        kind, ext = arg.split(".")
        path = os.path.join(folder, f"{kind.lower()}.{ext}")
        if kind == "OUT":
            outputs.append(path)
        elif ext == "xwd":
            shutil.copy(sample, path)
        else:
            subprocess.run(host + ["load", sample, path], check=True, capture_output=True)
        out.append(path)
    return out, outputs


def compare(name, args, built, shipped, sample, host, work, wine):
    """Runs the built example and the package's own with the same arguments."""
    check(f"{name}: the usage line names its arguments", args is not None)
    if args is None:
        return
    results = []
    for label, exe in (("built", built), ("shipped", shipped)):
        folder = os.path.join(work, f"{name}-{label}-run")
        os.makedirs(folder)
        argv, outputs = arguments(args, folder, sample, host)
        ok, text = run(wine + [exe] + argv, cwd=work)
        check(f"{name}: the {label} host runs{said(ok, text)}", ok)
        results.append([open(p, "rb").read() if os.path.exists(p) else None for p in outputs])
    check(f"{name}: the built host writes what the package's own writes",
          results[0] == results[1] and None not in results[0] and results[0] != [])


def refused_64(cmake, source, work):
    """The README's CMake lines configured for 64 bits: the package is found
    where such a configure looks, and its config refuses it with a line
    that names the 32-bit configure."""
    folder = os.path.join(work, "cmake-64")
    os.makedirs(folder)
    place(source, folder)
    with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.20)\nproject(host C)\n" + cmake)
    r = subprocess.run(["cmake", "-S", ".", "-B", "b", "-G", "Ninja"], cwd=folder,
                       capture_output=True, text=True)
    said = " ".join((r.stdout + r.stderr).split())
    reason = re.search(r"Reason given by package: (.*?)(?: -- |$)", said)
    check("a 64-bit configure with the README's CMake lines is refused by the package's config"
          f" ({reason.group(1) if reason else said[-400:]})",
          r.returncode != 0 and reason is not None and "xwdfilter is 32-bit" in reason.group(1)
          and "-DCMAKE_C_FLAGS=-m32" in reason.group(1))


def linux(readme, examples, moduledir, sample, work):
    line = build_line(readme, "gcc -m32 host.c ")
    cmake = cmake_block(readme)
    sources = sorted(glob.glob(os.path.join(examples, "*.c")))
    check(f"the package ships example sources ({len(sources)})", len(sources) >= 1)
    if cmake and sources:
        refused_64(cmake[0], sources[0], work)
    for source in sources:
        name, args = usage(source)
        folder = os.path.join(work, name)
        os.makedirs(folder)
        place(source, folder)
        ok, text = run(["bash", "-c", line], cwd=folder)
        check(f"{name}: the README's line builds it{said(ok, text)}", ok)
        if ok:
            compare(name, args, os.path.join(folder, "host"), os.path.join(moduledir, name),
                    sample, ["xwdhost"], work, [])
        if not cmake:
            continue
        folder = os.path.join(work, name + "-cmake")
        os.makedirs(folder)
        place(source, folder)
        with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.20)\nproject(host C)\n" + cmake[0])
        ok, text = run(["cmake", "-S", ".", "-B", "b", "-G", "Ninja", "-DCMAKE_C_FLAGS=-m32"], cwd=folder)
        if ok:
            ok, text = run(["ninja", "-C", "b"], cwd=folder)
        check(f"{name}: the README's CMake lines build it, configured with -m32{said(ok, text)}", ok)
        if ok:
            compare(name + "-cmake", args, os.path.join(folder, "b", "host"),
                    os.path.join(moduledir, name), sample, ["xwdhost"], work, [])


def win32(readme, folder, sample, work):
    line = build_line(readme, "i686-w64-mingw32-gcc host.c ")
    sources = sorted(glob.glob(os.path.join(folder, "examples", "*.c")))
    check(f"the zip ships example sources ({len(sources)})", len(sources) >= 1)
    host = ["wine", os.path.join(folder, "xwdhost.exe")]
    for source in sources:
        name, args = usage(source)
        place(source, folder)
        ok, text = run(["bash", "-c", line], cwd=folder)
        check(f"{name}: the README's line builds it{said(ok, text)}", ok)
        if ok:
            built = os.path.join(folder, f"{name}-built.exe")
            os.replace(os.path.join(folder, "host.exe"), built)
            compare(name, args, built, os.path.join(folder, name + ".exe"), sample, host, work, ["wine"])
        os.remove(os.path.join(folder, "host.c"))


if __name__ == "__main__":
    if sys.argv[1] == "linux":
        linux(*sys.argv[2:7])
    else:
        win32(*sys.argv[2:6])
    sys.exit(status())
