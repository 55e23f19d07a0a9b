#!/usr/bin/env python3
"""Keeps README.md's C++ snippets and the files under examples/ the same.

Every ```cpp block of README.md follows a line naming the file it shows:

    <!-- example: examples/first_look.cpp -->
    ```cpp
    ...the file's text...
    ```

--check (the default; the ctest test readme_examples) fails when a block has
no such line, names a file that does not exist or that examples/CMakeLists.txt
does not build, or differs from the file. --write copies each named file into
its block. A new snippet: write examples/NAME.cpp, list it in
examples/CMakeLists.txt, put the line before the block, run --write.
"""
import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
MARK = re.compile(r"^<!-- example: (examples/[A-Za-z0-9_./-]+\.cpp) -->$")


def blocks(lines):
    """Yields (marker line index or None, file or None, first, end) per ```cpp block;
    lines[first:end] is the block's text."""
    i = 0
    while i < len(lines):
        if lines[i].strip() == "```cpp":
            end = i + 1
            while end < len(lines) and lines[end].strip() != "```":
                end += 1
            match = MARK.match(lines[i - 1].strip()) if i > 0 else None
            yield (match.group(1) if match else None), i + 1, end, i + 1
            i = end + 1
        else:
            i += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--write", action="store_true", help="copy the files into README.md")
    parser.add_argument("--check", action="store_true", help="compare (the default)")
    parser.add_argument("--readme", default=str(ROOT / "README.md"))
    args = parser.parse_args()

    readme = pathlib.Path(args.readme)
    lines = readme.read_text(encoding="utf-8").split("\n")
    built = (ROOT / "examples" / "CMakeLists.txt").read_text(encoding="utf-8")
    problems = []
    out = []
    last = 0
    for name, first, end, line_no in blocks(lines):
        where = f"{readme.name}:{line_no}"
        if name is None:
            problems.append(f"{where}: a cpp block without a '<!-- example: examples/NAME.cpp -->' line before it")
            continue
        path = ROOT / name
        if not path.is_file():
            problems.append(f"{where}: {name} does not exist")
            continue
        if not re.search(r"(^|\s)" + re.escape(path.name) + r"(\s|\))", built):
            problems.append(f"{where}: examples/CMakeLists.txt does not build {name}")
        text = path.read_text(encoding="utf-8").rstrip("\n").split("\n")
        if lines[first:end] != text:
            if args.write:
                out += lines[last:first] + text
                last = end
            else:
                problems.append(f"{where}: the block differs from {name} (scripts/readme_examples.py --write)")
    if args.write:
        out += lines[last:]
        if out != lines:
            readme.write_text("\n".join(out), encoding="utf-8")
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
