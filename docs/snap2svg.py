#!/usr/bin/env python3
"""Turns a screen snapshot written by `zurar --screen FILE` into an SVG picture.

A snapshot is 25 lines of 80 glyphs (UTF-8), 25 lines of 160 hex digits (the
attribute of each cell: low nibble foreground, high nibble background, PC
colour numbers) and an empty line. The picture shows each cell's background,
its glyph in the foreground colour, and nothing else.

usage: snap2svg.py SNAPSHOT-FILE [INDEX] > picture.svg
INDEX picks one snapshot of the file (0 the first, -1 the last; default -1).
"""
import sys
from html import escape

ROWS, COLS = 25, 80
CELL_W, CELL_H = 9, 18
# The VGA text palette, in PC colour order.
PALETTE = [
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
]


def read_snapshots(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    shots, i = [], 0
    while i + 2 * ROWS <= len(lines):
        text = lines[i:i + ROWS]
        attrs = lines[i + ROWS:i + 2 * ROWS]
        if any(len(t) != COLS for t in text) or any(len(a) != 2 * COLS for a in attrs):
            raise ValueError(f"{path}: malformed snapshot at line {i + 1}")
        shots.append((text, [[int(a[2 * c:2 * c + 2], 16) for c in range(COLS)] for a in attrs]))
        i += 2 * ROWS + 1
    if not shots:
        raise ValueError(f"{path}: no snapshot found")
    return shots


def to_svg(text, attrs):
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{COLS * CELL_W}" height="{ROWS * CELL_H}" '
           f'viewBox="0 0 {COLS * CELL_W} {ROWS * CELL_H}">',
           '<style>text{font-family:"DejaVu Sans Mono","Liberation Mono",monospace;'
           f'font-size:{CELL_H - 3}px;white-space:pre}}</style>']
    for r in range(ROWS):
        c = 0
        while c < COLS:  # runs of one background become one rectangle
            bg = attrs[r][c] >> 4 & 0x7
            end = c
            while end < COLS and (attrs[r][end] >> 4 & 0x7) == bg:
                end += 1
            out.append(f'<rect x="{c * CELL_W}" y="{r * CELL_H}" width="{(end - c) * CELL_W}" '
                       f'height="{CELL_H}" fill="{PALETTE[bg]}"/>')
            c = end
    for r in range(ROWS):
        for c in range(COLS):
            ch = text[r][c]
            if ch == " ":
                continue
            fg = attrs[r][c] & 0xF
            if fg == attrs[r][c] >> 4 & 0x7:
                continue  # invisible: same colour as its background
            x, y = c * CELL_W, r * CELL_H
            if ch in "▒░▓█":  # shades as rectangles keep their texture crisp
                density = {"░": 0.25, "▒": 0.5, "▓": 0.75, "█": 1.0}[ch]
                out.append(f'<rect x="{x}" y="{y}" width="{CELL_W}" height="{CELL_H}" '
                           f'fill="{PALETTE[fg]}" fill-opacity="{density}"/>')
                continue
            out.append(f'<text x="{x}" y="{y + CELL_H - 4}" textLength="{CELL_W}" '
                       f'fill="{PALETTE[fg]}">{escape(ch)}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 1
    try:
        shots = read_snapshots(argv[1])
        index = int(argv[2]) if len(argv) == 3 else -1
        text, attrs = shots[index]
    except (OSError, ValueError, IndexError) as e:
        sys.stderr.write(f"snap2svg: {e}\n")
        return 1
    sys.stdout.write(to_svg(text, attrs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
