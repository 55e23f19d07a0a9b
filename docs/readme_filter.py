#!/usr/bin/env python3
"""Doxygen input filter for README.md: makes Doxygen render the README as the
web does. Prints the file with these changes, outside fenced code blocks:

- Each heading gets the anchor the web gives it ({#slug}), so the README's
  [text](#slug) links resolve in the HTML reference. Its code spans lose
  their backticks: Doxygen prints markup in a section title as literal tags.
- A % before a word becomes %%: Doxygen drops a lone % there (its "do not
  link this word" mark), even in code spans.
- In a table row, a code span holding an escaped bar (\\|, which keeps the
  cell together) becomes <code>...</code>, where Doxygen prints the bar
  without its backslash; in a code span it prints both."""
import html
import re
import sys


def table_code(match):
    body = match.group(1)
    if "\\|" not in body:
        return match.group(0)
    # Inside <code> Doxygen reads commands and tags: escape them, keep \|.
    body = html.escape(body, quote=False)
    body = "\\|".join(part.replace("\\", "\\\\") for part in body.split("\\|"))
    return f"<code>{body}</code>"


seen = {}
fence = False
with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        text = line.rstrip("\n")
        if text.startswith("```"):
            fence = not fence
            print(text)
            continue
        if fence:
            print(text)
            continue
        # The title (the one "# " line) stays as it is: it names the main page.
        match = re.match(r"^(#{2,6}) (.*)$", text)
        if match:
            slug = re.sub(r"[^\w\- ]", "", match.group(2).lower()).replace(" ", "-")
            count = seen.get(slug, 0)
            seen[slug] = count + 1
            label = slug if count == 0 else f"{slug}-{count}"
            text = f"{match.group(1)} {match.group(2).replace('`', '')} {{#{label}}}"
        elif text.startswith("|"):
            text = re.sub(r"`([^`]*)`", table_code, text)
        print(re.sub(r"(?<!%)%(?=\w)", "%%", text))
