#!/usr/bin/env python3
"""Writes the benchmark's font descriptions, the same bytes for the same seed.

    gen.py KIND OUT [--seed N]

KIND is one of
  console   512 glyphs of 8x16 with a Unicode table, one row per line
  unifont   65536 glyphs of 16x16, one or more code points each, one row per line
  quarter   the first 16384 glyphs of unifont, written the same way
  half      the first 32768 glyphs of unifont, written the same way
  unicode   65536 glyphs of 8x16 with three code points each (a table of
            196608 code points), one row per line
  large     4096 glyphs of 64x64 without a Unicode table, one row per line
  crlf      the glyphs of unifont with CR LF line ends, comment lines, comments
            after values, and each bitmap on one long line; it converts to the
            same bytes as unifont
"""
import argparse
import random

# Code points given to glyphs: Unicode scalar values from U+0020 on, less the
# C1 controls, the surrogates and every value the font directory refuses
# (U+FDD0..U+FDEF and anything ending in FFFE or FFFF).
def code_point_pool(count):
    pool = []
    cp = 0x20
    while len(pool) < count:
        if not (0x7F <= cp <= 0x9F or 0xD800 <= cp <= 0xDFFF or 0xFDD0 <= cp <= 0xFDEF
                or (cp & 0xFFFE) == 0xFFFE):
            pool.append(cp)
        cp += 1
    return pool


def unicode_text(rng, pool, glyph):
    """Glyph's own code point, sometimes one or two more, sometimes a sequence."""
    text = "[%08x];" % pool[glyph]
    for _ in range(rng.choice((0, 0, 0, 1, 1, 2))):
        text += "[%08x];" % pool[rng.randrange(len(pool))]
    if rng.randrange(8) == 0:
        text += "[%08x+%08x];" % (pool[rng.randrange(95)], 0x300 + rng.randrange(0x70))
    return text


def rows(rng, width, height):
    table = str.maketrans("01", "-#")
    return [format(rng.getrandbits(width), "0%db" % width).translate(table) for _ in range(height)]


def header(flags, width, height, length, eol):
    lines = ["%PSF2", "Version: 0", "Flags: %d" % flags, "Width: %d" % width,
             "Height: %d" % height, "Length: %d" % length, "%"]
    return eol.join(lines) + eol


def glyphs(rng, width, height, count, unicode, pool_size=None):
    pool = code_point_pool(pool_size or count) if unicode else None
    for glyph in range(count):
        text = unicode_text(rng, pool, glyph) if unicode else None
        yield glyph, text, rows(rng, width, height)


def write_plain(out, seed, width, height, count, unicode, pool_size=None):
    rng = random.Random(seed)
    out.write(header(1 if unicode else 0, width, height, count, "\n"))
    for _, text, bitmap in glyphs(rng, width, height, count, unicode, pool_size):
        lines = []
        if text:
            lines.append("Unicode: " + text)
        lines.append("Bitmap: " + bitmap[0])
        lines.extend(bitmap[1:])
        lines.append("%")
        out.write("\n".join(lines) + "\n")


def write_unicode_heavy(out, seed, width, height, count, per_glyph):
    rng = random.Random(seed)
    pool = code_point_pool(count * per_glyph)
    out.write(header(1, width, height, count, "\n"))
    for glyph in range(count):
        text = "".join("[%08x];" % cp for cp in pool[glyph * per_glyph:(glyph + 1) * per_glyph])
        bitmap = rows(rng, width, height)
        out.write("\n".join(["Unicode: " + text, "Bitmap: " + bitmap[0]] + bitmap[1:] + ["%"]) + "\n")


def write_crlf(out, seed, width, height, count):
    rng = random.Random(seed)
    out.write("// generated font description: CR LF line ends\r\n")
    out.write(header(1, width, height, count, "\r\n"))
    for glyph, text, bitmap in glyphs(rng, width, height, count, True):
        out.write("// glyph %d\r\n" % glyph)
        # A comment right after the last ";": blanks or a carriage return
        # there would read as one more (empty) piece of the text.
        out.write("Unicode: %s// code points\r\n" % text)
        out.write("Bitmap: %s // %d rows\r\n" % (" ".join(bitmap), height))
        out.write("%\r\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=("console", "unifont", "quarter", "half", "large", "crlf", "unicode"))
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=5)
    args = parser.parse_args()
    with open(args.out, "w", encoding="ascii", newline="") as out:
        if args.kind == "console":
            write_plain(out, args.seed, 8, 16, 512, True)
        elif args.kind == "unifont":
            write_plain(out, args.seed, 16, 16, 65536, True)
        elif args.kind == "quarter":
            write_plain(out, args.seed, 16, 16, 16384, True, pool_size=65536)
        elif args.kind == "half":
            write_plain(out, args.seed, 16, 16, 32768, True, pool_size=65536)
        elif args.kind == "unicode":
            write_unicode_heavy(out, args.seed, 8, 16, 65536, 3)
        elif args.kind == "large":
            write_plain(out, args.seed, 64, 64, 4096, False)
        else:
            write_crlf(out, args.seed, 16, 16, 65536)


if __name__ == "__main__":
    main()
