#!/usr/bin/python3
"""Small outline fonts for gliffen-import's tests, made with fontTools.

outline_fonts.py KIND OUTPUT writes a monospace font of a few glyphs
(space, A, g, H, x and U+E000, em of 1000 units, advance 600, ascent 800,
descent 200) or that font with one thing wrong:

  mono          as it should be (TrueType)
  proportional  its glyphs of different advances
  no-metrics    hhea and OS/2 give no ascent or descent
  typo-metrics  hhea says 950/50, OS/2 typo says 800/200 and asks for use
  far-ink       U+E000 reaches far above and below the line
  much-far-ink  so do U+E000 to U+E01D, 30 glyphs
  many-points   U+E000 is an outline of 1,000,000 points (CFF)
  lookalikes    with a zero and an O of the same outline
  strikes       with bitmap strikes of 12 and 20 pixels too
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.misc.psCharStrings import T2CharString

ADVANCE = 600


def rectangle(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


# Glyph name -> (code point, rectangles).
SHAPES = {
    ".notdef": (None, []),
    "space": (0x20, []),
    "A": (0x41, [(100, 0, 200, 700), (400, 0, 500, 700), (100, 300, 500, 400), (100, 600, 500, 700)]),
    "H": (0x48, [(100, 0, 200, 700), (400, 0, 500, 700), (100, 300, 500, 400)]),
    "x": (0x78, [(100, 0, 500, 100), (250, 100, 350, 400), (100, 400, 500, 500)]),
    "g": (0x67, [(100, -180, 500, -100), (400, -100, 500, 500), (100, 200, 200, 500), (100, 400, 500, 500)]),
    "uniE000": (0xE000, [(100, 100, 500, 600)]),
}


def add_strikes(font, names):
    """Bitmap strikes of 12 and 20 pixels (EBLC/EBDT), each glyph a
    one-pixel bitmap, given as TTX, the form fontTools reads them in."""
    import io
    line_metrics = "".join('<%s value="%d"/>' % (name, value) for name, value in (
        ("ascender", 10), ("descender", -2), ("widthMax", 8), ("caretSlopeNumerator", 0),
        ("caretSlopeDenominator", 0), ("caretOffset", 0), ("minOriginSB", 0), ("minAdvanceSB", 0),
        ("maxBeforeBL", 0), ("minAfterBL", 0), ("pad1", 0), ("pad2", 0)))
    glyphs = [(i, name) for i, name in enumerate(names) if i > 0]
    eblc, ebdt = ['<EBLC><header version="2.0"/>'], ['<EBDT><header version="2.0"/>']
    for index, ppem in enumerate((12, 20)):
        eblc.append('<strike index="%d"><bitmapSizeTable>' % index)
        eblc += ['<sbitLineMetrics direction="%s">%s</sbitLineMetrics>' % (d, line_metrics) for d in ("hori", "vert")]
        eblc.append('<colorRef value="0"/><startGlyphIndex value="%d"/><endGlyphIndex value="%d"/>'
                    '<ppemX value="%d"/><ppemY value="%d"/><bitDepth value="1"/><flags value="1"/></bitmapSizeTable>'
                    % (glyphs[0][0], glyphs[-1][0], ppem, ppem))
        eblc.append('<eblc_index_sub_table_1 imageFormat="1" firstGlyphIndex="%d" lastGlyphIndex="%d">'
                    % (glyphs[0][0], glyphs[-1][0]))
        eblc += ['<glyphLoc id="%d" name="%s"/>' % glyph for glyph in glyphs]
        eblc.append("</eblc_index_sub_table_1></strike>")
        ebdt.append('<strikedata index="%d">' % index)
        ebdt += ['<ebdt_bitmap_format_1 name="%s"><SmallGlyphMetrics><height value="1"/><width value="1"/>'
                 '<BearingX value="0"/><BearingY value="1"/><Advance value="8"/></SmallGlyphMetrics>'
                 '<rawimagedata>80</rawimagedata></ebdt_bitmap_format_1>' % name for _, name in glyphs]
        ebdt.append("</strikedata>")
    ttx = '<?xml version="1.0" encoding="UTF-8"?><ttFont>%s</EBLC>%s</EBDT></ttFont>' % ("".join(eblc), "".join(ebdt))
    font.importXML(io.StringIO(ttx))


def build(kind):
    cff = kind == "many-points"
    fb = FontBuilder(1000, isTTF=not cff)
    table = dict(SHAPES)
    if kind == "lookalikes":
        ring = [(100, 0, 500, 100), (100, 600, 500, 700), (100, 100, 200, 600), (400, 100, 500, 600)]
        table.update({"zero": (0x30, ring), "O": (0x4F, ring)})
    if kind == "much-far-ink":
        table.update({"uni%04X" % cp: (cp, []) for cp in range(0xE001, 0xE01E)})
    names = list(table)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({cp: name for name, (cp, _) in table.items() if cp is not None})
    shapes = {name: rects for name, (_, rects) in table.items()}
    if kind in ("far-ink", "much-far-ink"):
        for name, (cp, _) in table.items():
            if cp is not None and cp >= 0xE000:
                shapes[name] = [(100, -3000, 500, 4000)]
    advances = {name: ADVANCE for name in names}
    if kind == "proportional":
        advances.update({"A": 700, "x": 500})
    if cff:
        drawn = {}
        for name in names:
            pen = T2CharStringPen(advances[name], None)
            for rect in shapes[name]:
                rectangle(pen, *rect)
            drawn[name] = pen.getCharString()
        # A million points from a subroutine of 480 line segments called
        # 2084 times: rows of 24 segments back and forth over one line.
        zigzag = []
        for _ in range(20):
            zigzag += [400, 1, -400, -1] * 6 + ["rlineto"]
        drawn["uniE000"] = T2CharString(program=[ADVANCE, 100, 100, "rmoveto"] + [-107, "callgsubr"] * 2084 + ["endchar"])
        fb.setupCFF("GliffenTest", {"FullName": "Gliffen Test"}, drawn, {})
        fb.font["CFF "].cff.GlobalSubrs.append(T2CharString(program=zigzag + ["return"]))
    else:
        glyphs = {}
        for name in names:
            pen = TTGlyphPen(None)
            for rect in shapes[name]:
                rectangle(pen, *rect)
            glyphs[name] = pen.glyph()
        fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (advances[name], 0) for name in names})
    ascent, descent = (950, 50) if kind == "typo-metrics" else (800, 200)
    if kind == "no-metrics":
        ascent = descent = 0
    fb.setupHorizontalHeader(ascent=ascent, descent=-descent)
    typo = (800, 200) if kind != "no-metrics" else (0, 0)
    fb.setupOS2(sTypoAscender=typo[0], sTypoDescender=-typo[1], usWinAscent=ascent, usWinDescent=descent,
                version=4, fsSelection=(1 << 7) if kind == "typo-metrics" else 0)
    fb.setupNameTable({"familyName": "Gliffen Test", "styleName": "Regular"})
    fb.setupPost(isFixedPitch=int(kind != "proportional"))
    if kind == "no-metrics":
        fb.font["head"].yMax = 0
        fb.font["head"].yMin = 0
    if kind == "strikes":
        add_strikes(fb.font, names)
    return fb.font


def main():
    kinds = ("mono", "proportional", "no-metrics", "typo-metrics", "far-ink", "much-far-ink", "many-points", "lookalikes", "strikes")
    if len(sys.argv) != 3 or sys.argv[1] not in kinds:
        sys.exit("usage: outline_fonts.py " + "|".join(kinds) + " OUTPUT")
    font = build(sys.argv[1])
    # The bounds of a million points take fontTools seconds; no reader here
    # needs them.
    font.recalcBBoxes = sys.argv[1] != "many-points"
    font.save(sys.argv[2])


if __name__ == "__main__":
    main()
