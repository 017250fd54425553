#!/usr/bin/env python3
"""An independent model of the gliffen command, written from the description
of its behaviour alone (standard library only).

Use it as a program (same arguments and standard input as gliffen; it writes
the output file, standard output, standard error and exits with the same
status), or call run() to get the outcome of one run without touching the
file system beyond reading the input and looking at the output's path.
"""

import errno
import os
import struct
import sys

# ---------------------------------------------------------------------------
# Result codes and their texts

OK = 0
ERR_NOMEM = -1
ERR_VERSION = -2
ERR_NOT_PSF = -3
ERR_ERRNO = -4
ERR_EMPTY = -5
ERR_NOT_UNICODE = -6
ERR_BAD_TABLE = -7
ERR_NO_PSF2 = -8
ERR_NOT_FOUND = -9
ERR_BANNED = -10
ERR_BAD_STRING = -11
ERR_RANGE = -12

MESSAGES = {
    OK: b"No error",
    ERR_NOMEM: b"Out of memory",
    ERR_VERSION: b"Unknown PSF font file version",
    ERR_NOT_PSF: b"File is not a PSF file",
    ERR_EMPTY: b"Attempt to save an empty file",
    ERR_NOT_UNICODE: b"Not a Unicode PSF file",
    ERR_NO_PSF2: b"This program does not support the PSF2 file format",
    ERR_NOT_FOUND: b"Code point not found",
    ERR_BANNED: b"Code point is not permitted for interchange",
    ERR_BAD_STRING: b"Unicode string is not valid",
    ERR_RANGE: b"Character index out of range",
}


def error_string(code):
    return MESSAGES.get(code, b"Unknown error")


PSF1_MAGIC = 0x0436
PSF2_MAGIC = 0x864AB572
SEQ_SEPARATOR = 0xFFFE
U32 = 0xFFFFFFFF

# ---------------------------------------------------------------------------
# Font record with its Unicode directory (lists only; the node pool does not
# show in any output)


class Font:
    def __init__(self):
        self.created = False        # has a bitmap
        self.magic = PSF2_MAGIC
        self.headersize = 32
        self.flags = 0
        self.length = 0
        self.charsize = 0
        self.height = 0
        self.width = 0
        self.data = None
        self.lists = {}             # glyph index -> list of code points

    def create(self, width, height, length, unicode):
        """Geometry of unsigned 32-bit values; refuses sizes beyond 32 bits."""
        self.__init__()
        rowbytes = (width + 7) // 8
        if width + 7 > U32:
            return ERR_NOMEM
        charsize = height * rowbytes
        if charsize > U32 or length * charsize > U32:
            return ERR_NOMEM
        self.created = True
        self.data = bytearray(length * charsize)
        self.width, self.height, self.length, self.charsize = width, height, length, charsize
        if unicode:
            self.flags |= 1
        return OK


def banned(cp):
    return ERR_BANNED if (0xFDD0 <= cp <= 0xFDEF or (cp & 0xFFFF) == 0xFFFF) else OK


def unicode_add(font, index, cp):
    if index >= font.length:
        return ERR_RANGE
    if not font.flags & 1:
        return ERR_NOT_UNICODE
    r = banned(cp)
    if r:
        return r
    font.lists.setdefault(index, []).append(cp)
    return OK


# ---------------------------------------------------------------------------
# The Unicode text notation parser

WHITE = b" \t\n\v\f\r"
HEXDIGITS = b"0123456789abcdefABCDEF"


def isalnum(c):
    return 48 <= c <= 57 or 65 <= c <= 90 or 97 <= c <= 122


def scan_hex(text, pos):
    """A "%lx" scan from pos: ('num', value) | ('none',) | ('eof',)."""
    n = len(text)
    while pos < n and text[pos] in WHITE:
        pos += 1
    if pos >= n:
        return ("eof",)
    negative = False
    if text[pos] in b"+-":
        negative = text[pos] == ord("-")
        pos += 1
        if pos >= n:
            return ("eof",)
    if text[pos] not in HEXDIGITS:
        return ("none",)
    if text[pos] == ord("0") and pos + 1 < n and text[pos + 1] in b"xX":
        pos += 2
    value = 0
    while pos < n and text[pos] in HEXDIGITS:
        value = (value * 16 + int(chr(text[pos]), 16)) & U32
        pos += 1
    if negative:
        value = (-value) & U32
    return ("num", value)


