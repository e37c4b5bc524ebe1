#!/usr/bin/env python3
"""The samples, seeds and documents a release ships name no folder of the
machine that made them: no temporary, home or build folder, nor the source
or build tree's own path. The folders a package installs (/usr/...) are
rightly named in the documents, so only these are refused.

usage: check_paths.py [--machine-path DIR]... INPUT...
  INPUT: a source tarball (.tar.gz), a Debian package (.deb, .ddeb), a zip,
  or a folder (a git checkout: the files git tracks, as `git archive` would
  ship them). Each file it names is printed with the path it carries;
  the exit status is 1 if there is one.
"""
import argparse
import gzip
import io
import os
import re
import subprocess
import sys
import tarfile
import zipfile

# Folders of a build machine, never of an installed system.
MACHINE_ROOTS = ["/tmp/", "/var/tmp/", "/home/", "/root/", "/work/", "/build/"]

# A path starts a word, or follows a compiler's -I or -L: "build/fuzz/work/x"
# is a relative path, not /work/.
START = rb"(?:(?<![\w.~-])|(?<=-I)|(?<=-L))"

DOCUMENT_NAMES = re.compile(r"(^|/)(README[^/]*|LICENSE[^/]*|COPYING[^/]*|copyright[^/]*|"
                            r"CHANGELOG[^/]*|changelog[^/]*|NEWS[^/]*|"
                            r"[^/]+\.(md|txt|html|1|1\.in|1\.gz))$")
DOCUMENT_FOLDERS = ("docs/", "notices/", "examples/", "share/doc/", "share/man/")
DATA_FOLDERS = ("samples/", "tests/fuzz/seeds/", "tests/fuzz/regressions/")


def shipped_kind(name):
    """'data' for a sample or seed, 'document', or None for a file not checked."""
    path = "/" + name.lstrip("./")
    if path.endswith(".xwd") or any("/" + d in path for d in DATA_FOLDERS):
        return "data"
    if path.endswith("/CMakeLists.txt"):
        return None
    if DOCUMENT_NAMES.search(path) or any("/" + d in path for d in DOCUMENT_FOLDERS):
        return "document"
    return None


def pattern(machine_paths):
    alts = [re.escape(r.encode()) + rb"[^\s\x00\"'`<>)\]]*" for r in MACHINE_ROOTS]
    for p in machine_paths:
        p = os.path.abspath(p)
        if p == "/" or p == "/usr" or p.startswith("/usr/"):
            continue  # names an installed system, not one machine
        alts.append(re.escape(p.encode()) + rb"(?![\w.-])[^\s\x00\"'`<>)\]]*")
    return re.compile(START + b"(?:" + b"|".join(alts) + b")")


def contents(name, data):
    # A gzipped document (the man page, the Debian changelog) is read inside.
    if name.endswith(".gz") and data[:2] == b"\x1f\x8b":
        try:
            return gzip.decompress(data)
        except OSError:
            return data
    return data


def members_of_tar(fileobj):
    with tarfile.open(fileobj=fileobj, mode="r:*") as tar:
        for m in tar:
            if m.isfile():
                yield m.name, tar.extractfile(m).read()


def members(source):
    if os.path.isdir(source):
        listed = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True)
        if listed.returncode == 0:
            names = [n.decode() for n in listed.stdout.split(b"\0") if n]
        else:
            names = [os.path.relpath(os.path.join(d, f), source)
                     for d, _, files in os.walk(source) for f in files]
        for n in names:
            full = os.path.join(source, n)
            if os.path.isfile(full) and not os.path.islink(full):
                with open(full, "rb") as f:
                    yield n, f.read()
    elif source.endswith((".deb", ".ddeb")):
        fs = subprocess.run(["dpkg-deb", "--fsys-tarfile", source], capture_output=True, check=True)
        yield from members_of_tar(io.BytesIO(fs.stdout))
    elif zipfile.is_zipfile(source):
        with zipfile.ZipFile(source) as z:
            for info in z.infolist():
                if not info.is_dir():
                    yield info.filename, z.read(info)
    else:
        with open(source, "rb") as f:
            yield from members_of_tar(f)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--machine-path", action="append", default=[],
                    help="a folder of this machine (the source tree, the build tree)")
    ap.add_argument("inputs", nargs="+")
    args = ap.parse_args()
    found = pattern(args.machine_path)
    bad = checked = 0
    for source in args.inputs:
        for name, data in members(source):
            kind = shipped_kind(name)
            if kind is None:
                continue
            checked += 1
            for m in found.finditer(contents(name, data)):
                print(f"{os.path.basename(source)}: {name}: {kind} names a folder of the build "
                      f"machine at byte {m.start()}: {m.group().decode(errors='replace')}")
                bad += 1
    print(f"check_paths: {checked} samples, seeds and documents, {bad} machine paths")
    return 1 if bad or not checked else 0


if __name__ == "__main__":
    sys.exit(main())
