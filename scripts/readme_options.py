#!/usr/bin/env python3
"""Checks that README.md's "Build options" table lists every option of the
build: each option(JWT_...) and cache variable set(JWT_... CACHE ...) in the
project's CMake files (the consumer test projects aside). The ctest test
readme_options runs it."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFINES = re.compile(r"^\s*(?:option\(\s*(JWT_\w+)|set\(\s*(JWT_\w+)\s[^)]*\bCACHE\b)", re.M)


def main():
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    table = re.search(r"^### Build options\n(.*?)^#", readme, re.M | re.S)
    listed = set(re.findall(r"^\| `(JWT_\w+)` \|", table.group(1), re.M)) if table else set()
    files = [ROOT / "CMakeLists.txt"] + sorted(
        p for d in ("cmake", "tests", "programs", "bench", "fuzz", "examples", "docs")
        for p in (ROOT / d).rglob("*") if p.suffix == ".cmake" or p.name == "CMakeLists.txt")
    missing = []
    for path in files:
        if "cmake_import" in path.parts:
            continue
        text = path.read_text(encoding="utf-8")
        for m in DEFINES.finditer(text):
            name = m.group(1) or m.group(2)
            if name not in listed:
                missing.append(f"{path.relative_to(ROOT)}: {name} is not in README.md's Build options table")
    for line in missing:
        print(line, file=sys.stderr)
    return 1 if missing or not table else 0


if __name__ == "__main__":
    sys.exit(main())
