#!/usr/bin/env python3
"""Writes ascii.txt: an 8x16 console font description of printable ASCII,
drawn for this project. Each glyph is 16 rows of 8 pixels, written as 32 hex
digits (two per row, top row first, leftmost pixel in the highest bit).

Design: vertical strokes 2 pixels wide, horizontal strokes 1 pixel; ink in
columns 0 to 6, column 7 left blank as spacing (only '_' fills the
whole row, so that underscores join up). Capitals, digits and ascenders use
rows 3 to 12 (10 rows), the x-height is rows 6 to 12 (7 rows), the baseline
is row 12 and descenders reach row 14; row 15 stays blank. The ring
of the A with ring above takes rows 0 to 2, over a capital cut to 9 rows.
Run: python3 make_ascii.py > ascii.txt"""

GLYPHS = {
    ' ': "00000000000000000000000000000000",
    '!': "00000018181818181818001818000000",
    '"': "00000066666600000000000000000000",
    '#': "000000006c6cfe6c6cfe6c6c00000000",
    '$': "000000187cc6c0c07c0606c67c180000",
    '%': "0000000000c6cc0c18306066c6000000",
    '&': "000000386c6c3876dcccccce76000000",
    "'": "00000018183000000000000000000000",
    '(': "0000000c1830303030303030180c0000",
    ')': "00000030180c0c0c0c0c0c0c18300000",
    '*': "000000000000185a3c7e3c5a18000000",
    '+': "0000000000000018187e181800000000",
    ',': "00000000000000000000001818300000",
    '-': "0000000000000000007e000000000000",
    '.': "00000000000000000000001818000000",
    '/': "00000006060c0c181830306060000000",
    '0': "0000007cc6c6c6d6d6c6c6c67c000000",
    '1': "0000001838781818181818187e000000",
    '2': "0000007cc606060c183060c0fe000000",
    '3': "0000007cc606063c060606c67c000000",
    '4': "0000000c1c3c6cccccfe0c0c0c000000",
    '5': "000000fec0c0c0fc060606c67c000000",
    '6': "0000003c60c0c0fcc6c6c6c67c000000",
    '7': "000000fec6060c183030303030000000",
    '8': "0000007cc6c6c67cc6c6c6c67c000000",
    '9': "0000007cc6c6c6c67e06060c78000000",
    ':': "00000000000000181800001818000000",
    ';': "00000000000000181800001818300000",
    '<': "0000000000000c18306030180c000000",
    '=': "000000000000007e00007e0000000000",
    '>': "0000000000006030180c183060000000",
    '?': "0000007cc6060c181818001818000000",
    '@': "0000007cc6c6ded6d6dec0c07e000000",
    'A': "000000386cc6c6c6c6fec6c6c6000000",
    'B': "000000fcc6c6c6fcc6c6c6c6fc000000",
    'C': "0000007cc6c0c0c0c0c0c0c67c000000",
    'D': "000000f8ccc6c6c6c6c6c6ccf8000000",
    'E': "000000fec0c0c0fcc0c0c0c0fe000000",
    'F': "000000fec0c0c0fcc0c0c0c0c0000000",
    'G': "0000007cc6c0c0c0cec6c6c67c000000",
    'H': "000000c6c6c6c6fec6c6c6c6c6000000",
    'I': "0000003c18181818181818183c000000",
    'J': "0000001e0c0c0c0c0c0ccccc78000000",
    'K': "000000c6ccd8f0e0f0d8ccc6c6000000",
    'L': "000000c0c0c0c0c0c0c0c0c0fe000000",
    'M': "000000c6eefed6d6c6c6c6c6c6000000",
    'N': "000000c6e6e6d6d6cecec6c6c6000000",
    'O': "0000007cc6c6c6c6c6c6c6c67c000000",
    'P': "000000fcc6c6c6fcc0c0c0c0c0000000",
    'Q': "0000007cc6c6c6c6c6c6d6cc76000000",
    'R': "000000fcc6c6c6fcf0d8ccc6c6000000",
    'S': "0000007cc6c0c07c060606c67c000000",
    'T': "0000007e181818181818181818000000",
    'U': "000000c6c6c6c6c6c6c6c6c67c000000",
    'V': "000000c6c6c6c6c6c66c6c3810000000",
    'W': "000000c6c6c6c6c6d6d6feeec6000000",
    'X': "000000c6c66c6c38386c6cc6c6000000",
    'Y': "000000666666663c1818181818000000",
    'Z': "000000fe06060c183060c0c0fe000000",
    '[': "0000003c3030303030303030303c0000",
    '\\': "0000006060303018180c0c0606000000",
    ']': "0000003c0c0c0c0c0c0c0c0c0c3c0000",
    '^': "000000183c6600000000000000000000",
    '_': "0000000000000000000000000000ff00",
    '`': "00000030180000000000000000000000",
    'a': "0000000000007c06067ec6c67e000000",
    'b': "000000c0c0c0fcc6c6c6c6c6fc000000",
    'c': "0000000000007cc6c0c0c0c67c000000",
    'd': "0000000606067ec6c6c6c6c67e000000",
    'e': "0000000000007cc6c6fec0c67c000000",
    'f': "0000001e3030fc303030303030000000",
    'g': "0000000000007ec6c6c6c6c67e067c00",
    'h': "000000c0c0c0fcc6c6c6c6c6c6000000",
    'i': "0000000018003818181818183c000000",
    'j': "000000000c001c0c0c0c0c0c0ccc7800",
    'k': "000000c0c0c0c6ccd8f0d8ccc6000000",
    'l': "0000003818181818181818183c000000",
    'm': "000000000000fcd6d6d6d6d6d6000000",
    'n': "000000000000fcc6c6c6c6c6c6000000",
    'o': "0000000000007cc6c6c6c6c67c000000",
    'p': "000000000000fcc6c6c6c6c6fcc0c000",
    'q': "0000000000007ec6c6c6c6c67e060600",
    'r': "000000000000fcc6c0c0c0c0c0000000",
    's': "0000000000007cc6c07c06c67c000000",
    't': "000000003030fc30303030361c000000",
    'u': "000000000000c6c6c6c6c6c67e000000",
    'v': "000000000000c6c6c6c66c3810000000",
    'w': "000000000000c6c6c6d6d6fe6c000000",
    'x': "000000000000c66c3810386cc6000000",
    'y': "000000000000c6c6c6c6c6c67e067c00",
    'z': "000000000000fe0c183060c0fe000000",
    '{': "0000001c30303060c0603030301c0000",
    '|': "00000018181818181818181818180000",
    '}': "000000701818180c060c181818700000",
    '~': "00000076dc0000000000000000000000",
}
# Extra glyphs: a replacement character (a question mark cut out of a solid
# box), and an A with ring above, which also stands for the sequence A + combining ring.
REPLACEMENT = "000000fec6bafaf6eeeefeeefe000000"
A_RING = "386c3800386cc6c6c6fec6c6c6000000"
BLANK = "00" * 16


