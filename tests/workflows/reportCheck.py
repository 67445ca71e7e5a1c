"""Checks the workflow's own HTML report without a browser.

Usage: reportCheck.py REPORT --names a1,a2,... [--figures N] [--ctf]
                             [--failed NAME:STEP:MESSAGE ...]

Fails (exit 1, one line) unless the report is self-contained (no script
element, no reference outside the page: every picture a data: URI, links
only to anchors of the page), every picture decodes (PNG signature and
IHDR size above 0, or an SVG document with a size), every figure has a
caption, the input table has exactly the given names, the thumbnail and
spectrum galleries show each of them, there are N figures in all, and the
failed-input table lists exactly the given failures; with --ctf, every
input's CTF cell holds defocus 1 / 2, angle and resolution, and the CTF
gallery shows each input's spectrum and profile.
"""

import argparse
import base64
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
from html.parser import HTMLParser


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.scripts = 0
        self.external = []
        self.images = []
        self.figures = []  # [has caption]
        self.in_figure = False
        self.section = None
        self.tables = {}  # section id -> rows of cells
        self.row = None
        self.cell = None
        self.captions = {}  # section id -> caption texts
        self.caption = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "script":
            self.scripts += 1
        if tag in ("link", "iframe", "object", "embed") or (tag == "style" and a.get("src")):
            self.external.append(f"<{tag}>")
        for key in ("src", "href"):
            value = a.get(key)
            if value is not None and not (value.startswith("data:") or value.startswith("#")):
                self.external.append(f"{tag} {key}={value[:60]}")
        if tag == "h2":
            self.section = a.get("id")
        if tag == "img":
            self.images.append((self.section, a.get("src", ""), a.get("alt", "")))
        if tag == "figure":
            self.in_figure = True
            self.figures.append(False)
        if tag == "figcaption" and self.in_figure:
            self.figures[-1] = True
            self.caption = ""
        if tag == "tr":
            self.row = []
        if tag in ("td", "th") and self.row is not None:
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "figure":
            self.in_figure = False
        if tag == "figcaption" and self.caption is not None:
            self.captions.setdefault(self.section, []).append(self.caption)
            self.caption = None
        if tag in ("td", "th") and self.cell is not None:
            self.row.append(self.cell.strip())
            self.cell = None
        if tag == "tr" and self.row is not None:
            self.tables.setdefault(self.section, []).append(self.row)
            self.row = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        if self.caption is not None:
            self.caption += data


def picture_size(src):
    """(width, height) of a data: URI picture, or raises ValueError."""
    head, _, payload = src.partition(",")
    data = base64.b64decode(payload, validate=True)
    if head == "data:image/png;base64":
        if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
            raise ValueError("not a PNG")
        return struct.unpack(">II", data[16:24])
    if head == "data:image/svg+xml;base64":
        root = ElementTree.fromstring(data)
        if not root.tag.endswith("svg"):
            raise ValueError("not an SVG document")
        width = root.get("width") or (root.get("viewBox") or "0 0 0 0").split()[2]
        height = root.get("height") or (root.get("viewBox") or "0 0 0 0").split()[3]
        return float(str(width).rstrip("px")), float(str(height).rstrip("px"))
    raise ValueError(f"unexpected picture type {head}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("--names", required=True)
    parser.add_argument("--figures", type=int)
    parser.add_argument("--failed", nargs="*", default=[])
    parser.add_argument("--ctf", action="store_true")
    args = parser.parse_args()
    names = args.names.split(",")

    page = Page()
    with open(args.report, encoding="utf-8") as f:
        page.feed(f.read())
    problems = []
    if page.scripts:
        problems.append(f"{page.scripts} script elements")
    if page.external:
        problems.append("references outside the page: " + "; ".join(page.external[:3]))
    for section, src, alt in page.images:
        try:
            width, height = picture_size(src)
            if not (width > 0 and height > 0):
                problems.append(f"{alt} has size {width} x {height}")
        except ValueError as e:
            problems.append(f"{alt} does not decode: {e}")
    if not all(page.figures):
        problems.append(f"{page.figures.count(False)} figures without a caption")
    if args.figures is not None and len(page.figures) != args.figures:
        problems.append(f"{len(page.figures)} figures, expected {args.figures}")
    inputs = [row[0] for row in page.tables.get("inputs", [])[1:]]
    if inputs != names:
        problems.append(f"input table lists {inputs}")
    for section in ("thumbnails", "spectra"):
        shown = [c.split(":")[0] for c in page.captions.get(section, [])]
        if shown != [n for n in names if n not in {f.split(':')[0] for f in args.failed}]:
            problems.append(f"{section} show {shown}")
    if args.ctf:
        pattern = re.compile(r"defocus 1 / 2: [0-9]+ / [0-9]+ \u00c5, angle -?[0-9.]+\u00b0, "
                             r"resolution [0-9.]+ \u00c5")
        rows = page.tables.get("inputs", [])
        column = rows[0].index("CTF fit") if rows else None
        cells = [row[column] for row in rows[1:]] if rows else []
        if not cells or not all(pattern.fullmatch(c) for c in cells):
            problems.append(f"CTF cells {cells}")
        shown = [c.split(":")[0] for c in page.captions.get("ctf", [])]
        if shown != [n for n in names for _ in range(2)]:
            problems.append(f"CTF gallery shows {shown}")
    failed = [":".join(row[:1] + row[2:4]) for row in page.tables.get("failed", [])[1:]]
    if failed != args.failed:
        problems.append(f"failed inputs listed: {failed}")
    if problems:
        print("report check: " + " | ".join(problems))
        return 1
    print(f"report check: {len(page.images)} pictures, {len(page.figures)} figures, "
          f"{len(inputs)} inputs, {len(failed)} failures")
    return 0


if __name__ == "__main__":
    sys.exit(main())
