#!/usr/bin/env python3
"""Differential test: random font descriptions and command lines, run through
the built gliffen and through the independent model (gliffen_model.py); every
difference in standard output, standard error, exit status or output file is
reported with a shrunk reproduction.

    fuzz_compare.py --program build/gliffen --cases 2000 --seed 1
"""

import argparse
import errno
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gliffen_model  # noqa: E402

IN = b"in.txt"
OUT = b"out.psf"

# ---------------------------------------------------------------------------
# Generator of font descriptions

ODD_VALUES = [b"-1", b"-2", b"0", b"+16", b"0x10", b"abc", b"", b"  8", b"\t8", b"8 pixels",
              b"2147483647", b"2147483648", b"-2147483648", b"-2147483649", b"99999999999999999999",
              b"4294967296", b"65536", b"-0", b"+", b"-", b"1e3", b"00012"]
NAMES = [b"Version", b"Flags", b"Width", b"Height", b"Length"]
PERCENT_LINES = [b"%", b"%PSF2", b"%PSF2 more", b"%PSF2xyz", b"%glyph", b"%%", b"% PSF2", b"%psf2",
                 b"%PSF", b"%STOP", b"%STOPPED", b"%stop", b"% ", b"%\r"]


def rand_cp(rng):
    r = rng.random()
    if r < 0.5:
        return rng.randrange(0x20, 0x7F)
    if r < 0.7:
        return rng.randrange(0x80, 0x10000)
    if r < 0.8:
        return rng.choice([0xFFFF, 0xFDD0, 0xFDEF, 0xFDCF, 0xFFFE, 0x1FFFF, 0x10FFFF, 0x110000, 0xD800])
    if r < 0.9:
        return rng.randrange(0x10000, 0x110000)
    return rng.choice([0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0x200000, 0x4000000, 0x3FFFFFF])


def hexform(rng, cp):
    r = rng.random()
    if r < 0.7:
        return b"%08x" % cp
    if r < 0.8:
        return b"%x" % cp
    if r < 0.85:
        return b"%08X" % cp
    if r < 0.9:
        return b"0x%x" % cp
    if r < 0.95:
        return b"%020x" % cp
    return rng.choice([b"-2", b"-1", b"+41", b" 41", b"g1", b"", b"-0x3", b"x41", b"\t7f"])


def unicode_text(rng):
    pieces = []
    for _ in range(rng.choice([0, 1, 1, 1, 2, 2, 3, 5])):
        r = rng.random()
        if r < 0.55:
            pieces.append(b"[" + hexform(rng, rand_cp(rng)) + b"];")
        elif r < 0.8:
            cps = [hexform(rng, rand_cp(rng)) for _ in range(rng.choice([1, 2, 2, 3]))]
            pieces.append(b"[" + b"+".join(cps) + b"];")
        else:
            pieces.append(rng.choice([
                b"41];", b"[41]", b"[41", b";", b";;", b"[", b"[+41]", b"[41+]", b"[41+g1]",
                b"[41 + 42]", b"[41+ 42]", b"[41+42", b" [42];", b"[-2];", b"[0000ffff];",
                b"[0000fdd0];", b"[+];", b"[-];", b"[ ];", b"[0x];", b"[41++42];", b"[41]x;",
                b"[\xc3\xa941];", b"[41+\xc3];", b"[100000041];", b"[ffffffff];"]))
    text = b"".join(pieces)
    if rng.random() < 0.1:
        text += rng.choice([b" ", b"  ", b"\t", b"\r"])
    return text


def bitmap_text(rng, width, height):
    count = width * height
    r = rng.random()
    if r < 0.1:
        count = max(0, count - rng.randrange(1, 4))   # cut short
    elif r < 0.15:
        count += rng.randrange(1, 10)                 # overlong
    pixels = bytes(rng.choice(b"#-") for _ in range(min(count, 4000)))
    # Cut into pieces across lines, with blanks and junk between.
    pieces = []
    pos = 0
    while pos < len(pixels) or not pieces:
        step = rng.choice([width or 1, width or 1, 1, 3, 8, 64, 1000])
        piece = pixels[pos:pos + step]
        if rng.random() < 0.2:
            piece = bytes(c for ch in piece for c in (bytes([ch]) + rng.choice([b"", b" ", b"x", b"\t", b"0"])))
        pieces.append(piece)
        pos += step
    return pieces


