#!/usr/bin/env python3
"""Checks that the file map at the top of include/jwt/jwt.hpp names every
public header of include/jwt, and no header that is not there. The ctest
test header_map runs it."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def main():
    include = ROOT / "include" / "jwt"
    text = (include / "jwt.hpp").read_text(encoding="utf-8")
    comment = text.split("#ifndef", 1)[0]
    named = set(re.findall(r"\bjwt/(\w+\.hpp)\b", comment))
    present = {p.name for p in include.glob("*.hpp")} - {"jwt.hpp"}
    faults = [f"include/jwt/jwt.hpp: the file map does not name jwt/{h}" for h in sorted(present - named)]
    faults += [f"include/jwt/jwt.hpp: the file map names jwt/{h}, which does not exist"
               for h in sorted(named - present - {"jwt.hpp"})]
    for line in faults:
        print(line, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