def unicode_from_string(font, index, text):
    if index >= font.length:
        return ERR_RANGE
    pieces = [p for p in text.split(b";") if p]
    sequence = False
    last = None
    for piece in pieces:
        if b"+" in piece:
            sequence = True
            r = unicode_add(font, index, SEQ_SEPARATOR)
            if r:
                return r
            pos = 1
            while pos < len(piece) and isalnum(piece[pos]):
                got = scan_hex(piece, pos)
                if got[0] != "num":
                    return ERR_BAD_STRING
                last = got[1]
                r = unicode_add(font, index, last)
                if r:
                    return r
                plus = piece.find(b"+", pos)
                if plus >= 0:
                    pos = plus + 1
                else:
                    bracket = piece.find(b"]", pos)
                    pos = bracket if bracket >= 0 else len(piece)
        else:
            if sequence:
                return ERR_BAD_STRING
            got = scan_hex(piece, 1)
            if got[0] == "none":
                return ERR_BAD_STRING
            if got[0] == "num":
                last = got[1]
            elif last is None:
                continue
            r = unicode_add(font, index, last)
            if r:
                return r
    return OK


# ---------------------------------------------------------------------------
# Version conversion and the writer


def force_v1(font):
    if font.magic == PSF1_MAGIC:
        return OK
    if not font.created or font.height == 0:
        return ERR_EMPTY
    n = 256 if font.length <= 256 else 512
    h = font.height
    b = (font.width + 7) // 8
    if n * h > U32:
        return ERR_NOMEM
    old = font.data
    new = bytearray(n * h)
    for i in range(min(font.length, n)):
        for j in range(h):
            at = i * font.charsize + j * b
            new[i * h + j] = old[at] if at < len(old) else 0
    font.lists = {i: l for i, l in font.lists.items() if i < n}
    font.data = new
    font.magic = PSF1_MAGIC
    font.headersize = 4
    font.length = n
    font.charsize = h
    font.width = 8
    return OK


def force_v2(font):
    font.magic = PSF2_MAGIC
    font.headersize = 32
    return OK


def utf8(cp):
    if cp < 0x80:
        return bytes([cp])
    for n, limit, lead in ((2, 0x7FF, 0xC0), (3, 0xFFFF, 0xE0), (4, 0x1FFFFF, 0xF0),
                           (5, 0x3FFFFFF, 0xF8), (6, 0x7FFFFFFF, 0xFC)):
        if cp <= limit:
            out = [lead | (cp >> (6 * (n - 1)))]
            for k in range(1, n):
                out.append(0x80 | ((cp >> (6 * (n - 1 - k))) & 0x3F))
            return bytes(out)
    raise ValueError(cp)


def write(font):
    """Returns (bytes, None) or (None, message)."""
    if not font.created or font.height == 0:
        return None, error_string(ERR_EMPTY)
    lists = [font.lists.get(i, []) for i in range(min(font.length, 65536))] if font.flags & 1 else []
    out = bytearray()
    if font.magic == PSF1_MAGIC:
        if font.height > 255:
            return None, b"Height above 255 cannot be saved in PSF1 format"
        if any(cp > 0xFFFF for l in lists for cp in l):
            return None, b"Code point above U+FFFF cannot be saved in PSF1 format"
        n = 512 if font.length > 256 else 256
        mode = (1 if font.length > 256 else 0) | (2 if font.flags & 1 else 0)
        out += struct.pack("<HBB", PSF1_MAGIC, mode, font.charsize & 0xFF)
    else:
        if any(cp > 0x7FFFFFFF for l in lists for cp in l):
            return None, error_string(ERR_BAD_STRING)
        n = font.length
        out += struct.pack("<8I", PSF2_MAGIC, 0, font.headersize, font.flags, font.length,
                           font.charsize, font.height, font.width)
    out += font.data[:min(font.length, n) * font.charsize]
    if font.length < n:
        out += bytes((n - font.length) * font.charsize)
    if font.flags & 1:
        for i in range(font.length):
            l = font.lists.get(i, [])
            if font.magic == PSF1_MAGIC:
                for cp in l:
                    out += struct.pack("<H", cp)
                out += b"\xff\xff"
            else:
                for cp in l:
                    out += b"\xfe" if cp == SEQ_SEPARATOR else utf8(cp)
                out += b"\xff"
    return bytes(out), None


