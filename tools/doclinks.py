#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that every link and picture of the documentation resolves.

usage: tools/doclinks.py [ROOT]

For README.md and every docs/*.md: a relative link or image names a file of the tree, and a
#anchor (in the same page or another one) names a heading there, spelled as GitHub makes
heading anchors. A link marked to be filled in later (a picture another change makes) is a
comment <!-- pending: PATH --> in the page: a link to PATH is reported, not failed, while
PATH is missing.
Prints each fault on a line and exits 1 when there is one.
"""
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
PENDING = re.compile(r"<!--\s*pending:\s*(\S+)\s*-->")


def anchor(heading):
    """GitHub's anchor for a heading: lower case, punctuation dropped, spaces to hyphens."""
    text = re.sub(r"`([^`]*)`", r"\1", heading)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text).lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(path):
    found, seen, fenced = set(), {}, False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                fenced = not fenced
            m = None if fenced else HEADING.match(line)
            if m:
                a = anchor(m.group(2))
                n = seen.get(a, 0)
                seen[a] = n + 1
                found.add(a if n == 0 else f"{a}-{n}")
    return found


def check(root):
    pages = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    pages += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    faults, links = [], 0
    for page in pages:
        here = os.path.dirname(page)
        with open(page, encoding="utf-8") as f:
            text = f.read()
        # Code spans and fenced blocks hold no links.
        prose = re.sub(r"```.*?```", "", text, flags=re.S)
        prose = re.sub(r"`[^`\n]*`", "", prose)
        pending = {os.path.normpath(os.path.join(here, p)) for p in PENDING.findall(text)}
        for target in LINK.findall(prose):
            if re.match(r"^[a-z]+:", target):
                continue  # a web address or mail: not checked here
            links += 1
            path, _, frag = target.partition("#")
            file = os.path.normpath(os.path.join(here, path)) if path else page
            if not os.path.exists(file) and file in pending:
                print(f"{os.path.relpath(page, root)}: pending: {target} is not there yet")
                continue
            if not os.path.exists(file):
                faults.append(f"{os.path.relpath(page, root)}: {target}: no such file")
                continue
            if frag and file.endswith(".md") and frag not in anchors(file):
                faults.append(f"{os.path.relpath(page, root)}: {target}: no heading #{frag}")
    for fault in faults:
        print(fault)
    print(f"{links} links in {len(pages)} pages, {len(faults)} broken")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(check(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
