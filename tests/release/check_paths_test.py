#!/usr/bin/env python3
"""check_paths.py on the source tree (which must pass) and on files planted
in each kind of container it reads: a folder, a tarball, a zip and a Debian
package. Each planted file is refused or let through as the rule says.

usage: check_paths_test.py SOURCE_DIR BUILD_DIR
"""
import gzip
import io
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, os.pardir))
from tally import check, status  # noqa: E402

SCRIPT = os.path.join(here, "check_paths.py")
SOURCE_TREE = "/srv/ci/xwdfilter-src"  # the planted tree's own path


def xwd_named(name):
    """An X11 header whose window name is NAME, as pnmtoxwd and xwd write it."""
    n = name.encode() + b"\0"
    return struct.pack(">25I", 100 + len(n), 7, 2, 24, 1, 1, 0, 0, 32, 0, 32, 32, 4, 4,
                       0xFF0000, 0xFF00, 0xFF, 8, 0, 0, 1, 1, 0, 0, 0) + n + b"\x80\x40\x20\x00"


# (file, contents, refused)
CASES = [
    ("samples/sample.xwd", xwd_named("/tmp/tmp.Uu/pic.ppm"), True),
    ("samples/sample.xwd", xwd_named("xwud: /home/ann/pic.ppm"), True),
    ("samples/sample.xwd", xwd_named("xwud: sample.ppm"), False),
    ("tests/fuzz/seeds/load/gm.xwd", xwd_named("/var/tmp/seeds/gm.xwd"), True),
    ("tests/fuzz/regressions/load/crash-1", b"\x07\x00/root/x\x00", True),
    ("README.md", b"In `/usr/lib/i386-linux-gnu/xwdfilter/` and /usr/share/doc/x.\n", False),
    ("README.md", b"A crash is left in `build/fuzz/tests/fuzz/work/artifacts/`.\n", False),
    ("README.md", b"Then run `cd /work/main && ./project.sh`.\n", True),
    ("README.md", b"gcc -I/usr/include host.c -L/usr/lib/i386-linux-gnu/xwdfilter\n", False),
    ("README.md", b"gcc -I/home/ann/xwd/include host.c\n", True),
    ("README.md", b"gcc host.c -L/tmp/stage/lib\n", True),
    ("docs/host-guide.md", b"as in (/build/xwdfilter-1.2.0/docs)\n", True),
    ("CHANGELOG.md", b"Fixed: " + SOURCE_TREE.encode() + b"/xwd/masks.cpp\n", True),
    ("CHANGELOG.md", b"Not the tree: " + SOURCE_TREE.encode() + b"-old/x\n", False),
    ("notices/zlib.txt", b"see ~/work/notes for yours\n", False),
    ("packaging/copyright.deb", b"Files: /home/bob/xwd/*\n", True),
    ("usr/share/man/man1/xwdhost.1.gz", gzip.compress(b".SH FILES\n/tmp/xwdhost.log\n"), True),
    ("usr/share/doc/xwdfilter/changelog.gz", gzip.compress(b"xwdfilter (1.2.0)\n"), False),
    ("usr/share/doc/xwdfilter/examples/xwd2ppm.c", b'// built in "/tmp/cc1/"\n', True),
    # Code is not a document: a test's temporary-file template is its own.
    ("tests/host/host_output_test.cpp", b'char tmpl[] = "/tmp/hostcbXXXXXX";\n', False),
]


def run(*args):
    r = subprocess.run([sys.executable, SCRIPT, "--machine-path", SOURCE_TREE, *args],
                       capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def as_folder(work, files, root=None):
    root = root or os.path.join(work, "tree")
    for name, data in files:
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    return root


def as_tarball(work, files):
    path = os.path.join(work, "xwdfilter-1.2.0.tar.gz")
    with tarfile.open(path, "w:gz") as tar:
        for name, data in files:
            info = tarfile.TarInfo("xwdfilter-1.2.0/" + name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return path


def as_zip(work, files):
    path = os.path.join(work, "xwdfilter-1.2.0-win32.zip")
    with zipfile.ZipFile(path, "w") as z:
        for name, data in files:
            z.writestr("xwdfilter-1.2.0-win32/" + name, data)
    return path


def as_deb(work, files):
    root = os.path.join(work, "p")
    os.makedirs(os.path.join(root, "DEBIAN"))
    with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
        f.write("Package: planted\nVersion: 1\nArchitecture: all\nMaintainer: t <t@t>\n"
                "Description: planted\n")
    as_folder(work, files, root)
    path = os.path.join(work, "planted.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", root, path], check=True,
                   capture_output=True)
    return path


def main(source, build):
    r = subprocess.run([sys.executable, SCRIPT, "--machine-path", source, "--machine-path", build,
                        source], capture_output=True, text=True)
    check("the source tree ships no machine path: " + r.stdout.strip().replace("\n", "; "),
          r.returncode == 0)

    containers = [("folder", as_folder), ("tarball", as_tarball), ("zip", as_zip)]
    if shutil.which("dpkg-deb"):
        containers.append(("deb", as_deb))
    else:
        print("note: no dpkg-deb, no package planted")
    for label, make in containers:
        for i, (name, data, refused) in enumerate(CASES):
            with tempfile.TemporaryDirectory() as work:
                # A clean document beside it: a container with nothing to read fails.
                code, out = run(make(work, [("LICENSE", b"MIT\n"), (name, data)]))
            what = f"{label}: case {i}, {name}: {'refused' if refused else 'let through'}"
            check(what, code == (1 if refused else 0) and (name in out) == refused)
    return status()


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
