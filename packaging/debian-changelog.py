#!/usr/bin/env python3
"""Debian's changelog from CHANGELOG.md: the current release's entry, its
paragraphs and bullets as the changelog's items, signed and dated by the
release. Older entries carry no date and were never packaged.

usage: debian-changelog.py CHANGELOG.md OUT VERSION EPOCH MAINTAINER"""
import re
import sys
import time


def main(src, out, version, epoch, maintainer):
    sections = re.split(r"^## +(.*)\n", open(src, encoding="utf-8").read(), flags=re.M)
    entries = dict(zip(sections[1::2], sections[2::2]))
    if version not in entries:
        sys.exit(f"{src}: no entry for {version}")
    items = []
    for block in re.split(r"\n\s*\n", entries[version].strip()):
        for i, part in enumerate(re.split(r"^- ", block, flags=re.M)):
            words = " ".join(part.split())
            if words:
                items.append(words)
    body = ""
    for item in items:
        line = "  *"
        for word in item.split(" "):
            if len(line) + 1 + len(word) > 79:
                body += line + "\n"
                line = "   "
            line += " " + word
        body += line + "\n"
    date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(int(epoch)))
    with open(out, "w", encoding="utf-8") as f:
        f.write(f"xwdfilter ({version}) unstable; urgency=medium\n\n{body}\n -- {maintainer}  {date}\n")


if __name__ == "__main__":
    main(*sys.argv[1:6])