# ---------------------------------------------------------------------------
# The font description reader

LINE_LIMIT = 1999
I32_MAX = 2**31 - 1
I32_MIN = -(2**31)


def atol32(text):
    pos, n = 0, len(text)
    while pos < n and text[pos] in WHITE:
        pos += 1
    negative = False
    if pos < n and text[pos] in b"+-":
        negative = text[pos] == ord("-")
        pos += 1
    value = 0
    while pos < n and 48 <= text[pos] <= 57:
        value = value * 10 + text[pos] - 48
        pos += 1
    if negative:
        value = -value
    return max(I32_MIN, min(I32_MAX, value))


def physical_lines(data):
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


class Reader:
    """One conversion run: read(), then finish()."""

    HEADER_NAMES = (b"Version", b"Flags", b"Width", b"Height", b"Length")

    def __init__(self, v1, v2):
        self.v1, self.v2 = v1, v2
        self.font = Font()
        self.values = {name: -1 for name in self.HEADER_NAMES}
        self.state = "start"
        self.line = 0
        self.glyph = 0
        self.rowbytes = 0
        self.complete = False
        self.col = self.row = 0
        self.buffer = None
        self.text = b""
        self.stderr = bytearray()

    def fail_line(self, fmt, *args):
        self.stderr += fmt % ((self.line,) + args)
        return b"Invalid input format"

    def run(self, data):
        """Returns (output bytes, None) or (None, message)."""
        for raw in physical_lines(data):
            self.line += 1
            text = raw[:LINE_LIMIT]
            nul = text.find(b"\0")
            if nul >= 0:
                text = text[:nul]
            cut = text.find(b"//")
            if cut >= 0:
                text = text[:cut]
            if not text:
                continue
            if text[:1] == b"%" and text[1:5] == b"STOP":
                break
            message = self.act(text)
            if message is not None:
                return None, message
        message = self.end_of_input()
        if message is not None:
            return None, message
        return self.finish()

    def act(self, text):
        if text[:1] == b"%":
            if self.state == "start":
                if text[1:5] == b"PSF2":
                    self.state = "header"
                    return None
                return self.fail_line(b"Line %d: Unexpected %% line\n")
            if self.state == "header":
                return self.end_of_header()
            return self.end_of_glyph(report=True)
        colon = text.find(b": ")
        if colon >= 0:
            name = text[:colon]
            value = text[colon + 2:].lstrip(b" ")
            if self.state == "header" and name in self.values:
                self.values[name] = atol32(value)
                return None
            if self.state == "glyph" and name == b"Unicode":
                self.text = value
                return None
            if self.state == "glyph" and name == b"Bitmap":
                self.state = "bitmap"
                self.complete = False
                self.col = self.row = 0
                self.draw(value)
                return None
            return self.fail_line(b"Line %d: Unknown variable name '%s'\n", name)
        if self.state == "bitmap":
            self.draw(text)
            return None
        return self.fail_line(b"Line %d: Not a Variable: Value pair\n")

    def end_of_header(self):
        v = self.values
        for name in self.HEADER_NAMES:
            if v[name] == -1:
                return name + b" not set"
        if v[b"Version"] > 0:
            return b"Versions greater than 0 are not supported"
        for name in (b"Width", b"Height", b"Length"):
            if v[name] < 0:
                return name + b" out of range"
        r = self.font.create(v[b"Width"], v[b"Height"], v[b"Length"], v[b"Flags"] & 1)
        if r:
            return error_string(r)
        self.buffer = bytearray(self.font.charsize)
        self.state = "glyph"
        self.text = b""
        self.rowbytes = (v[b"Width"] + 7) // 8
        return None

    def draw(self, text):
        font = self.font
        for c in text:
            if c != 35 and c != 45:
                continue
            at = self.row * self.rowbytes + self.col // 8
            if at < len(self.buffer):
                mask = 0x80 >> (self.col % 8)
                if c == 35:
                    self.buffer[at] |= mask
                else:
                    self.buffer[at] &= ~mask & 0xFF
            self.col += 1
            if self.col >= font.width:
                self.col = 0
                self.row += 1
            if self.row >= font.height:
                self.state = "glyph"
                self.complete = True
                return

    def store(self, report):
        font = self.font
        if self.glyph < font.length:
            at = self.glyph * font.charsize
            font.data[at:at + font.charsize] = self.buffer
        if self.text:
            if self.glyph >= 65536:
                r = ERR_RANGE
            else:
                r = unicode_from_string(font, self.glyph, self.text)
            if r:
                if report:
                    self.stderr += b"Line %d: Failed to decode %s\n" % (self.line, self.text)
                return error_string(r)
        return None

    def end_of_glyph(self, report):
        message = self.store(report)
        if message is not None:
            return message
        self.complete = False
        self.state = "glyph"
        self.glyph += 1
        self.text = b""
        return None

    def end_of_input(self):
        if self.state == "glyph" and self.complete:
            return self.store(report=False)
        return None

    def finish(self):
        font = self.font
        # A file that stays PSF1 cannot hold the height: refused before the
        # conversion, which would build 256 or 512 glyphs of it first.
        if self.v1 and not self.v2 and font.created and font.height > 255:
            return None, b"Height above 255 cannot be saved in PSF1 format"
        if self.v1:
            r = force_v1(font)
            if r:
                return None, error_string(r)
        if self.v2:
            force_v2(font)
        return write(font)


