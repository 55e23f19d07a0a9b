#!/usr/bin/env python3
"""Doxygen input filter for the public headers: keeps the layout of the
indented blocks in their /// comments. The comments are plain text, where a
block indented by two or more spaces is a code example or a table in
columns; Markdown would run it into one paragraph. Each such block (a run of
non-blank indented lines) is printed inside <pre> ... </pre>, where Doxygen
keeps spaces and line breaks and still links the names. A block whose first
line is a "- " item is a list and stays Markdown. The tags are added at the
ends of existing lines, so every line keeps its number (warnings and
"Definition at line" point at the header itself). Prints the filtered file."""
import re
import sys

COMMENT = re.compile(r"^(\s*///)(.*)$")


def indented(text):
    return re.match(r"^  +\S", text) is not None


with open(sys.argv[1], encoding="utf-8") as f:
    lines = f.read().split("\n")

i = 0
while i < len(lines):
    match = COMMENT.match(lines[i])
    if not match or not indented(match.group(2)):
        i += 1
        continue
    end = i
    while end + 1 < len(lines):
        following = COMMENT.match(lines[end + 1])
        if not following or not indented(following.group(2)):
            break
        end += 1
    if not match.group(2).lstrip().startswith("- "):
        before = COMMENT.match(lines[i - 1]) if i > 0 else None
        # " <pre>": a comment text that starts with "<" would make "///<",
        # Doxygen's mark of a comment about the member before it.
        if before:
            lines[i - 1] += " <pre>"
        else:
            lines[i] = match.group(1) + " <pre>" + match.group(2)
        lines[end] += "</pre>"
    i = end + 1

sys.stdout.write("\n".join(lines))
