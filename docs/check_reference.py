#!/usr/bin/env python3
"""check_reference.py TAGFILE HTML_DIR README: fails when the API reference
lacks a page for a name users look up, prints markup as text, or drops a %.

TAGFILE is Doxygen's tag file (GENERATE_TAGFILE): every compound (class,
namespace, file, page) with its page, and every documented member with its
page and anchor. Each name of NAMES must be a compound whose page exists or
a member of a compound (jwt::params::issuer: member issuer of namespace
jwt::params) whose page exists and holds its anchor; these are the names the
search box finds. Then no page but the header listings (*_source.html) may
show an escaped <tt>, <code> or <pre> tag or a backslash before a bar: text
that Doxygen printed instead of rendering. Last, each "%word" of README
(printf %s) must be on the main page (index.html) as often as in README:
Doxygen drops a % before a word unless docs/readme_filter.py doubles it."""
import html as markup
import os
import re
import sys
import xml.etree.ElementTree as ET
from collections import Counter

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
    "jwt::get_decode_category",
    "jwt::condition",
    "jwt::make_error_condition",
    "jwt::get_condition_category",
    "jwt::DecodeError",
    # Why a token was refused, the bounds, and reading without verifying.
    "jwt::failure",
    "jwt::params::explain",
    "jwt::limits",
    "jwt::params::limits",
    "jwt::dangerous::decode_unverified",
]

PRINTED_MARKUP = re.compile(r"&lt;/?(tt|code|pre)&gt;|\\\|")
PERCENT_WORD = re.compile(r"%\w+")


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
    tagfile, html, readme = sys.argv[1], sys.argv[2], sys.argv[3]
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
    with open(readme, encoding="utf-8") as f:
        wanted = Counter(PERCENT_WORD.findall(f.read()))
    with open(os.path.join(html, "index.html"), encoding="utf-8") as f:
        shown = Counter(PERCENT_WORD.findall(markup.unescape(f.read())))
    dropped = sorted(word for word, count in wanted.items() if shown[word] < count)
    for line in missing:
        print(f"jwt docs: {line}")
    for line in printed:
        print(f"jwt docs: printed as text: {line}")
    for word in dropped:
        print(f"jwt docs: index.html shows {word} fewer times than README")
    if missing or printed or dropped:
        print(f"jwt docs: {len(missing)} names without a page, "
              f"{len(printed)} tags printed as text, {len(dropped)} % dropped",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