# ---------------------------------------------------------------------------
# The shell: argument walk, options, help, files, messages, exit status

HELP_FIXED = (b" textfile psffile { options }\n\nOptions:\n\n"
              b"--psf1: Save in PSF1 format.\n--psf2: Save in PSF2 format.\n")
HELP_BUFFER = 2048


def help_text(progname):
    room = HELP_BUFFER - 1 - len(b"Syntax: ") - len(HELP_FIXED)
    return b"Syntax: " + progname[:room] + HELP_FIXED


class Outcome:
    def __init__(self):
        self.stdout = bytearray()
        self.stderr = bytearray()
        self.status = 0
        self.output = None          # path of the named output, if any
        self.output_bytes = None    # bytes the named output ends with; None: untouched
        self.output_action = "untouched"  # "untouched", "written", "kept"
        self.same_file = False      # refused: input and output are one file


def strerror(code):
    return os.strerror(code).encode()


def perror(name, code):
    """The platform's error report for a file: what perror prints."""
    return (name + b": " if name else b"") + strerror(code) + b"\n"


def parse_arguments(argv, out, stdout_full):
    """The options and file names of a run, as (v1, v2, names), or None
    when the run ends here (help printed, or an unknown option), `out`
    telling how."""
    prog = argv[0] if argv and argv[0] else b"GLIFFEN"
    v1 = v2 = False
    names = []
    end_of_options = False
    for arg in argv[1:]:
        if end_of_options or not arg[:1] in (b"-", b"/"):
            if len(names) < 2:
                names.append(arg)
            else:
                out.stderr += b"%s: This program takes two filenames, so '%s' is ignored.\n" % (prog, arg)
            continue
        if arg == b"--":
            end_of_options = True
            continue
        if arg.lower() == b"--help" or arg[1:].lower() in (b"h", b"?"):
            if stdout_full:
                # The help text that cannot be written is a failure too.
                out.stderr += b"%s: %s\n" % (prog, strerror(errno.ENOSPC))
                out.status = 1
                return None
            out.stdout += help_text(prog) + b"\n"
            out.status = 0
            return None
        if arg[:2] == b"--":
            option = arg[2:]
        else:
            option = arg[1:]
        name = option.split(b"=", 1)[0]
        if name.lower() == b"psf1":
            v1 = True
        elif name.lower() == b"psf2":
            v2 = True
        else:
            out.stderr += b"%s: Unknown option: %s.\n" % (prog, name[:2000])
            out.status = 1
            return None
    return v1, v2, names


