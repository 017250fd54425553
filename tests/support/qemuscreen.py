"""What the tests that read a font off qemu's screen share: qemu run so that
it ends with the test, its monitor asked for a command (screendump), the
PPM screen it writes, and the PSF fonts the screen is held against.

The scripts import it from this folder, found from their own place:
    sys.dont_write_bytecode = True  # no __pycache__ in the source tree
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
"""

import collections
import ctypes
import gzip
import signal
import socket

PROMPT = b"(qemu) "

Psf = collections.namedtuple("Psf", "width height glyphs codes")
Psf.__doc__ = """A PSF font: glyphs are tuples of pixel rows, each a tuple of
bits (hashable, so that a cell off the screen can be looked up); codes[g]
lists glyph g's single code points in the order of its Unicode table entry."""


# ------------------------------------------------------------ driving qemu

def die_with_parent():
    """Have the kernel end qemu when the test ends, even when it is killed
    at its time limit (a Popen preexec_fn)."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def read_prompt(monitor):
    """The monitor's answer up to its next prompt."""
    answer = b""
    while not answer.endswith(PROMPT):
        chunk = monitor.recv(4096)
        if not chunk:
            raise RuntimeError("qemu's monitor closed")
        answer += chunk
    return answer.decode("utf-8", "replace")


def monitor_connect(path, timeout):
    """A connection to the monitor's Unix socket, past its greeting; each
    wait on it ends after timeout seconds (socket.timeout)."""
    monitor = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        monitor.settimeout(timeout)
        monitor.connect(path)
        read_prompt(monitor)
    except BaseException:
        monitor.close()
        raise
    return monitor


def monitor_send(monitor, command):
    """Runs one monitor command; returns its answer once the monitor is done
    (a screendump's file is written by then)."""
    monitor.sendall(command.encode() + b"\n")
    return read_prompt(monitor)


def monitor_command(path, command, timeout):
    """One command on a connection of its own."""
    with monitor_connect(path, timeout) as monitor:
        return monitor_send(monitor, command)


# ---------------------------------------------------------------- screens

def read_ppm(path):
    """qemu's screendump: (width, height, pixels as 3-byte RGB values, row
    after row)."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + 3 * width * height]
    return width, height, [pixels[i:i + 3] for i in range(0, len(pixels), 3)]


# ------------------------------------------------------------------ fonts

def read_psf(path):
    """A PSF1 or PSF2 file, gzip'd or not, as a Psf."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    psf1 = data[:2] == b"\x36\x04"
    if psf1:
        mode, height = data[2], data[3]
        width, count, offset = 8, 512 if mode & 1 else 256, 4
        has_table = bool(mode & 6)
    elif data[:4] == b"\x72\xb5\x4a\x86":
        def word(i):
            return int.from_bytes(data[4 * i:4 * i + 4], "little")
        offset, flags, count, _, height, width = (word(i) for i in range(2, 8))
        has_table = bool(flags & 1)
    else:
        raise ValueError(f"{path}: not a PSF file")
    row_bytes = (width + 7) // 8
    size = row_bytes * height
    glyphs = []
    for g in range(count):
        rows = data[offset + g * size:offset + (g + 1) * size]
        glyphs.append(tuple(tuple((rows[r * row_bytes + x // 8] >> (7 - x % 8)) & 1 for x in range(width))
                            for r in range(height)))
    codes = [[] for _ in range(count)]
    if has_table:
        entries = table_entries(data[offset + count * size:], psf1, count)
        for points, entry in zip(codes, entries):
            points.extend(entry)
    return Psf(width, height, glyphs, codes)


def table_entries(data, psf1, count):
    """Yield, glyph by glyph, the single code points of the Unicode table
    (sequences are not printed by the tests and are skipped)."""
    pos = 0
    for _ in range(count):
        points, in_sequence = [], False
        if psf1:
            while pos + 2 <= len(data):
                value = int.from_bytes(data[pos:pos + 2], "little")
                pos += 2
                if value == 0xFFFF:
                    break
                if value == 0xFFFE:
                    in_sequence = True
                elif not in_sequence:
                    points.append(value)
        else:
            end = data.find(b"\xff", pos)
            end = len(data) if end < 0 else end
            singles = data[pos:end].split(b"\xfe")[0]
            points = [ord(c) for c in singles.decode("utf-8")]
            pos = end + 1
        yield points


def glyphs_by_code_point(codes):
    """{code point: the set of glyph numbers that draw it}, from Psf.codes."""
    table = collections.defaultdict(set)
    for g, points in enumerate(codes):
        for cp in points:
            table[cp].add(g)
    return table
