#!/usr/bin/env python3
"""Reads the version resource of Windows binaries straight from the PE file
and checks FileVersion, ProductVersion (the strings and the fixed numbers),
OriginalFilename and that FileDescription is set.

usage: check_version_resource.py VERSION FILE..."""
import os
import struct
import sys

RT_VERSION = 16


def sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count, opt_size = struct.unpack_from("<H12xH", data, pe + 6)
    first = pe + 24 + opt_size
    for i in range(count):
        name, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", data, first + 40 * i)
        yield name.rstrip(b"\0"), va, rawsize, rawptr


def version_blob(data):
    rsrc = next((s for s in sections(data) if s[0] == b".rsrc"), None)
    if rsrc is None:
        raise ValueError("no resource section")
    _, va, _, base = rsrc

    def entries(off):
        named, ids = struct.unpack_from("<12xHH", data, base + off)
        for i in range(named + ids):
            ident, target = struct.unpack_from("<II", data, base + off + 16 + 8 * i)
            yield ident, target

    def first_leaf(target):
        while target & 0x80000000:
            target = next(entries(target & 0x7FFFFFFF))[1]
        rva, size = struct.unpack_from("<II", data, base + target)
        return data[base + rva - va:base + rva - va + size]

    for ident, target in entries(0):
        if ident == RT_VERSION:
            return first_leaf(target)
    raise ValueError("no version resource")


def parse_node(blob, off):
    """One VS_VERSIONINFO-style node: (key, value bytes, children, end)."""
    length, vlen, vtype = struct.unpack_from("<HHH", blob, off)
    end = off + length
    p = off + 6
    key_end = blob.index(b"\0\0", p)
    while (key_end - p) % 2:
        key_end = blob.index(b"\0\0", key_end + 1)
    key = blob[p:key_end].decode("utf-16-le")
    p = (key_end + 2 + 3) & ~3
    vbytes = vlen * 2 if vtype == 1 else vlen
    value = blob[p:p + vbytes]
    p = (p + vbytes + 3) & ~3
    children = []
    while p < end:
        child = parse_node(blob, p)
        children.append(child)
        p = (child[3] + 3) & ~3
    return key, value, children, end


def strings(node):
    key, value, children, _ = node
    if not children and value:
        yield key, value.decode("utf-16-le").rstrip("\0")
    for c in children:
        yield from strings(c)


def main(version, files):
    failures = 0
    want = tuple(int(x) for x in version.split(".")) + (0,)
    for path in files:
        data = open(path, "rb").read()
        root = parse_node(version_blob(data), 0)
        fixed = struct.unpack_from("<13I", root[1])
        if fixed[0] != 0xFEEF04BD:
            raise ValueError(f"{path}: no VS_FIXEDFILEINFO")
        numbers = (fixed[2] >> 16, fixed[2] & 0xFFFF, fixed[3] >> 16, fixed[3] & 0xFFFF)
        product = (fixed[4] >> 16, fixed[4] & 0xFFFF, fixed[5] >> 16, fixed[5] & 0xFFFF)
        table = dict(strings(next(c for c in root[2] if c[0] == "StringFileInfo")))
        name = os.path.basename(path)
        for what, ok in [
            (f"FileVersion {table.get('FileVersion')!r}", table.get("FileVersion") == version),
            (f"ProductVersion {table.get('ProductVersion')!r}", table.get("ProductVersion") == version),
            (f"fixed file version {numbers}", numbers == want),
            (f"fixed product version {product}", product == want),
            (f"OriginalFilename {table.get('OriginalFilename')!r}",
             table.get("OriginalFilename", "").lower() == name.lower()),
            (f"FileDescription {table.get('FileDescription')!r}", bool(table.get("FileDescription"))),
        ]:
            print(("ok: " if ok else "FAIL: ") + f"{name}: {what}")
            failures += 0 if ok else 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