def read_input(name, in_path, stdin, out):
    """The input's bytes and the errno of a failed read (or None), as
    (data, read_error); None when it cannot be opened, `out` telling so."""
    if name is None:
        try:
            return (stdin() if callable(stdin) else stdin), None
        except OSError as e:
            return b"", e.errno
    try:
        fd = os.open(in_path, os.O_RDONLY)
    except OSError as e:
        out.stderr += perror(name, e.errno)
        out.status = 1
        return None
    try:
        with os.fdopen(fd, "rb") as f:
            return f.read(), None
    except OSError as e:
        return b"", e.errno


def open_output(prog, name, out_path, in_path, out):
    """Checks the named output as the program does before reading: True
    when it may be written, else False with `out` telling why."""
    out.output = out_path
    if in_path is not None and os.path.exists(out_path) and os.path.samefile(in_path, out_path):
        out.same_file = True
        out.stderr += b"%s: input and output are the same file\n" % prog
        out.status = 1
        return False
    if os.path.isdir(out_path):
        out.stderr += perror(name, errno.EISDIR)
        out.status = 1
        return False
    parent = os.path.dirname(os.path.abspath(out_path))
    if not os.path.isdir(parent):
        out.stderr += perror(name, errno.ENOENT)
        out.status = 1
        return False
    out.output_action = "written"
    out.output_bytes = b""
    return True


def run(argv, stdin=b"", cwd=None, stdout_full=False):
    """Models one run. argv[0] is the program name as started.

    stdout_full: standard output is a device that refuses every byte.
    """
    out = Outcome()
    prog = argv[0] if argv and argv[0] else b"GLIFFEN"
    parsed = parse_arguments(argv, out, stdout_full)
    if parsed is None:
        return out
    v1, v2, names = parsed

    def path(name):
        text = os.fsdecode(name)
        return os.path.join(cwd, text) if cwd and text and not os.path.isabs(text) else text

    in_path = path(names[0]) if names else None
    read = read_input(names[0] if names else None, in_path, stdin, out)
    if read is None:
        return out
    data, read_error = read

    if len(names) > 1:
        out_path = path(names[1])
        if not open_output(prog, names[1], out_path, in_path, out):
            return out
        out_device_full = os.path.realpath(out_path) == "/dev/full"
    else:
        out_device_full = stdout_full

    reader = Reader(v1, v2)
    if read_error is not None:
        font_bytes, message = None, strerror(read_error)
    else:
        font_bytes, message = reader.run(data)
    out.stderr += reader.stderr
    if message is None and font_bytes and out_device_full:
        message = strerror(errno.ENOSPC)
    if message is None:
        if out.output is not None:
            out.output_bytes = font_bytes
        else:
            out.stdout += font_bytes
        out.status = 0
        return out
    if out.output is not None:
        # A failed run leaves the named output as it was: a regular file is
        # only ever replaced whole by a run that succeeded, and nothing is
        # removed from a device.
        out.output_action = "kept"
        out.output_bytes = None
    out.stderr += b"%s: %s\n" % (prog, message)
    out.status = 1
    return out


def main():
    argv = [os.fsencode(a) for a in sys.argv]
    argv[0] = os.environ.get("GLIFFEN_MODEL_PROGNAME", "gliffen").encode()
    out = run(argv, lambda: sys.stdin.buffer.read())
    if out.output is not None and out.output_action == "written":
        with open(out.output, "wb") as f:
            f.write(out.output_bytes)
    sys.stdout.buffer.write(out.stdout)
    sys.stderr.buffer.write(out.stderr)
    return out.status


if __name__ == "__main__":
    sys.exit(main())
