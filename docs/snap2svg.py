#!/usr/bin/env python3
"""Turns a screen snapshot written by `zurar --screen FILE` into an SVG picture.

A snapshot is 25 lines of 80 glyphs (UTF-8), 25 lines of 160 hex digits (the
attribute of each cell: low nibble foreground, high nibble background, PC
colour numbers) and an empty line. The picture shows each cell's background
and its glyph in the foreground colour, as a PC text screen shows them: box
drawing lines join from cell to cell, the shades keep their dotted texture
and the block elements fill their part of the cell.

usage: snap2svg.py SNAPSHOT-FILE [INDEX] > picture.svg
INDEX picks one snapshot of the file (0 the first, -1 the last; default -1).
"""
import sys
from html import escape

ROWS, COLS = 25, 80
CELL_W, CELL_H = 9, 18
LINE = 1.4      # stroke width of box drawing lines
GAP_X, GAP_Y = 2, 2  # half the distance between the two strokes of a double line
# The VGA text palette, in PC colour order.
PALETTE = [
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
]

# Box drawing characters of code page 437: the weight of the arm towards
# up, down, left and right (0 none, 1 single, 2 double).
BOX = {
    "─": (0, 0, 1, 1), "│": (1, 1, 0, 0), "┌": (0, 1, 0, 1), "┐": (0, 1, 1, 0),
    "└": (1, 0, 0, 1), "┘": (1, 0, 1, 0), "├": (1, 1, 0, 1), "┤": (1, 1, 1, 0),
    "┬": (0, 1, 1, 1), "┴": (1, 0, 1, 1), "┼": (1, 1, 1, 1),
    "═": (0, 0, 2, 2), "║": (2, 2, 0, 0), "╔": (0, 2, 0, 2), "╗": (0, 2, 2, 0),
    "╚": (2, 0, 0, 2), "╝": (2, 0, 2, 0), "╠": (2, 2, 0, 2), "╣": (2, 2, 2, 0),
    "╦": (0, 2, 2, 2), "╩": (2, 0, 2, 2), "╬": (2, 2, 2, 2),
    "╒": (0, 1, 0, 2), "╓": (0, 2, 0, 1), "╕": (0, 1, 2, 0), "╖": (0, 2, 1, 0),
    "╘": (1, 0, 0, 2), "╙": (2, 0, 0, 1), "╛": (1, 0, 2, 0), "╜": (2, 0, 1, 0),
    "╞": (1, 1, 0, 2), "╟": (2, 2, 0, 1), "╡": (1, 1, 2, 0), "╢": (2, 2, 1, 0),
    "╤": (0, 1, 2, 2), "╥": (0, 2, 1, 1), "╧": (1, 0, 2, 2), "╨": (2, 0, 1, 1),
    "╪": (1, 1, 2, 2), "╫": (2, 2, 1, 1),
}
# Block elements: the part of the cell they fill (x, y, width, height as
# fractions of the cell).
BLOCKS = {"█": (0, 0, 1, 1), "▀": (0, 0, 1, 0.5), "▄": (0, 0.5, 1, 0.5),
          "▌": (0, 0, 0.5, 1), "▐": (0.5, 0, 0.5, 1)}
# Shades: which pixels of a 2 x 2 tile carry the foreground.
SHADES = {"░": ((0, 0),), "▒": ((0, 0), (1, 1)), "▓": ((0, 0), (1, 1), (1, 0))}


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


def box_lines(arms, x, y):
    """The strokes of one box drawing cell as (x1, y1, x2, y2) tuples."""
    up, down, left, right = arms
    cx, cy = x + CELL_W / 2, y + CELL_H / 2
    x0, x1, y0, y1 = x, x + CELL_W, y, y + CELL_H
    out = []
    # Single arms run from the centre to the edge. Across a double line they
    # stop at its near stroke where the double line goes on, and reach its
    # far stroke where the double line ends at them.
    def reach(across_double, through):
        if not across_double:
            return 0
        return -1 if through else +1
    h = reach(left == 2 or right == 2, left == 2 and right == 2)
    v = reach(up == 2 or down == 2, up == 2 and down == 2)
    if up == 1:
        out.append((cx, y0, cx, cy - h * GAP_Y))
    if down == 1:
        out.append((cx, cy + h * GAP_Y, cx, y1))
    if left == 1:
        out.append((x0, cy, cx - v * GAP_X, cy))
    if right == 1:
        out.append((cx + v * GAP_X, cy, x1, cy))
    # Double arms: two strokes each. A stroke stops at the strokes of a
    # double arm on its own side, and runs on to the far stroke of a double
    # arm on the other side only (an outer corner), so corners, tees and
    # crossings join as on the screen.
    def stop(near, far):
        if near == 2:
            return +1
        if far == 2:
            return -1
        return None
    if left == 2 or right == 2:
        for near, far, yl in ((up, down, cy - GAP_Y), (down, up, cy + GAP_Y)):
            s = stop(near, far)
            if s is None and left == 2 and right == 2:
                out.append((x0, yl, x1, yl))
                continue
            if left == 2:
                out.append((x0, yl, cx if s is None else cx - s * GAP_X, yl))
            if right == 2:
                out.append((cx if s is None else cx + s * GAP_X, yl, x1, yl))
    if up == 2 or down == 2:
        for near, far, xl in ((left, right, cx - GAP_X), (right, left, cx + GAP_X)):
            s = stop(near, far)
            if s is None and up == 2 and down == 2:
                out.append((xl, y0, xl, y1))
                continue
            if up == 2:
                out.append((xl, y0, xl, cy if s is None else cy - s * GAP_Y))
            if down == 2:
                out.append((xl, cy if s is None else cy + s * GAP_Y, xl, y1))
    return out