def header_value(rng, good):
    if rng.random() < 0.95:
        return b"%d" % good
    return rng.choice(ODD_VALUES)


def name_value_line(rng, name, value):
    sep = b": "
    if rng.random() < 0.006:
        sep = rng.choice([b":", b" : ", b":  ", b":\t"])
    if rng.random() < 0.006:
        name = rng.choice([b" " + name, name.lower(), name + b" ", name.upper()])
    return name + sep + value


def description(rng):
    lines = []
    for _ in range(rng.choice([0, 0, 1, 2])):
        lines.append(rng.choice([b"", b"// comment", b"//", b"// %PSF2"]))
    if rng.random() < 0.93:
        lines.append(b"%PSF2" if rng.random() < 0.9 else rng.choice(PERCENT_LINES))
    width = rng.choice([8, 8, 8, 1, 3, 7, 9, 12, 16, 17, 0])
    height = rng.choice([4, 4, 8, 1, 2, 16, 0, 255, 256, 3])
    length = rng.choice([2, 2, 3, 1, 0, 5, 256, 257, 300, 513, 600])
    flags = rng.choice([1, 1, 1, 0, 2, 3, -3])
    version = rng.choice([0, 0, 0, 0, -5, 1])
    header = {b"Version": version, b"Flags": flags, b"Width": width, b"Height": height, b"Length": length}
    order = list(NAMES)
    rng.shuffle(order)
    for name in order:
        if rng.random() < 0.03:
            continue
        lines.append(name_value_line(rng, name, header_value(rng, header[name])))
        if rng.random() < 0.05:
            lines.append(name_value_line(rng, name, header_value(rng, header[name])))
        if rng.random() < 0.05:
            lines.append(rng.choice([b"// header comment", b"", b"Name: x", b"Unicode: [41];", b"junk"]))
    lines.append(rng.choice([b"%", b"%", b"%", b"%PSF2", b"% end of header", b"%glyphs"]))
    glyphs = min(length, rng.choice([0, 1, 2, 3, 4, 6])) + rng.choice([0, 0, 0, 1, 2, -1])
    if rng.random() < 0.05:
        glyphs = length + rng.choice([-1, 0, 1])       # every glyph of the font
    for g in range(max(glyphs, 0)):
        section = []
        text = unicode_text(rng) if flags & 1 or rng.random() < 0.1 else b""
        unicode_after = rng.random() < 0.3
        if text and not unicode_after:
            section.append(b"Unicode: " + text)
        if rng.random() < 0.93:
            pieces = bitmap_text(rng, width, height)
            section.append(b"Bitmap: " + pieces[0])
            section.extend(pieces[1:])
        if text and unicode_after:
            section.append(b"Unicode: " + text)
        if rng.random() < 0.05:
            section.append(rng.choice([b"Unicode: ", b"Unicode: [42];", b"Width: 8", b"Bitmap:", b"Bitmap: ",
                                       b"##", b"   ", b"\r", b"Name: x"]))
        lines.extend(section)
        if g < glyphs - 1 or rng.random() < 0.7:
            lines.append(rng.choice([b"%", b"%", b"%", b"%PSF2", b"% next"]))
    if rng.random() < 0.15:
        lines.append(rng.choice([b"%STOP", b"%STOPPED"]))
        lines.append(rng.choice([b"garbage", b"%", b"Bitmap: ##"]))
    return mutate(rng, lines)


