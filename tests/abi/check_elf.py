#!/usr/bin/env python3
"""Checks the Linux build's dynamic tables: libxwdfilter.so exports the four
entry points by name with C linkage, has the soname libxwdfilter.so.MAJOR and
needs libvxcore.so.MAJOR, whose soname is exactly that and which exports the
ten core services by name.

usage: check_elf.py BUILD MAJOR"""
import os
import re
import subprocess
import sys

CORE = ["coreAlloc", "coreClose", "coreColorPalette", "coreFree", "coreGrayPalette",
        "coreOpen", "corePaletteFromTable", "coreRead", "coreSeek", "coreWrite"]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from tally import check, status  # noqa: E402


def dynsyms(path):
    out = subprocess.run(["objdump", "-T", path], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 4 and ("DF" in parts or "*UND*" in parts):
            (undefined if "*UND*" in parts else defined).add(parts[-1])
    return defined, undefined


def dynamic(path):
    out = subprocess.run(["objdump", "-p", path], check=True, capture_output=True, text=True).stdout
    return re.findall(r"^\s*(NEEDED|SONAME)\s+(\S+)", out, re.M), out


def main(build, major):
    filt, core = f"{build}/libxwdfilter.so", f"{build}/libvxcore.so"
    core_soname = f"libvxcore.so.{major}"
    entries, _ = dynamic(filt)
    check("libxwdfilter.so is a 32-bit object",
          "elf32-i386" in subprocess.run(["objdump", "-f", filt], capture_output=True, text=True).stdout)
    defined, undefined = dynsyms(filt)
    for name in ("fltInfo", "fltLoad", "fltSave", "DllMain"):
        check(f"libxwdfilter.so exports {name}", name in defined)
    leaked = sorted(s for s in defined if s not in ("fltInfo", "fltLoad", "fltSave", "DllMain")
                    and not s.startswith("_"))
    check(f"libxwdfilter.so exports nothing else ({leaked})", not leaked)
    check(f"libxwdfilter.so has soname libxwdfilter.so.{major}",
          ("SONAME", f"libxwdfilter.so.{major}") in entries)
    check(f"libxwdfilter.so needs {core_soname}", ("NEEDED", core_soname) in entries)
    check("libxwdfilter.so needs no C++ runtime",
          not any(v.startswith("libstdc++") for k, v in entries if k == "NEEDED"))
    core_entries, _ = dynamic(core)
    check(f"libvxcore.so has soname {core_soname}", ("SONAME", core_soname) in core_entries)
    cdef, _ = dynsyms(core)
    for name in CORE:
        check(f"libvxcore.so exports {name}", name in cdef)
    used = sorted(s for s in undefined if s.startswith("core"))
    check(f"the filter takes exactly the ten services from the core ({used})", used == CORE)
    return status()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