def rows(glyph):
    cell = bytes.fromhex(glyph)
    assert len(cell) == 16
    return ["".join("#" if r & (0x80 >> x) else "-" for x in range(8)) for r in cell]


def section(comment, unicode, glyph):
    out = ["// " + comment] + (["Unicode: " + unicode] if unicode else [])
    r = rows(glyph)
    out.append("Bitmap: " + r[0])
    out.extend(r[1:])
    out.append("%")
    return out


# The Linux console loads fonts of 256 (or 512) glyphs and clears the screen
# with glyph 32 itself, so the font has 256 glyphs in the order of the PC's
# code page 437: ASCII at its own positions (the space, blank, at 32), the
# A with ring at 0x8F, the replacement character at 0, where that code page
# has nothing. The other positions are blank (a section without a bitmap
# would repeat the glyph before it, so each has its blank rows).
GLYPH_COUNT = 256
A_RING_POSITION = 0x8F


def main():
    glyphs = {ord(ch): section("U+%04X %s" % (ord(ch), "space" if ch == " " else ch), "[%08x];" % ord(ch), GLYPHS[ch])
              for ch in GLYPHS}
    glyphs[0] = section("U+FFFD replacement character", "[0000fffd];", REPLACEMENT)
    glyphs[A_RING_POSITION] = section("U+00C5 A with ring above, and A + combining ring",
                                      "[000000c5];[00000041+0000030a];", A_RING)
    lines = ["// ascii.txt - an 8x16 console font of printable ASCII, drawn for GLIFFEN.",
             "// Made by make_ascii.py; every glyph has its Unicode line, the",
             "// positions without one are blank.",
             "%PSF2", "Version: 0", "Flags: 1", "Width: 8", "Height: 16",
             "Length: %d" % GLYPH_COUNT, "%"]
    for position in range(GLYPH_COUNT):
        lines += glyphs.get(position) or section("glyph 0x%02X: blank" % position, None, BLANK)
    lines[-1] = "%STOP"
    print("\n".join(lines))


main()
