#!/usr/bin/env python3
"""Checks the PE tables of the Windows build with objdump.

xwdfilter.dll: exports DllMain@1, fltInfo@100, fltLoad@101, fltSave@102 with
ordinal base 1 and 102 slots (2..99 empty); imports the ten core services from
vxcore.dll by ordinal only and otherwise only system DLLs. No binary of the
build needs a C++ or GCC runtime DLL.
"""
import os
import re
import subprocess
import sys

OBJDUMP = "i686-w64-mingw32-objdump"
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll"}
CORE_ORDINALS = [161, 162, 163, 174, 179, 188, 189, 190, 191, 192]

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from tally import check, status  # noqa: E402


def imports(dump):
    """{dll name (lower case): [(ordinal, name or None)]}"""
    table, current = {}, None
    for line in dump.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            current = m.group(1).lower()
            table[current] = []
            continue
        if current is None:
            continue
        m = re.match(r"\s*([0-9a-f]+)\s+(\d+)\s+(\S+)\s*$", line)
        if m:
            table[current].append((int(m.group(2)), None if m.group(3) == "<none>" else m.group(3)))
        elif not line.strip() and table[current]:
            current = None
    return table


def main(build):
    dump = subprocess.run([OBJDUMP, "-p", f"{build}/xwdfilter.dll"], check=True,
                          capture_output=True, text=True).stdout
    check("export ordinal base is 1", re.search(r"Ordinal Base 1\s*$", dump, re.M) is not None)
    m = re.search(r"^\s*Export Address Table\s+([0-9a-f]+)\s*$", dump, re.M)
    check("export table has 102 slots", m is not None and int(m.group(1), 16) == 102)
    filled = [int(o) for o, rva in re.findall(r"\+base\[\s*(\d+)\]\s+([0-9a-f]+)", dump) if int(rva, 16)]
    check(f"only ordinals 1, 100, 101, 102 are filled (got {filled})", filled == [1, 100, 101, 102])
    names = {int(i) + 1: n for i, n in re.findall(r"^\s*\[\s*(\d+)\]\s+(\w+)\s*$",
                                                 dump.split("[Ordinal/Name Pointer] Table")[-1], re.M)}
    check(f"names at their ordinals (got {names})",
          names == {1: "DllMain", 100: "fltInfo", 101: "fltLoad", 102: "fltSave"})

    imp = imports(dump)
    core = imp.get("vxcore.dll", [])
    check("vxcore.dll imported by ordinal only", bool(core) and all(n is None for _, n in core))
    check(f"vxcore.dll ordinals are the ten services (got {sorted(o for o, _ in core)})",
          sorted(o for o, _ in core) == CORE_ORDINALS)
    others = set(imp) - {"vxcore.dll"}
    check(f"otherwise only system DLLs (got {sorted(others)})", others <= SYSTEM_DLLS)

    for binary in ("xwdfilter.dll", "vxcore.dll", "xwdhost.exe"):
        d = subprocess.run([OBJDUMP, "-p", f"{build}/{binary}"], check=True,
                           capture_output=True, text=True).stdout
        dlls = sorted(imports(d))
        check(f"{binary} needs no C++ or GCC runtime DLL ({dlls})",
              not any(re.match(r"lib(stdc|gcc|winpthread)", x) for x in dlls))
    return status()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
