#!/usr/bin/env python3
"""Each folder of the host includes only the folders below it, in the order
of host/xwdhost/CMakeLists.txt, and nothing it does not link."""
import pathlib
import re
import sys

# Top down; a folder reaches only those after it.
ORDER = ["cli", "module", "files", "pictures", "base"]
# What lies outside the host's folders that each one may know.
OUTSIDE = {
    "cli": {"xwd", "include"},
    "module": {"xwd", "include", "host", "examples"},
    "files": set(),
    "pictures": set(),
    "base": {"xwd"},
}
# The core's header, found on the include path of these alone.
KNOW_CORE = {"module", "files"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main(root):
    host = pathlib.Path(root) / "host" / "xwdhost"
    broken = []
    for i, folder in enumerate(ORDER):
        below = set(ORDER[i + 1:])
        for src in sorted((host / folder).iterdir()):
            for name in INCLUDE.findall(src.read_text()):
                top = name.split("/")[0] if "/" in name else None
                if top is None:
                    if name == "vxcore.h" and folder in KNOW_CORE:
                        continue
                    if not (host / folder / name).exists():
                        broken.append(f"{folder}/{src.name}: {name} is not in {folder}/")
                elif top in ORDER:
                    if top not in below:
                        broken.append(f"{folder}/{src.name}: {name} runs up or across")
                elif top not in OUTSIDE[folder]:
                    broken.append(f"{folder}/{src.name}: {name} is not {folder}'s to know")
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
