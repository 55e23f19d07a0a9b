#!/usr/bin/env python3
"""check_reference.py TAGFILE HTML_DIR: fails when the API reference lacks a
page for a name users look up, or prints markup as text.

TAGFILE is Doxygen's tag file (GENERATE_TAGFILE): every compound (class,
namespace, file, page) with its page, and every documented member with its
page and anchor. Each name of NAMES must be a compound whose page exists or
a member of a compound (jwt::params::issuer: member issuer of namespace
jwt::params) whose page exists and holds its anchor; these are the names the
search box finds. Then no page but the header listings (*_source.html) may
show an escaped <tt>, <code> or <pre> tag or a backslash before a bar: text
that Doxygen printed instead of rendering."""
import os
import re
import sys
import xml.etree.ElementTree as ET

NAMES = [
    # Decoding and its parameters.
    "jwt::decode",
    "jwt::verifier",
    "jwt::params::issuer",
    "jwt::params::algorithms",
    "jwt::params::secret",
    "jwt::params::key",
    "jwt::params::verify",
    # Tokens and keys.
    "jwt::jwt_object",
    "jwt::key",
    "jwt::key_set",
    "jwt::jwks_cache",
    # Errors: the enumerations and the conditions.
    "jwt::AlgorithmErrc",
    "jwt::DecodeErrc",
    "jwt::VerificationErrc",
    "jwt::KeyErrc",
    "jwt::make_error_code",
    "jwt::condition",
    "jwt::make_error_condition",
    "jwt::DecodeError",
]

PRINTED_MARKUP = re.compile(r"&lt;/?(tt|code|pre)&gt;|\\\|")


def pages(tagfile):
    """compound name -> (its page, {member name: [(page, anchor)]})."""
    found = {}
    for compound in ET.parse(tagfile).getroot().iter("compound"):
        members = {}
        for member in compound.iter("member"):
            members.setdefault(member.findtext("name"), []).append(
                (member.findtext("anchorfile"), member.findtext("anchor")))
        found[compound.findtext("name")] = (compound.findtext("filename"), members)
    return found


def main():
    tagfile, html = sys.argv[1], sys.argv[2]
    compounds = pages(tagfile)
    missing = []
    for name in NAMES:
        if name in compounds:
            page = compounds[name][0]
            if not page.endswith(".html"):
                page += ".html"
            if not os.path.isfile(os.path.join(html, page)):
                missing.append(f"{name}: its page {page} was not written")
            continue
        scope, _, member = name.rpartition("::")
        places = compounds.get(scope, (None, {}))[1].get(member)
        if not places:
            missing.append(f"{name}: no page (not in the tag file)")
            continue
        for page, anchor in places:
            path = os.path.join(html, page)
            if not os.path.isfile(path):
                missing.append(f"{name}: its page {page} was not written")
            elif f'id="{anchor}"' not in open(path, encoding="utf-8").read():
                missing.append(f"{name}: {page} lacks its anchor {anchor}")
    printed = []
    for page in sorted(os.listdir(html)):
        if not page.endswith(".html") or page.endswith("_source.html"):
            continue
        with open(os.path.join(html, page), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                for match in PRINTED_MARKUP.finditer(line):
                    printed.append(f"{page}:{number}: {match.group(0)}")
    for line in missing:
        print(f"jwt docs: {line}")
    for line in printed:
        print(f"jwt docs: printed as text: {line}")
    if missing or printed:
        print(f"jwt docs: {len(missing)} names without a page, "
              f"{len(printed)} tags printed as text", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
