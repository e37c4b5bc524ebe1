#!/usr/bin/env python3
"""xwd_fill (cmake/filled.cmake) on planted templates: a name that no
variable holds stops cmake, names the file and the name, and writes
nothing; defined names, empty ones included, are filled in as
configure_file does; an @ that names nothing is left alone. And no
CMake file of the tree calls configure_file(@ONLY) but xwd_fill.

usage: filled_test.py SOURCE"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from tally import check, status  # noqa: E402

# template, variables defined, the names refused (none: filled as expected)
CASES = [
    ("# xwdfilter @PROJECT_VERSION@\n", {"PROJECT_VERSION": "1.2.0"}, None, "# xwdfilter 1.2.0\n"),
    ("# xwdfilter @VERSION@\n", {"PROJECT_VERSION": "1.2.0"}, ["@VERSION@"], None),
    ("a @A@ b @B@ c @A@\n", {}, ["@A@", "@B@"], None),
    ("x-@EMPTY@-y\n", {"EMPTY": ""}, None, "x--y\n"),
    # configure_file takes dots, slashes, + and - into a name too.
    ("see @doc/x.y+z-w@\n", {}, ["@doc/x.y+z-w@"], None),
    ("mail xwdfilter@example.org, @@ and @ alone\n", {}, None,
     "mail xwdfilter@example.org, @@ and @ alone\n"),
]


def fill(source, work, template, defined):
    tin, tout = os.path.join(work, "doc.in"), os.path.join(work, "doc.out")
    with open(tin, "w") as f:
        f.write(template)
    if os.path.exists(tout):
        os.remove(tout)
    script = os.path.join(work, "fill.cmake")
    with open(script, "w") as f:
        f.write(f'include("{source}/cmake/filled.cmake")\n')
        for name, value in defined.items():
            f.write(f'set("{name}" "{value}")\n')
        f.write(f'xwd_fill("{tin}" "{tout}")\n')
    r = subprocess.run(["cmake", "-P", script], cwd=work, capture_output=True, text=True)
    out = open(tout).read() if os.path.exists(tout) else None
    return r.returncode, r.stderr, out


def main(source):
    with tempfile.TemporaryDirectory(prefix="xwd-filled-") as work:
        for template, defined, refused, expected in CASES:
            rc, err, out = fill(source, work, template, defined)
            label = template.strip()
            if refused is None:
                check(f"{label!r}: filled in as {expected!r} ({out!r}, exit {rc})",
                      rc == 0 and out == expected)
            else:
                said = re.search(r"doc\.in: (.*?): no such variable is defined", err)
                check(f"{label!r}: refused, naming {', '.join(refused)} ({err.strip()[-200:]!r})",
                      rc != 0 and said is not None and said.group(1).split(", ") == refused)
                check(f"{label!r}: nothing written", out is None)

        # The tree's own templates go through xwd_fill, so that a name the
        # tree leaves undefined stops its configure.
        seen, bare = 0, []
        for top, dirs, files in os.walk(source):
            dirs[:] = [d for d in dirs if d not in ("build", ".git") and not d.startswith("build")]
            for f in files:
                if f == "CMakeLists.txt" or f.endswith(".cmake") and f != "filled.cmake":
                    text = open(os.path.join(top, f)).read()
                    rel = os.path.relpath(os.path.join(top, f), source)
                    if re.search(r"configure_file\([^)]*@ONLY", text):
                        bare.append(rel)
                    seen += len(re.findall(r"^\s*xwd_fill\(", text, re.M))
        check(f"no configure_file(@ONLY) but xwd_fill's {bare}", not bare)
        check(f"the tree fills its templates through xwd_fill ({seen})", seen >= 5)
    return status()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
