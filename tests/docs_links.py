#!/usr/bin/env python3
"""Every relative link and picture in the given Markdown pages leads to a
file that exists, seen from the page's own folder, and a link with a
#fragment to a heading of that page. Text moved between pages keeps its
old links; this is where they show.
  docs_links.py PAGE.md..."""
import os
import re
import sys

# A link's text may run over lines, so only its end is looked for.
LINK = re.compile(r"\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
FENCE = re.compile(r"^(```|~~~)")


def prose(path):
    """The page's lines outside fenced code, with inline code blanked."""
    inside = False
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        if FENCE.match(line.lstrip()):
            inside = not inside
            continue
        if not inside:
            yield number, re.sub(r"`[^`]*`", "``", line)


def slug(heading):
    """The anchor a heading gets where these pages are read: lower case,
    punctuation dropped, blanks as hyphens."""
    text = re.sub(r"`", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def headings(path):
    """The anchors of a page's headings; a repeated heading gets -1, -2..."""
    seen, found, inside = {}, set(), False
    for line in open(path, encoding="utf-8"):
        if FENCE.match(line.lstrip()):
            inside = not inside
            continue
        m = None if inside else re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if m:
            base = slug(m.group(1))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else f"{base}-{n}")
    return found


def main(pages):
    faults = []
    checked = 0
    for page in pages:
        here = os.path.dirname(os.path.abspath(page))
        for number, line in prose(page):
            for target in LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                    continue  # a web address or mail link, not a file here
                checked += 1
                path, _, fragment = target.partition("#")
                full = os.path.normpath(os.path.join(here, path)) if path else os.path.abspath(page)
                where = f"{page}:{number}: {target}"
                if not os.path.exists(full):
                    faults.append(f"{where}: no such file {full}")
                elif fragment and full.endswith(".md") and fragment not in headings(full):
                    faults.append(f"{where}: no heading with the anchor #{fragment} in {full}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        return 1
    print(f"{checked} relative links and pictures in {len(pages)} pages lead where they say.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