def mutate(rng, lines):
    lines = list(lines)
    for _ in range(rng.choice([0, 0, 0, 0, 0, 1, 1, 2, 3])):
        if not lines:
            break
        i = rng.randrange(len(lines))
        kind = rng.randrange(14)
        if kind == 0:
            del lines[i]
        elif kind == 1:
            lines.insert(i, lines[i])
        elif kind == 2:
            lines[i] = lines[i] + rng.choice([b" // trailing comment", b"//", b" ", b"\r"])
        elif kind == 3:
            lines.insert(i, rng.choice([b"", b"   ", b"\t", b"\r", b"// c", b"  // c", b"W%sdth: 8",
                                        b"Unicode: [41];%s%n", b"%s%n: 1", b"%d"]))
        elif kind == 4:
            cut = rng.randrange(len(lines[i]) + 1)
            lines[i] = lines[i][:cut] + b"\0" + lines[i][cut:]
        elif kind == 5:
            pad = rng.choice([1990, 1996, 1997, 1998, 1999, 2000, 2001, 5000])
            lines[i] = (lines[i] + b" " * pad)[:max(pad, len(lines[i]))] + rng.choice([b"", b"#", b"%", b"//"])
        elif kind == 6:
            lines.insert(i, rng.choice(PERCENT_LINES))
        elif kind == 7:
            lines[i] = lines[i][:rng.randrange(len(lines[i]) + 1)]
        elif kind == 8:
            lines.insert(i, b"Unicode: " + unicode_text(rng))
        elif kind == 9:
            lines.insert(i, b"//" + b"x" * rng.choice([10, 2000, 3000]))
        elif kind == 10:
            j = rng.randrange(len(lines))
            lines[i], lines[j] = lines[j], lines[i]
        elif kind == 12:
            # A few bytes changed to ones that mean something somewhere.
            line = bytearray(lines[i])
            for _ in range(rng.choice([1, 1, 2, 4])):
                at = rng.randrange(len(line) + 1)
                byte = rng.choice(b":  %#-/\r\0+;[]x0f9\t\xff")
                if at < len(line) and rng.random() < 0.5:
                    line[at] = byte
                else:
                    line.insert(at, byte)
            lines[i] = bytes(line)
        elif kind == 13:
            lines.insert(i, b"Unicode: " + bytes(rng.choice(b"[]+;-0123456789abcdefgxX \t\r")
                                                 for _ in range(rng.randrange(1, 16))))
        else:
            lines[i] = rng.choice([b"#" * 1999 + b"-", b"-" * 2005, b"Bitmap: " + b"#" * 1991 + b"-#"])
    eol = b"\r\n" if rng.random() < 0.1 else b"\r" if rng.random() < 0.01 else b"\n"
    data = eol.join(lines)
    if lines and rng.random() < 0.8:
        data += eol
    return data


