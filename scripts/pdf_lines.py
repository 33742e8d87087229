#!/usr/bin/env python3
"""Prints the text of a one-page PDF set in one fixed-pitch font as the lines
it was written as: each word at the column that its place gives at the font's
pitch (taken from the words' own boxes), so that a run of blanks comes out as
as many spaces as it spans, and a skipped line as an empty line. Lines start
at the leftmost word. The words and their boxes are poppler's
(`pdftotext -bbox`); nothing of the text itself is changed.

    pdf_lines.py FILE.pdf

Fails when the file has another number of pages than one, or no text."""

import html
import re
import subprocess
import sys

WORD = re.compile(
    r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="[-\d.]+">(.*?)</word>')


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    boxes = subprocess.run(["pdftotext", "-bbox", sys.argv[1], "-"], check=True,
                           capture_output=True, text=True).stdout
    pages = boxes.count("<page ")
    if pages != 1:
        sys.exit(f"{sys.argv[1]}: {pages} pages, not one")
    words = [(float(x0), float(y0), float(x1), html.unescape(text))
             for x0, y0, x1, text in WORD.findall(boxes)]
    if not words:
        sys.exit(f"{sys.argv[1]}: no text")
    pitch = sum(x1 - x0 for x0, _, x1, _ in words) / sum(len(text) for *_, text in words)
    tops = sorted({round(y0, 1) for _, y0, _, _ in words})
    gaps = [b - a for a, b in zip(tops, tops[1:])]
    line_height = min(gaps) if gaps else 1.0
    left = min(x0 for x0, *_ in words)
    lines = {}
    for x0, y0, _, text in sorted(words, key=lambda w: (w[1], w[0])):
        row = round((round(y0, 1) - tops[0]) / line_height)
        line = lines.setdefault(row, "")
        column = max(round((x0 - left) / pitch), len(line) + 1 if line else 0)
        lines[row] = line + " " * (column - len(line)) + text
    for row in range(max(lines) + 1):
        print(lines.get(row, ""))


if __name__ == "__main__":
    main()
