"""A small bitmap font for the title pictures, with every accented letter of Czech, Slovak,
Polish, German and Hungarian.

Glyphs sit on a grid whose row 0 is the top of a capital and row 6 the baseline row; rows 7 and
8 hold descenders and the ogonek, rows -4 to -1 the accents of capitals and tall lowercase
letters. Accented letters are composed from a base glyph and a mark by the Unicode canonical
decomposition, so only the marks are drawn here; the few letters with no decomposition (the
Polish l with stroke, the German sharp s) have glyphs of their own.
"""

import unicodedata

_GLYPHS = {
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "B": ["XXXX.", "X...X", "X...X", "XXXX.", "X...X", "X...X", "XXXX."],
    "C": [".XXX.", "X...X", "X....", "X....", "X....", "X...X", ".XXX."],
    "D": ["XXXX.", "X...X", "X...X", "X...X", "X...X", "X...X", "XXXX."],
    "E": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "F": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "X...."],
    "G": [".XXX.", "X...X", "X....", "X.XXX", "X...X", "X...X", ".XXXX"],
    "H": ["X...X", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "I": ["XXX", ".X.", ".X.", ".X.", ".X.", ".X.", "XXX"],
    "J": ["..XXX", "...X.", "...X.", "...X.", "...X.", "X..X.", ".XX.."],
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "M": ["X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"],
    "N": ["X...X", "X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X"],
    "O": [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "P": ["XXXX.", "X...X", "X...X", "XXXX.", "X....", "X....", "X...."],
    "Q": [".XXX.", "X...X", "X...X", "X...X", "X.X.X", "X..X.", ".XX.X"],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "S": [".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."],
    "T": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."],
    "U": ["X...X", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "V": ["X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."],
    "W": ["X...X", "X...X", "X...X", "X.X.X", "X.X.X", "X.X.X", ".X.X."],
    "X": ["X...X", "X...X", ".X.X.", "..X..", ".X.X.", "X...X", "X...X"],
    "Y": ["X...X", "X...X", ".X.X.", "..X..", "..X..", "..X..", "..X.."],
    "Z": ["XXXXX", "....X", "...X.", "..X..", ".X...", "X....", "XXXXX"],
    "a": ["", "", ".XXX.", "....X", ".XXXX", "X...X", ".XXXX"],
    "b": ["X....", "X....", "XXXX.", "X...X", "X...X", "X...X", "XXXX."],
    "c": ["", "", ".XXXX", "X....", "X....", "X....", ".XXXX"],
    "d": ["....X", "....X", ".XXXX", "X...X", "X...X", "X...X", ".XXXX"],
    "e": ["", "", ".XXX.", "X...X", "XXXXX", "X....", ".XXXX"],
    "f": ["..XX", ".X..", "XXXX", ".X..", ".X..", ".X..", ".X.."],
    "g": ["", "", ".XXXX", "X...X", "X...X", "X...X", ".XXXX", "....X", ".XXX."],
    "h": ["X....", "X....", "XXXX.", "X...X", "X...X", "X...X", "X...X"],
    "i": [".X.", "", "XX.", ".X.", ".X.", ".X.", "XXX"],
    "j": ["..X", "", ".XX", "..X", "..X", "..X", "..X", "X.X", ".X."],
    "k": ["X...", "X...", "X..X", "X.X.", "XX..", "X.X.", "X..X"],
    "l": ["XX.", ".X.", ".X.", ".X.", ".X.", ".X.", "XXX"],
    "m": ["", "", "XXXX.", "X.X.X", "X.X.X", "X.X.X", "X.X.X"],
    "n": ["", "", "XXXX.", "X...X", "X...X", "X...X", "X...X"],
    "o": ["", "", ".XXX.", "X...X", "X...X", "X...X", ".XXX."],
    "p": ["", "", "XXXX.", "X...X", "X...X", "X...X", "XXXX.", "X....", "X...."],
    "q": ["", "", ".XXXX", "X...X", "X...X", "X...X", ".XXXX", "....X", "....X"],
    "r": ["", "", "X.XX", "XX..", "X...", "X...", "X..."],
    "s": ["", "", ".XXXX", "X....", ".XXX.", "....X", "XXXX."],
    "t": [".X..", ".X..", "XXXX", ".X..", ".X..", ".X..", "..XX"],
    "u": ["", "", "X...X", "X...X", "X...X", "X...X", ".XXXX"],
    "v": ["", "", "X...X", "X...X", "X...X", ".X.X.", "..X.."],
    "w": ["", "", "X...X", "X...X", "X.X.X", "X.X.X", ".X.X."],
    "x": ["", "", "X...X", ".X.X.", "..X..", ".X.X.", "X...X"],
    "y": ["", "", "X...X", "X...X", "X...X", "X...X", ".XXXX", "....X", ".XXX."],
    "z": ["", "", "XXXXX", "...X.", "..X..", ".X...", "XXXXX"],
    "0": [".XXX.", "X...X", "X..XX", "X.X.X", "XX..X", "X...X", ".XXX."],
    "1": ["..X..", ".XX..", "..X..", "..X..", "..X..", "..X..", ".XXX."],
    "2": [".XXX.", "X...X", "....X", "...X.", "..X..", ".X...", "XXXXX"],
    "3": ["XXXX.", "....X", "....X", ".XXX.", "....X", "....X", "XXXX."],
    "4": ["...X.", "..XX.", ".X.X.", "X..X.", "XXXXX", "...X.", "...X."],
    "5": ["XXXXX", "X....", "XXXX.", "....X", "....X", "X...X", ".XXX."],
    "6": [".XXX.", "X....", "X....", "XXXX.", "X...X", "X...X", ".XXX."],
    "7": ["XXXXX", "....X", "...X.", "..X..", ".X...", ".X...", ".X..."],
    "8": [".XXX.", "X...X", "X...X", ".XXX.", "X...X", "X...X", ".XXX."],
    "9": [".XXX.", "X...X", "X...X", ".XXXX", "....X", "....X", ".XXX."],
    "ı": ["", "", "XX.", ".X.", ".X.", ".X.", "XXX"],
    "ȷ": ["", "", ".XX", "..X", "..X", "..X", "..X", "X.X", ".X."],
    "ł": [".XX..", "..X..", "..X.X", "..XX.", ".XX..", "..X..", ".XXX."],
    "Ł": [".X...", ".X...", ".X.X.", ".XX..", "XX...", ".X...", ".XXXX"],
    "ß": [".XXX.", "X...X", "X..X.", "X.X..", "X..X.", "X...X", "X.XX."],
    " ": ["", "", "", "", "", "", ""],
    ".": ["", "", "", "", "", "", "X"],
    ",": ["", "", "", "", "", "", "X", "X"],
    ":": ["", "", "X", "", "", "", "X"],
    "!": ["X", "X", "X", "X", "X", "", "X"],
    "?": [".XXX.", "X...X", "....X", "...X.", "..X..", "", "..X.."],
    "-": ["", "", "", "XXXX", "", "", ""],
    "'": ["X", "X"],
    "/": ["....X", "....X", "...X.", "..X..", ".X...", "X....", "X...."],
    "(": [".X", "X.", "X.", "X.", "X.", "X.", ".X"],
    ")": ["X.", ".X", ".X", ".X", ".X", ".X", "X."],
}

_WIDTH = {" ": 3}

# Marks above a letter, two rows high (the ring three), drawn centred over the base glyph.
_MARKS_ABOVE = {
    "\u0301": [".X", "X."],  # acute
    "\u030c": ["X.X", ".X."],  # caron
    "\u0302": [".X.", "X.X"],  # circumflex
    "\u0308": ["", "X.X"],  # diaeresis
    "\u030b": [".X.X", "X.X."],  # double acute
    "\u0307": ["", "X"],  # dot above
    "\u030a": [".X.", "X.X", ".X."],  # ring above
}
_OGONEK = "\u0328"
_CARON = "\u030c"
# Letters whose caron is written as a small stroke at the top right (d', t', l', L').
_APOSTROPHE_CARON = "dtlL"


def _glyph_cells(rows, dx=0, dy=0):
    return {
        (x + dx, y + dy) for y, row in enumerate(rows) for x, cell in enumerate(row) if cell == "X"
    }


def _width(rows):
    return max((len(row) for row in rows), default=0)


def glyph(char):
    """(set of (x, y) cells, advance width) for one character; unknown characters give '?'."""
    if char in _GLYPHS:
        rows = _GLYPHS[char]
        return _glyph_cells(rows), _WIDTH.get(char, _width(rows))
    parts = unicodedata.normalize("NFD", char)
    base, marks = parts[0], parts[1:]
    if base not in _GLYPHS or not marks:
        return glyph("?")
    base = {"i": "ı", "j": "ȷ"}.get(base, base) if marks else base
    cells = _glyph_cells(_GLYPHS[base])
    width = _width(_GLYPHS[base])
    for mark in marks:
        if mark == _CARON and base in _APOSTROPHE_CARON:
            # Beside an ascender the caron is a short stroke at the top right.
            column = width + 1 if base != "L" else 3
            cells |= {(column, 0), (column, 1)}
            width = max(width, column + 1)
        elif mark == _OGONEK:
            cells |= {(width - 2, 7), (width - 2, 8), (width - 1, 8)}
        elif mark in _MARKS_ABOVE:
            rows = _MARKS_ABOVE[mark]
            top = min(y for _, y in cells)
            # One free row between the mark and the top of the letter.
            bottom = top - 2
            dx = (width - _width(rows)) // 2
            cells |= _glyph_cells(rows, dx, bottom - len(rows) + 1)
        else:
            return glyph("?")
    return cells, width


def text_width(text, scale):
    return sum((glyph(c)[1] + 1) * scale for c in text) - scale if text else 0


def draw_text(canvas, x, y, text, scale, color, opacity=1.0):
    """Draws text with the top of its capitals at y; each font cell is scale x scale pixels."""
    for char in text:
        cells, width = glyph(char)
        for cx, cy in cells:
            for py in range(scale):
                for px in range(scale):
                    canvas.blend(x + cx * scale + px, y + cy * scale + py, color, opacity)
        x += (width + 1) * scale
    return x
