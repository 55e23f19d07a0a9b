#!/usr/bin/env python3
"""Doxygen input filter for README.md: gives each heading the anchor GitHub
gives it ({#slug}), so the README's [text](#slug) links resolve in the HTML
reference as they do on the web. Prints the file with the labels added."""
import re
import sys

seen = {}
fence = False
with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        text = line.rstrip("\n")
        if text.startswith("```"):
            fence = not fence
        # The title (the one "# " line) stays as it is: it names the main page.
        match = None if fence else re.match(r"^(#{2,6}) (.*)$", text)
        if match:
            slug = re.sub(r"[^\w\- ]", "", match.group(2).lower()).replace(" ", "-")
            count = seen.get(slug, 0)
            seen[slug] = count + 1
            label = slug if count == 0 else f"{slug}-{count}"
            text = f"{text} {{#{label}}}"
        print(text)
