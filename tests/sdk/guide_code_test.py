#!/usr/bin/env python3
"""The host guide's code compiles and runs, and its constants are the header's.

Every ```c block of docs/host-guide.md, in order, makes one file, compiled
with gcc -m32 and mingw (-std=c99 -Wall -Wextra -Werror); with
tests/sdk/guide_harness.c behind it, it is linked against each build's core
and run beside the module (Windows under Wine). The guide must hold at
least EXPECTED_BLOCKS blocks. Every XWDF_ name in the guide must be the
header's (a name followed by <, * or … a prefix of one), and wherever the
guide gives a value beside a name, as `NAME` (VALUE) or a table row
| VALUE | `NAME` |, it must equal the header's.

  guide_code_test.py SOURCE_DIR LINUX_BUILD [WIN32_BUILD]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

EXPECTED_BLOCKS = 4

failed = False


def check(label, ok, detail=""):
    global failed
    print(("ok   " if ok else "FAIL ") + label)
    if not ok:
        failed = True
        if detail:
            print(detail.rstrip())


def header_values(header):
    """The header's macros by name; numeric ones evaluated, others None."""
    raw = dict(re.findall(r"^#define (XWDF_\w+)(?:\(.*?\))?[ \t]*(.*?)\s*(?:/\*.*)?$", header, re.M))
    values = {}

    def value(name, depth=0):
        if name in values:
            return values[name]
        expr = raw[name]
        expr = re.sub(r"XWDF_\w+", lambda m: str(value(m.group(), depth + 1))
                      if m.group() in raw and depth < 8 else m.group(), expr)
        try:
            v = eval(expr, {"__builtins__": {}}) if re.fullmatch(r"[-+*/|&()<> 0-9a-fA-Fx]+", expr) else None
        except Exception:
            v = None
        values[name] = v
        return v

    for n in raw:
        value(n)
    return values


def check_names(guide, values, header):
    given = 0
    named, missing = set(), set()
    # Macros the header defines, and those it only tests (a host defines them).
    known = set(values) | set(re.findall(r"(?:#ifdef|defined\()\s*(XWDF_\w+)", header))
    for m in re.finditer(r"XWDF_[A-Z0-9_]*", guide):
        name, after = m.group(), guide[m.end():m.end() + 1]
        if after in "<*…" or name.endswith("_"):
            ok = any(n.startswith(name) for n in known)
            check(f"prefix {name}{after} names header macros", ok)
        else:
            named.add(name)
            if name not in known:
                missing.add(name)
    pairs = re.findall(r"`(XWDF_\w+)` \((-?(?:0x[0-9A-Fa-f]+|\d+))\)", guide)
    pairs += [(n, v) for v, n in re.findall(r"^\| (-?(?:0x[0-9A-Fa-f]+|\d+)) \| `(XWDF_\w+)` \|", guide, re.M)]
    for name, text in pairs:
        given += 1
        want = int(text, 0)
        check(f"{name} = {text} as the header says ({values.get(name)})", values.get(name) == want)
    check(f"{len(named)} names of XWDF_ macros, all in the header", not missing,
          "not in the header: " + ", ".join(sorted(missing)))
    check(f"the guide gives values for at least 20 names ({given})", given >= 20)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def main():
    src, linux = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    win = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[3] else None
    guide = open(os.path.join(src, "docs/host-guide.md"), encoding="utf-8").read()
    header = open(os.path.join(src, "include/xwdfilter.h"), encoding="utf-8").read()
    check_names(guide, header_values(header), header)

    blocks = re.findall(r"^```c\n(.*?)^```$", guide, re.M | re.S)
    check(f"the guide holds at least {EXPECTED_BLOCKS} C blocks ({len(blocks)})",
          len(blocks) >= EXPECTED_BLOCKS)
    sample = os.path.join(src, "samples/sample.xwd")
    harness = os.path.join(src, "tests/sdk/guide_harness.c")
    inc = os.path.join(src, "include")
    strict = ["-std=c99", "-Wall", "-Wextra", "-Werror", "-I" + inc]
    work = tempfile.mkdtemp(prefix="xwd-guide-")
    try:
        code = os.path.join(work, "guide.c")
        with open(code, "w") as f:
            for i, b in enumerate(blocks):
                f.write(f"/* block {i + 1} */\n{b}\n")
        whole = os.path.join(work, "whole.c")
        with open(whole, "w") as f:
            f.write(open(code).read() + open(harness).read())

        for label, cc, build, libs in [
                ("gcc -m32", ["gcc", "-m32"], linux, ["-ldl", "-Wl,-rpath,$ORIGIN"]),
                ("mingw", ["i686-w64-mingw32-gcc"], win, [])]:
            r = run(cc + strict + ["-c", code, "-o", os.path.join(work, "guide.o")])
            check(f"{label}: the blocks compile", r.returncode == 0, r.stderr)
            if build is None:
                check(f"{label}: a build to run against", False, "no Windows build given")
                continue
            folder = os.path.join(work, label.split()[0])
            os.mkdir(folder)
            exe = os.path.join(folder, "harness" + (".exe" if build == win else ""))
            if build == win:
                for dll in ("xwdfilter.dll", "vxcore.dll"):
                    shutil.copy(os.path.join(build, dll), folder)
                link = [os.path.join(build, "libvxcore.dll.a")]
            else:
                for so in ("libxwdfilter.so.1", "libvxcore.so.1"):
                    shutil.copy(os.path.join(build, so), folder)
                link = [os.path.join(folder, "libvxcore.so.1")]
            r = run(cc + strict + [whole, "-o", exe] + link + libs)
            check(f"{label}: the blocks link with the harness", r.returncode == 0, r.stderr)
            if r.returncode != 0:
                continue
            out = os.path.join(work, "out.xwd")
            # Beside the module, and so again in a folder whose name runs past
            # Windows' MAX_PATH (260).
            deep = os.path.join(folder, *[f"folder{i:02d}-" + "0" * 40 for i in range(6)])
            shutil.copytree(folder, deep, ignore=shutil.ignore_patterns("folder*"))
            for where, place in (("", folder), (" from a folder named past MAX_PATH", deep)):
                program = os.path.join(place, os.path.basename(exe))
                cmd = ([shutil.which("wine") or "wine", program] if build == win else [program]) + [sample, out]
                r = run(cmd, cwd=work, env=dict(os.environ, WINEDEBUG="-all"))
                check(f"{label}: the guide's code loads the sample and saves back{where} (exit {r.returncode})",
                      r.returncode == 0, r.stdout + r.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
