#!/usr/bin/env python3
"""Installs a Linux build tree into an empty prefix and checks what lands
there: the layout, no run path that is not relative to $ORIGIN in any ELF
file (installed or the build tree's own shipped binaries), and an installed
xwdhost that names the version and converts a file through the module it
finds relative to itself; the users' README as installed; the CMake
package, found in the prefix by a 64-bit configure (refused) and a 32-bit
one (a host built).

usage: check_install.py BUILD VERSION SAMPLE.xwd SOURCE"""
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


def check_readme(prefix, version, source):
    """The users' README as installed: its version, the release files'
    names, every example host and the source README's install lines."""
    path = os.path.join(prefix, "share/doc/xwdfilter/README.md")
    if not os.path.exists(path):
        return
    text = open(path).read()
    check(f"README's title is 'xwdfilter {version}' ({text.splitlines()[0]!r})",
          text.splitlines()[0] == f"# xwdfilter {version}")
    for name in (f"xwdfilter-{version}-win32.zip", f"xwdfilter-{version}-win32-dbg.zip",
                 f"xwdfilter_{version}_i386.deb"):
        check(f"README names {name}", f"`{name}`" in text or f"./{name}" in text)
    row = [line for line in text.splitlines() if line.startswith("| the example hosts |")]
    check("README has a row for the example hosts", len(row) == 1)
    examples = sorted(f[:-2] for f in os.listdir(os.path.join(prefix, "share/doc/xwdfilter/examples"))
                      if f.endswith(".c"))
    if row:
        _, windows, linux = [c.strip() for c in row[0].split("|")[1:-1]]
        for name in examples:
            check(f"README's example hosts: {name}.exe and {name}",
                  f"`{name}.exe`" in windows and f"/{name}`" in linux)
    # Every installed path it names is there.
    named = sorted(set(re.findall(r"`(/usr/[^`\s]+)`", text)))
    for p in named:
        check(f"README names {p}, which is installed",
              os.path.exists(os.path.join(prefix, os.path.relpath(p, "/usr"))))
    # The lines that install the package are the source README's.
    src = [line.strip() for line in open(os.path.join(source, "README.md"))
           if line.strip().startswith("sudo ")]
    ours = [line.strip() for line in text.splitlines() if line.startswith("sudo ")]
    check(f"README installs the package with the source README's lines {ours}",
          ours == src and any("dpkg --add-architecture i386" in line for line in ours))


def check_cmake_package(prefix, version, sample, shipped):
    """A configure that finds the package in PREFIX only: for 64 bits it is
    refused by the package's config with its line, for 32 bits it builds a
    host that writes what the shipped example writes."""
    # The system's folders left out once the compiler is found: an installed
    # package must not stand in for this one.
    cmake_lists = ("cmake_minimum_required(VERSION 3.20)\nproject(host C)\n"
                   "set(CMAKE_FIND_USE_CMAKE_SYSTEM_PATH OFF)\n"
                   "set(CMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH OFF)\n"
                   "find_package(xwdfilter REQUIRED)\nadd_executable(host host.c)\n"
                   "target_link_libraries(host PRIVATE xwdfilter::xwdfilter)\n")
    examples = os.path.join(prefix, "share/doc/xwdfilter/examples")
    with tempfile.TemporaryDirectory(prefix="xwd-hosts-") as hosts:
        for bits, flags in ((64, []), (32, ["-DCMAKE_C_FLAGS=-m32"])):
            configure_host(prefix, sample, shipped, cmake_lists, examples,
                           os.path.join(hosts, f"host{bits}"), bits, flags)


def configure_host(prefix, sample, shipped, cmake_lists, examples, folder, bits, flags):
    os.makedirs(folder)
    shutil.copy(os.path.join(examples, "xwd2ppm.c"), os.path.join(folder, "host.c"))
    shutil.copy(os.path.join(examples, "hostkit.h"), folder)
    with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
        f.write(cmake_lists)
    r = subprocess.run(["cmake", "-S", folder, "-B", os.path.join(folder, "b"), "-G", "Ninja",
                        f"-DCMAKE_PREFIX_PATH={prefix}"] + flags,
                       capture_output=True, text=True)
    said = " ".join((r.stdout + r.stderr).split())
    if bits == 64:
        check(f"a 64-bit configure is refused by the package's config ({said[-300:]})",
              r.returncode != 0 and "xwdfilter is 32-bit" in said and "-DCMAKE_C_FLAGS=-m32" in said
              and os.path.join(prefix, "lib/cmake/xwdfilter/xwdfilterConfig.cmake") in said)
        return
    ok = r.returncode == 0
    if ok:
        r = subprocess.run(["ninja", "-C", os.path.join(folder, "b")], capture_output=True, text=True)
        ok = r.returncode == 0
    said = " ".join((r.stdout + r.stderr).split())
    check(f"a 32-bit configure builds a host against the package ({said[-300:]})", ok)
    if ok:
        outs = []
        for exe in (os.path.join(folder, "b", "host"), shipped):
            out = os.path.join(folder, os.path.basename(exe) + ".ppm")
            subprocess.run([exe, sample, out], capture_output=True)
            outs.append(open(out, "rb").read() if os.path.exists(out) else None)
        check("the host built with CMake writes what the shipped example writes",
              outs[0] is not None and outs[0] == outs[1])


def main(build, version, sample, source):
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
                    "lib/cmake/xwdfilter/xwdfilterConfig.cmake",
                    "lib/cmake/xwdfilter/xwdfilterConfigVersion.cmake"]:
            check(f"installed {rel}", os.path.exists(os.path.join(prefix, rel)))
        pc = os.path.join(prefix, "lib/i386-linux-gnu/pkgconfig/xwdfilter.pc")
        if os.path.exists(pc):
            check("xwdfilter.pc names the install's prefix",
                  f"prefix={prefix}\n" in open(pc).read())
        check_readme(prefix, version, source)
        check_cmake_package(prefix, version, sample, os.path.join(moddir, "xwd2ppm"))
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
    sys.exit(main(*sys.argv[1:5]))
