#!/usr/bin/env python3
"""doc_links.py ROOT: every relative link in README.md and docs/*.md leads to a file
that exists and, with a #part, to one of its headings (as GitHub names them); every
page in docs/ is linked from the README."""
import os
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")


def anchors(path):
    names = set()
    in_code = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                in_code = not in_code
            if in_code or not line.startswith("#"):
                continue
            title = line.lstrip("#").strip().lower()
            names.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    return names


def main():
    root = os.path.abspath(sys.argv[1])
    docs = os.path.join(root, "docs")
    pages = [os.path.join(root, "README.md")] + sorted(
        os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    problems, linked = [], set()
    for page in pages:
        with open(page, encoding="utf-8") as f:
            text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
        for target in LINK.findall(text):
            if re.match(r"[a-z]+:", target):
                continue
            file_part, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(page), file_part)) \
                if file_part else page
            where = os.path.relpath(page, root)
            if not os.path.isfile(dest):
                problems.append("%s: %s leads to no file" % (where, target))
                continue
            if page.endswith("README.md"):
                linked.add(dest)
            if anchor and anchor not in anchors(dest):
                problems.append("%s: %s names no heading of %s"
                                % (where, target, os.path.relpath(dest, root)))
    for page in pages[1:]:
        if page not in linked:
            problems.append("README.md does not link to %s" % os.path.relpath(page, root))
    for p in problems:
        print(p)
    if not problems:
        print("%d pages, every link leads somewhere" % len(pages))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