def to_svg(text, attrs):
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" xml:space="preserve" width="{COLS * CELL_W}" height="{ROWS * CELL_H}" '
           f'viewBox="0 0 {COLS * CELL_W} {ROWS * CELL_H}">',
           '<style>text{font-family:"DejaVu Sans Mono","Liberation Mono",monospace;'
           f'font-size:{CELL_H - 3}px;white-space:pre}}</style>']
    defs = {}

    def shade_pattern(ch, fg):
        key = (ch, fg)
        if key not in defs:
            pid = f"s{len(defs)}"
            dots = "".join(f'<rect x="{px}" y="{py}" width="1" height="1" fill="{PALETTE[fg]}"/>'
                           for px, py in SHADES[ch])
            defs[key] = (pid, f'<pattern id="{pid}" width="2" height="2" '
                              f'patternUnits="userSpaceOnUse">{dots}</pattern>')
        return defs[key][0]

    body = []
    for r in range(ROWS):
        c = 0
        while c < COLS:  # runs of one background become one rectangle
            bg = attrs[r][c] >> 4 & 0x7
            end = c
            while end < COLS and (attrs[r][end] >> 4 & 0x7) == bg:
                end += 1
            body.append(f'<rect x="{c * CELL_W}" y="{r * CELL_H}" width="{(end - c) * CELL_W}" '
                        f'height="{CELL_H}" fill="{PALETTE[bg]}"/>')
            c = end

    def visible(r, c):
        """The cell's glyph and foreground, or None where nothing shows."""
        ch, a = text[r][c], attrs[r][c]
        if ch == " " or (a & 0x7) == (a >> 4 & 0x7) and (a & 0x8) == 0:
            return None
        return ch, a & 0xF

    strokes = {}  # colour -> box drawing segments, drawn as one path each
    for r in range(ROWS):
        y = r * CELL_H
        c = 0
        while c < COLS:
            cell = visible(r, c)
            if cell is None:
                c += 1
                continue
            ch, fg = cell
            x = c * CELL_W
            end = c + 1
            if ch in SHADES:  # a run of one shade is one rectangle
                while end < COLS and visible(r, end) == cell:
                    end += 1
                body.append(f'<rect x="{x}" y="{y}" width="{(end - c) * CELL_W}" height="{CELL_H}" '
                            f'fill="url(#{shade_pattern(ch, fg)})"/>')
            elif ch in BLOCKS:
                bx, by, bw, bh = BLOCKS[ch]
                body.append(f'<rect x="{x + bx * CELL_W:g}" y="{y + by * CELL_H:g}" '
                            f'width="{bw * CELL_W:g}" height="{bh * CELL_H:g}" fill="{PALETTE[fg]}"/>')
            elif ch in BOX:
                if ch in "─═":  # a run of one horizontal line is one or two strokes
                    while end < COLS and visible(r, end) == cell:
                        end += 1
                    segments = [(x1, y1, x2 + (end - c - 1) * CELL_W, y2)
                                for x1, y1, x2, y2 in box_lines(BOX[ch], x, y)]
                else:
                    segments = box_lines(BOX[ch], x, y)
                strokes.setdefault(PALETTE[fg], []).extend(segments)
            else:
                # A run of text in one colour, blanks inside it included, is
                # one text element stretched over its cells.
                last = c
                while end < COLS:
                    nxt = visible(r, end)
                    if nxt is None:
                        end += 1
                        continue
                    if nxt[1] != fg or nxt[0] in SHADES or nxt[0] in BLOCKS or nxt[0] in BOX:
                        break
                    last = end
                    end += 1
                end = last + 1
                run = text[r][c:end]
                body.append(f'<text x="{x}" y="{y + CELL_H - 5}" textLength="{(end - c) * CELL_W}" '
                            f'lengthAdjust="spacing" fill="{PALETTE[fg]}">{escape(run)}</text>')
            c = end
    for colour, segments in strokes.items():
        path = "".join(f"M{x1:g} {y1:g}H{x2:g}" if y1 == y2 else f"M{x1:g} {y1:g}V{y2:g}"
                       for x1, y1, x2, y2 in segments)
        body.append(f'<path d="{path}" stroke="{colour}" stroke-width="{LINE}" '
                    f'stroke-linecap="square" fill="none"/>')
    if defs:
        out.append("<defs>" + "".join(d for _, d in defs.values()) + "</defs>")
    out.extend(body)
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
