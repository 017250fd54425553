#!/usr/bin/env python3
"""Reads gliffen-chart's PNG files with a decoder of its own (zlib and struct
only, not libpng) and checks the glyphs in them against the font's bits.

    png_check.py GLIFFEN-CHART SCRATCH-DIR
"""
import os
import random
import struct
import subprocess
import sys
import zlib


def decode_png(data):
    """Returns (width, height, rows of pixel values, palette or None)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    pos, idat, palette, header = 8, b"", None, None
    seen = []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) == crc, "bad CRC in %r" % kind
        seen.append(kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert seen[0] == b"IHDR" and seen[-1] == b"IEND", seen
    assert b"tIME" not in seen
    width, height, depth, color, _, _, interlace = header
    assert interlace == 0 and color in (0, 3), header
    raw = zlib.decompress(idat)
    stride = (width * depth + 7) // 8
    bpp = max(1, depth // 8)
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            else:
                assert kind == 0, "filter %d" % kind
        prev = line
        if depth == 8:
            rows.append(list(line))
        else:
            per_byte, mask = 8 // depth, (1 << depth) - 1
            rows.append([(line[x // per_byte] >> (8 - depth * (x % per_byte + 1))) & mask
                         for x in range(width)])
    return width, height, rows, palette


def write_font(path, width, height, glyphs, table):
    """A PSF2 file: glyphs is a list of bitmaps (rows of bit lists)."""
    row_bytes = (width + 7) // 8
    charsize = row_bytes * height
    out = struct.pack("<IIIIIIII", 0x864AB572, 0, 32, 1, len(glyphs), charsize, height, width)
    for glyph in glyphs:
        for row in glyph:
            value = 0
            for x, bit in enumerate(row):
                value |= bit << (row_bytes * 8 - 1 - x)
            out += value.to_bytes(row_bytes, "big")
    for entry in table:
        for item in entry:
            if isinstance(item, tuple):
                out += b"\xfe" + "".join(map(chr, item)).encode()
            else:
                out += chr(item).encode()
        out += b"\xff"
    with open(path, "wb") as f:
        f.write(out)


def run(program, *args):
    done = subprocess.run([program, *args], capture_output=True)
    assert done.returncode == 0, (args, done.stderr)
    return done.stderr.decode()


def main():
    program, scratch = sys.argv[1], sys.argv[2]
    rng = random.Random(5)
    width, height = 10, 12
    glyphs = [[[rng.randrange(2) for _ in range(width)] for _ in range(height)] for _ in range(4)]
    table = [[0x41], [0x42], [0xFFFD], [(0x65, 0x301)]]
    font = os.path.join(scratch, "check_font.psf")
    write_font(font, width, height, glyphs, table)

    # The text sample: margin 4, glyphs side by side, 1-bit grey.
    sample = os.path.join(scratch, "check_text.png")
    err = run(program, "--scale", "1", "--text", "ABe\u0301\\nAz", font, sample)
    assert err == "gliffen-chart: warning: " + font + ": no glyph for U+007A, drawn as U+FFFD\n", err
    w, h, rows, palette = decode_png(open(sample, "rb").read())
    assert palette is None and (w, h) == (8 + 3 * width, 8 + 2 * height), (w, h)
    lines = [[0, 1, 3], [0, 2]]
    for n, line in enumerate(lines):
        for i, glyph in enumerate(line):
            for y in range(height):
                for x in range(width):
                    got = rows[4 + n * height + y][4 + i * width + x]
                    assert got == 1 - glyphs[glyph][y][x], ("text", n, i, x, y)

    # The chart: every glyph is found whole, black on white, in the picture.
    chart = os.path.join(scratch, "check_chart.png")
    run(program, "--scale", "1", font, chart)
    w, h, rows, palette = decode_png(open(chart, "rb").read())
    colors = [[palette[v] for v in row] for row in rows]
    black, white = (0, 0, 0), (255, 255, 255)
    for n, glyph in enumerate(glyphs):
        want = [[black if bit else white for bit in row] for row in glyph]
        found = [(x, y) for y in range(h - height) for x in range(w - width)
                 if colors[y][x:x + width] == want[0]
                 and all(colors[y + r][x:x + width] == want[r] for r in range(height))]
        assert len(found) == 1, ("glyph", n, found)
    print("png_check: text sample and chart decoded and checked")


if __name__ == "__main__":
    main()