def too_big(data):
    """True when the description asks for a font too large for a quick run."""
    font = gliffen_model.Reader(False, False)
    values = {n: -1 for n in NAMES}
    for raw in gliffen_model.physical_lines(data):
        colon = raw.find(b": ")
        if colon >= 0 and raw[:colon] in values:
            values[raw[:colon]] = gliffen_model.atol32(raw[colon + 2:].split(b"\0")[0].split(b"//")[0].lstrip(b" "))
    del font
    w, h, n = values[b"Width"], values[b"Height"], values[b"Length"]
    if min(w, h, n) < 0:
        return False
    charsize = h * ((w + 7) // 8)
    if charsize > 0xFFFFFFFF or n * charsize > 0xFFFFFFFF:
        return False
    return n * charsize > (1 << 22) or charsize > (1 << 20) or n > 70000 or 4096 < h * 512 <= 0xFFFFFFFF


def directed_cases():
    """Hand-written descriptions for corners that random runs reach rarely."""
    def font(header, body=b"", flags=b"1"):
        return (b"%PSF2\nVersion: 0\nFlags: " + flags + b"\n" + header + b"%\n" + body)
    geometry = b"Width: 8\nHeight: 4\nLength: 2\n"
    glyph = b"Bitmap: ################################\n"
    texts = [b"[100000041];", b"[10000000000000000041];", b"[-100000041];", b"[1fffffffe];", b"[-2];",
             b"[7fffffff];", b"[80000000];", b"[0x0x41];", b"[0X41];", b"[ -41];", b"[\t41];", b"[+ 41];",
             b"[41];\r", b"[41+301];\r", b"\r", b"[", b"[;[41];", b"[41];[", b"[41];[+", b"[41];[-",
             b"[41+301+];", b"[41+0x301];", b"[41+-301];", b"[41+ 301];", b"[41+\xff];", b"[41]+;",
             b"+41;", b"[+41+42];", b"[41];;;[42];", b"[fdd0];", b"[1fffe];", b"[10ffff];", b"[fffe];",
             b"[fffe+fffe];", b"[41+42];[43+44];", b"[41+42];43+44"]
    cases = []
    for text in texts:
        cases.append(font(geometry, b"Unicode: " + text + b"\n" + glyph + b"%\n" + glyph))
        cases.append(font(geometry, glyph + b"Unicode: " + text + b"\n"))
    for header in [b"Width: 8\nHeight: 4294967296\nLength: 3\n", b"Width: 8\nHeight: 4\nLength: 4294967298\n",
                   b"Width: 4294967304\nHeight: 17\nLength: 1\n",
                   b"Width: 0\nHeight: 16777216\nLength: 1\n", b"Width: 0\nHeight: 99999999999\nLength: 9\n", b"Width: 65536\nHeight: 65536\nLength: 1\n",
                   b"Width: 8\nHeight: 65536\nLength: 65536\n", b"Width: 2147483647\nHeight: 16\nLength: 1\n",
                   b"Width: -2\nHeight: -2\nLength: -2\n", b"Width: 8\nHeight: -2147483648\nLength: 1\n",
                   b"Width: 8\nHeight: 4\nLength: -3000000000\n", b"Width: 0\nHeight: 4\nLength: 3\n",
                   b"Width: 8\nHeight: 0\nLength: 3\n", b"Width: 8\nHeight: 4\nLength: 0\n",
                   b"Width: 8\nHeight: 300\nLength: 1\n", b"Width: 12\nHeight: 2\nLength: 1\n"]:
        cases.append(font(header, b"Unicode: [41];\nBitmap: " + b"#-" * 400 + b"\n%\nUnicode: [42];\n%\n"))
        cases.append(font(header, b"Unicode: [1f600];\nBitmap: " + b"#" * 400 + b"\n"))
    for size in (1996, 1997, 1998, 1999, 2000, 2001):
        cases.append(font(geometry, b"Bitmap: " + b" " * (size - 8 - 32) + b"#" * 32 + b"-\n"))
        cases.append(font(geometry, b"Bitmap:" + b" " * (size - 7 - 1) + b"#\n%\n"))
        cases.append(font(geometry, b"Unicode: " + b" " * (size - 9 - 7) + b"[41];\r\n%\n"))
        cases.append(font(geometry, glyph + b"//" + b"x" * (size - 2) + b"\nBitmap: #\n"))
        cases.append(font(geometry, glyph + b"x" * size + b"\n"))
    wide = b"%PSF2\nVersion: 0\nFlags: 1\nWidth: 8\nHeight: 1\nLength: 600\n%\n" + b"Bitmap: #-#-#-#-\n%\n" * 513
    for text in (b"[-2];", b"[1f600];", b"[41];"):
        cases.append(wide + b"Unicode: " + text + b"\n%\n")
        cases.append(wide[:-2 * 513 - len(b"Bitmap: #-#-#-#-\n") * 513] + b"Unicode: " + text + b"\n%\n")
    many = b"%PSF2\nVersion: 0\nFlags: 1\nWidth: 8\nHeight: 1\nLength: 65537\n%\n" + b"%\n" * 65536
    cases.append(many + b"Unicode: [41];\n%\n")
    cases.append(many + b"Unicode: [41];\nBitmap: #\n")
    cases.append(many + b"Bitmap: ########\n%\n")
    return cases


# ---------------------------------------------------------------------------
# Generator of command lines

def command_line(rng):
    """Returns (argv0, args, old_out, stdout_full)."""
    argv0 = rng.choice([b"gliffen"] * 8 + [b"", b"./bin/GLIFFEN.EXE", b"g" * 1939, b"g" * 1940, b"g" * 1941,
                          b"h" * 2100, b"gl%s%d%%if%nfen"])
    files = []
    r = rng.random()
    if r < 0.55:
        files = [IN, OUT]
    elif r < 0.75:
        files = [IN]
    elif r < 0.8:
        files = []
    else:
        files = rng.choice([[IN, b"/dev/null"], [IN, b"/dev/full"], [IN, IN], [b"missing.txt", OUT],
                            [b".", OUT], [IN, b"nodir/out.psf"], [IN, b"sub"], [b"", OUT], [IN, OUT, b"third"],
                            [IN, OUT, b"third", b"-x"], [IN, OUT, b"th%sird%n"], [b"/dev/null", OUT], [b"-in.txt", OUT], [IN, b"link.psf"]])
    options = []
    for _ in range(rng.choice([0, 0, 1, 1, 2, 3])):
        if rng.random() < 0.8:
            options.append(rng.choice([b"--psf1", b"--psf1", b"--psf2", b"--PSF1", b"-psf1", b"/psf2",
                                       b"/Psf1=no", b"--psf1=0", b"--psf2=x=y"]))
            continue
        options.append(rng.choice([
            b"--psf1", b"--psf2", b"--PSF1", b"-psf1", b"/psf2", b"/Psf1=no", b"--psf1=0", b"--psf2=x=y",
            b"--psf3", b"--psf", b"--psf10", b"--psf1 ", b"-", b"/", b"---psf1", b"/-psf1", b"--=x",
            b"--help", b"--HELP", b"-h", b"-H", b"/?", b"-?", b"/h", b"--h", b"--?", b"-help", b"/help",
            b"--help=1", b"--%s%n%x", b"/p%sf1=%s", b"--psf3=" + b"v" * 5000, b"--" + b"x" * 2000, b"--" + b"y" * 2001, b"-x=1=2"]))
    args = []
    after_dashes = any(f[:1] in (b"-", b"/") for f in files) or rng.random() < 0.1
    plain = list(files)
    if after_dashes:
        for o in options:
            args.append(o)
        args.append(b"--")
        args.extend(plain)
        if rng.random() < 0.2:
            args.append(rng.choice([b"--help", b"--", b"-h"]))
    else:
        # Options anywhere; the file names keep their order.
        args = list(options)
        at = 0
        for f in plain:
            at = rng.randrange(at, len(args) + 1)
            args.insert(at, f)
            at += 1
    old_out = rng.choice([None, None, b"old content"])
    stdout_full = OUT not in files and rng.random() < 0.05
    return argv0, args, old_out, stdout_full


# ---------------------------------------------------------------------------
# Running both sides

def prepare(tmp, case):
    with open(os.path.join(tmp, "in.txt"), "wb") as f:
        f.write(case["input"])
    os.mkdir(os.path.join(tmp, "sub"))
    if case["old_out"] is not None:
        with open(os.path.join(tmp, "out.psf"), "wb") as f:
            f.write(case["old_out"])
    os.symlink("in.txt", os.path.join(tmp, "link.psf"))


def file_state(tmp):
    state = {}
    for name in ("in.txt", "out.psf", "third"):
        p = os.path.join(tmp, name)
        if os.path.isfile(p):
            with open(p, "rb") as f:
                state[name] = f.read()
    return state


def run_program(program, case):
    with tempfile.TemporaryDirectory(prefix="gliffen-fuzz-") as tmp:
        prepare(tmp, case)
        stdout_target = subprocess.PIPE
        full = None
        if case["stdout_full"]:
            full = open("/dev/full", "wb")
            stdout_target = full
        stdin = {"input": case["input"]}
        if case.get("stdin_dir"):
            stdin = {"stdin": os.open(tmp, os.O_RDONLY)}
        try:
            p = subprocess.run([case["argv0"]] + case["args"], executable=program, cwd=tmp,
                               stdout=stdout_target, stderr=subprocess.PIPE, timeout=60, **stdin)
        finally:
            if full:
                full.close()
            if "stdin" in stdin:
                os.close(stdin["stdin"])
        return {"status": p.returncode, "stdout": p.stdout or b"", "stderr": p.stderr,
                "files": file_state(tmp)}


def run_model(case):
    with tempfile.TemporaryDirectory(prefix="gliffen-model-") as tmp:
        prepare(tmp, case)
        before = file_state(tmp)
        def stdin():
            if case.get("stdin_dir"):
                raise OSError(errno.EISDIR, "standard input is a directory")
            return case["input"]
        out = gliffen_model.run([case["argv0"]] + case["args"], stdin, cwd=tmp,
                                stdout_full=case["stdout_full"])
        files = dict(before)
        if out.output is not None and os.path.basename(out.output) == "out.psf" \
                and os.path.dirname(out.output) == tmp:
            if out.output_action == "written":
                files["out.psf"] = out.output_bytes
        return {"status": out.status, "stdout": bytes(out.stdout), "stderr": bytes(out.stderr),
                "files": files, "same_file": out.same_file}


def differences(program, case):
    got = run_program(program, case)
    want = run_model(case)
    diffs = []
    for key in ("status", "stdout", "files"):
        if got[key] != want[key]:
            diffs.append(key)
    if want["same_file"]:
        prog = case["argv0"] or b"GLIFFEN"
        # Its wording is the program's own: one last line that names the program.
        lines = got["stderr"].split(b"\n")
        wanted = want["stderr"].split(b"\n")
        if not (len(lines) == len(wanted) and lines[:-2] == wanted[:-2] and lines[-1] == b""
                and lines[-2].startswith(prog + b": ")):
            diffs.append("stderr")
    elif got["stderr"] != want["stderr"]:
        diffs.append("stderr")
    return diffs, got, want


# ---------------------------------------------------------------------------
# Shrinking and reporting

def shrink(program, case, diffs):
    """Removes input lines and arguments while the same kinds of difference remain."""
    def still(c):
        try:
            d, _, _ = differences(program, c)
        except subprocess.TimeoutExpired:
            return False
        return bool(set(d) & set(diffs))

    lines = case["input"].split(b"\n")
    chunk = max(1, len(lines) // 2)
    while chunk >= 1:
        i = 0
        while i < len(lines):
            trial = lines[:i] + lines[i + chunk:]
            c = dict(case, input=b"\n".join(trial))
            if still(c):
                lines = trial
                case = c
            else:
                i += chunk
        chunk //= 2
    i = 0
    while i < len(case["args"]):
        c = dict(case, args=case["args"][:i] + case["args"][i + 1:])
        if still(c):
            case = c
        else:
            i += 1
    if case["old_out"] is not None and still(dict(case, old_out=None)):
        case = dict(case, old_out=None)
    if len(case["argv0"]) > 20 and still(dict(case, argv0=b"gliffen")):
        case = dict(case, argv0=b"gliffen")
    return case


def show(value, limit=600):
    text = repr(value)
    return text if len(text) <= limit else text[:limit] + "...(%d bytes)" % len(value)


def report(case, diffs, got, want, seed, number):
    print("=== difference in case %d (seed %d): %s" % (number, seed, ", ".join(diffs)))
    print("argv0:  %s" % show(case["argv0"], 80))
    print("args:   %s" % show(case["args"]))
    print("input (in.txt and standard input):")
    print("  " + show(case["input"], 3000))
    if case["old_out"] is not None:
        print("out.psf before: %s" % show(case["old_out"]))
    if case["stdout_full"]:
        print("standard output: /dev/full")
    if case.get("stdin_dir"):
        print("standard input: a directory")
    for key in diffs:
        print("  %s: program %s" % (key, show(got[key])))
        print("  %s: model   %s" % (key, show(want[key])))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="path of the built gliffen")
    parser.add_argument("--cases", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--max-failures", type=int, default=5)
    parser.add_argument("--no-shrink", action="store_true")
    parser.add_argument("--directed", action="store_true",
                        help="first run the hand-written descriptions, with and without --psf1 and --psf2")
    parser.add_argument("--stats", action="store_true", help="count the outcomes seen")
    opts = parser.parse_args()
    program = os.path.abspath(opts.program)
    failures = 0
    stats = {}
    cases = []
    if opts.directed:
        for data in directed_cases():
            for options in ([], [b"--psf1"], [b"--psf1", b"--psf2"]):
                cases.append({"input": data, "argv0": b"gliffen", "args": options + [IN, OUT],
                              "old_out": None, "stdout_full": False})
    number = 0
    for number in range(len(cases) + opts.cases):
        if number < len(cases):
            case = cases[number]
        else:
            rng = random.Random(opts.seed * 1000003 + number)
            data = description(rng)
            while too_big(data):
                data = description(rng)
            argv0, args, old_out, stdout_full = command_line(rng)
            case = {"input": data, "argv0": argv0, "args": args, "old_out": old_out,
                    "stdout_full": stdout_full, "stdin_dir": rng.random() < 0.02}
        diffs, got, want = differences(program, case)
        if opts.stats:
            last = want["stderr"].rstrip(b"\n").split(b"\n")[-1]
            key = (want["status"], last.split(b": ", 1)[-1][:60])
            stats[key] = stats.get(key, 0) + 1
        if diffs:
            failures += 1
            if not opts.no_shrink:
                case = shrink(program, case, diffs)
                diffs, got, want = differences(program, case)
            report(case, diffs, got, want, opts.seed, number)
            if failures >= opts.max_failures:
                break
    for key, count in sorted(stats.items(), key=lambda kv: -kv[1]):
        print("%6d  %d %s" % (count, key[0], key[1].decode("latin-1")))
    print("%d cases run, %d with differences" % (number + 1 if cases or opts.cases else 0, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
