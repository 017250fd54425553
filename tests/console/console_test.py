#!/usr/bin/env python3
"""Boot a Linux kernel under qemu, load each font of the table below on tty1
with kbd's setfont, print a text, take the screen with the monitor's
screendump and hold every pixel of it against the font.

One boot per display mode loads the fonts one after another: the guest says
on the serial line when a font's text is on the screen, the host takes the
picture and answers, and the guest goes on with the next font.

Exit status: 0 when every font shows as it should, 1 when one does not,
77 (the skip status ctest is told of) when qemu, busybox, setfont or the
kernel is missing on this machine; the reason is also left in the work
folder's skipped.txt, which ctest prints after its summary. A kernel missing
from the cache is fetched first (fetch_kernel.sh) where apt can.
"""

import argparse
import collections
import glob
import gzip
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from qemuscreen import (die_with_parent, glyphs_by_code_point, monitor_connect,  # noqa: E402
                        monitor_send, read_ppm, read_psf)

SKIP = 77

BDF2PSF = "/usr/share/bdf2psf"
X11_MISC = "/usr/share/fonts/X11/misc"
CONSOLEFONTS = "/usr/share/consolefonts"

def debian_font(name):
    return ("debian", os.path.join(CONSOLEFONTS, name))


def imported_font(psf_option, source):
    return ("import", psf_option, os.path.join(X11_MISC, source))


def outline_font(path, height, glyphs="512"):
    """glyphs None: gliffen-import chooses the count."""
    return ("outline", path, height, glyphs)


def counted_font(glyphs, width, height):
    return ("counted", glyphs, width, height)


# name, the modes it is shown in (VGA text mode shows 8 pixel wide fonts
# only), how it is made.
FONTS = [
    ("debian-Lat15-Terminus16", ("vga", "fb"), debian_font("Lat15-Terminus16.psf.gz")),
    ("debian-Uni2-VGA16", ("vga", "fb"), debian_font("Uni2-VGA16.psf.gz")),
    ("debian-Uni2-Terminus32x16", ("fb",), debian_font("Uni2-Terminus32x16.psf.gz")),
    ("import-psf1-8x16", ("vga", "fb"), imported_font("--psf1", "ter-u16n_unicode.pcf.gz")),
    ("import-psf2-8x16", ("vga", "fb"), imported_font("--psf", "ter-u16n_unicode.pcf.gz")),
    ("import-psf2-16x32", ("fb",), imported_font("--psf", "ter-u32n_unicode.pcf.gz")),
    ("outline-dejavu-16x32", ("fb",),
     outline_font("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 32)),
    # 494 symbols: a count the console refuses unless gliffen-import pads it.
    ("outline-dejavu-16x32-padded", ("fb",),
     outline_font("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 32, None)),
    ("outline-hack-8x16", ("vga", "fb"), outline_font("/usr/share/fonts/truetype/hack/Hack-Regular.ttf", 16)),
    ("example", ("vga", "fb"), ("example",)),
]

# The glyph counts the console loads, as Linux 6.1 and setfont 2.5 answer:
# (glyphs, width, height, modes, the glyphs the kernel then holds or None
# when the font is refused, a part of what setfont prints or None when it
# prints nothing). Both consoles take 256 or 512 glyphs and refuse any other
# count (EINVAL). setfont then prints an error and, for a font of up to 512
# glyphs exactly 8 pixels wide, loads it again through the older font
# interface, which pads it with blank glyphs to 256 or 512: status 0. Any
# other font it leaves refused: status 71.
PADDED = "put_font_kdfontop: ioctl(KDFONTOP)"
REFUSED_COUNT = "ioctl(KDFONTOP): Invalid argument"
COUNTS = [
    (97, 8, 16, ("vga", "fb"), 256, PADDED),
    (256, 8, 16, ("vga", "fb"), 256, None),
    (300, 8, 16, ("vga", "fb"), 512, PADDED),
    (494, 8, 16, ("vga", "fb"), 512, PADDED),
    (512, 8, 16, ("vga", "fb"), 512, None),
    (300, 8, 32, ("vga", "fb"), 512, PADDED),
    (600, 8, 16, ("fb",), None, REFUSED_COUNT),
    (0, 8, 16, ("fb",), None, "zero input font length"),
    (97, 6, 12, ("fb",), None, REFUSED_COUNT),
    (300, 9, 16, ("fb",), None, REFUSED_COUNT),
    (97, 16, 32, ("fb",), None, REFUSED_COUNT),
    (256, 16, 32, ("fb",), 256, None),
    (300, 16, 32, ("fb",), None, REFUSED_COUNT),
    (494, 16, 32, ("fb",), None, REFUSED_COUNT),
    (512, 16, 32, ("fb",), 512, None),
    (256, 32, 64, ("fb",), None, "Font is too big"),
]
FONTS += [(f"count-{glyphs}-{width}x{height}", modes, counted_font(glyphs, width, height))
          for glyphs, width, height, modes, _, _ in COUNTS]
COUNT_EXPECTED = {f"count-{g}-{w}x{h}": (held, says) for g, w, h, _, held, says in COUNTS}

# Kernel arguments of each mode: VGA text mode is what the BIOS leaves; VESA
# mode 0x317 (1024x768, 16 bit) gives vesafb and the framebuffer console.
MODE_ARGS = {"vga": "", "fb": "vga=0x317"}

BOX_HORIZONTAL = 0x2500
# Printed when the font has them: letters, box drawings, blocks and the
# symbols that system tools print.
EXTRA_SYMBOLS = "ÄéßñŁЖλ€│┌┐└┘├┤┬┴┼═║╬░▒▓█●•←↑→↓♥"
LINE_LENGTH = 32
BOX_ROW_LENGTH = 40

BOOT_TIMEOUT = 240      # seconds to the first font under TCG on a busy machine
STEP_TIMEOUT = 120      # seconds from one font to the next
KVM_PROBE_TIMEOUT = 10  # seconds to the kernel's first line under KVM


class Skip(Exception):
    pass


# ---------------------------------------------------------- making the fonts

def make_font(how, name, args, work):
    out = os.path.join(work, name + ".psf")
    if how[0] == "debian":
        # Unpacked here: setfont in the guest has no gzip to call.
        with gzip.open(how[1]) as packed, open(out, "wb") as f:
            shutil.copyfileobj(packed, f)
    elif how[0] == "import":
        run([args.importer, how[1], "--glyphs", "512",
             "--set", os.path.join(BDF2PSF, "fontsets", "Uni2.512"),
             "--equivalents", os.path.join(BDF2PSF, "standard.equivalents"), how[2], out])
    elif how[0] == "outline":
        count = ["--glyphs", how[3]] if how[3] else []
        run([args.importer, "--psf", "--height", str(how[2])] + count +
            ["--set", os.path.join(BDF2PSF, "fontsets", "Uni2.512"),
             "--equivalents", os.path.join(BDF2PSF, "standard.equivalents"), how[1], out])
    elif how[0] == "counted":
        with open(out, "wb") as f:
            f.write(counted_psf(*how[1:]))
    else:
        # gliffen takes file names that do not start with '/'.
        source = os.path.join(args.source_dir, "examples", "ascii.txt")
        run([args.gliffen, os.path.relpath(source, work), name + ".psf"], cwd=work)
    return out


def counted_psf(glyphs, width, height):
    """A PSF2 font of that many glyphs, each drawn in its own pattern: the
    space at 32 blank, printable ASCII at its own positions where the font
    reaches them, and its last glyph as U+2588, so the screen shows whether
    the glyphs past 256 arrived."""
    row_bytes = (width + 7) // 8
    size = row_bytes * height
    bitmaps, table = bytearray(), bytearray()
    for g in range(glyphs):
        state = g * 2654435761 + 1
        for _ in range(size):
            state = (state * 1103515245 + 12345) % 2**31
            bitmaps.append(0 if g == 0x20 else (state >> 16) & 0xFF)
        points = [g] if 0x20 <= g <= 0x7E else []
        if g == glyphs - 1 and g > 0x7E:
            points = [0x2588]
        table += "".join(map(chr, points)).encode("utf-8") + b"\xff"
    header = [0x864AB572, 0, 32, 1, glyphs, size, height, width]
    return b"".join(v.to_bytes(4, "little") for v in header) + bytes(bitmaps) + bytes(table)


def run(command, cwd=None):
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: exit {done.returncode}: {done.stderr.strip()}")


# ------------------------------------------------------ what the test prints

def text_lines(table, mode):
    """The lines printed with a font: its printable ASCII, the other symbols
    it has, and in VGA text mode a row of U+2500."""
    ascii_chars = "".join(chr(c) for c in range(0x21, 0x7F) if c in table)
    lines = [ascii_chars[i:i + LINE_LENGTH] for i in range(0, len(ascii_chars), LINE_LENGTH)]
    lines.append("".join(c for c in EXTRA_SYMBOLS if ord(c) in table))
    if all(ord(c) in table for c in "abc"):
        lines.append("a b  c")
    if mode == "vga" and BOX_HORIZONTAL in table:
        lines.append(chr(BOX_HORIZONTAL) * BOX_ROW_LENGTH)
    return [line for line in lines if line]


def screen_bytes(lines):
    # Hide the cursor, clear the screen (the kernel fills it with glyph 32),
    # then the lines from the top left.
    return ("\033[?25l\033[H\033[2J" + "\r\n".join(lines)).encode("utf-8")


# ----------------------------------------------------------- the initramfs

# After each font the guest tells setfont's status and the header of the
# font the kernel then holds, as setfont reads it back.
INIT = """#!/bin/busybox sh
/bin/busybox mount -t devtmpfs dev /dev
/bin/busybox mount -t proc proc /proc
i=0
while [ -e /fonts/$i ]; do
  /usr/bin/setfont -C /dev/tty1 /fonts/$i > /said 2>&1
  echo "@@ status $?"
  /bin/busybox sed 's/^/@@ setfont: /' /said
  /bin/busybox rm -f /held
  /usr/bin/setfont -C /dev/tty1 -o /held > /dev/null 2>&1
  echo "@@ held $(/bin/busybox od -A n -t x1 -N 32 /held | /bin/busybox tr -d '\\n')"
  /bin/busybox cat /text/$i > /dev/tty1
  echo "@@ shown $i"
  read answer
  i=$((i + 1))
done
echo "@@ done"
/bin/busybox poweroff -f
"""


def copy_with_libraries(program, root, where):
    """Copy a program into the initramfs at where, with the shared libraries
    it loads, each at its own path."""
    copies = [(program, where)]
    done = subprocess.run(["ldd", program], capture_output=True, text=True)
    for line in done.stdout.splitlines():
        copies += [(word, word) for word in line.split() if word.startswith("/")]
    for source, path in copies:
        target = os.path.join(root, path.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.realpath(source), target)


def make_initramfs(fonts, texts, tools, work):
    root = os.path.join(work, "initramfs")
    shutil.rmtree(root, ignore_errors=True)
    for folder in ("bin", "dev", "proc", "fonts", "text"):
        os.makedirs(os.path.join(root, folder))
    copy_with_libraries(tools["busybox"], root, "/bin/busybox")
    copy_with_libraries(tools["setfont"], root, "/usr/bin/setfont")
    for i, (font, text) in enumerate(zip(fonts, texts)):
        shutil.copyfile(font, os.path.join(root, "fonts", str(i)))
        with open(os.path.join(root, "text", str(i)), "wb") as f:
            f.write(text)
    with open(os.path.join(root, "init"), "w") as f:
        f.write(INIT)
    os.chmod(os.path.join(root, "init"), 0o755)
    image = os.path.join(work, "initramfs.cpio")
    names = subprocess.run(["find", "."], cwd=root, capture_output=True, check=True).stdout
    with open(image, "wb") as f:
        subprocess.run(["cpio", "--quiet", "-o", "-H", "newc"], cwd=root, input=names,
                       stdout=f, check=True)
    return image


# ------------------------------------------------------------ driving qemu

class Machine:
    """A qemu with its serial line on stdin/stdout and its monitor on a
    Unix socket."""

    def __init__(self, tools, kernel, initramfs, mode, socket_dir):
        monitor_path = os.path.join(socket_dir, "monitor")
        command = [tools["qemu"], "-m", "256", "-display", "none", "-vga", "std",
                   "-serial", "stdio", "-monitor", f"unix:{monitor_path},server=on,wait=off",
                   "-no-reboot", "-kernel", kernel, "-initrd", initramfs, "-append",
                   f"console=ttyS0 panic=-1 consoleblank=0 logo.nologo {MODE_ARGS[mode]}"]
        self.log = []
        self.pending = b""
        self.monitor = None
        self.monitor_path = monitor_path
        self.process = None
        if os.access("/dev/kvm", os.R_OK | os.W_OK):
            self.start(command[:1] + ["-accel", "kvm"] + command[1:])
            # Where KVM is there but does not run this guest (nested, or a
            # CPU feature it refuses), the kernel says nothing: use TCG.
            if self.wait_for("Linux version", KVM_PROBE_TIMEOUT) is None:
                print("KVM did not start the guest; running it under TCG")
                self.close()
                self.process = None
                if os.path.exists(monitor_path):
                    os.remove(monitor_path)
        if self.process is None:
            self.start(command[:1] + ["-accel", "tcg"] + command[1:])

    def start(self, command):
        self.log, self.pending = [], b""
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, preexec_fn=die_with_parent)

    def serial_line(self, timeout):
        """The next line the guest prints, or None at the deadline or exit."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    return None
                self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        text = line.decode("utf-8", "replace").rstrip("\r")
        self.log.append(text)
        return text

    def wait_for(self, words, timeout):
        """Lines up to one that holds words; None if it never comes."""
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            line = self.serial_line(max(0.0, deadline - time.monotonic()))
            if line is None:
                return None
            if words in line:
                return seen
            seen.append(line)

    def monitor_command(self, command):
        if self.monitor is None:
            self.monitor = monitor_connect(self.monitor_path, STEP_TIMEOUT)
        return monitor_send(self.monitor, command)

    def answer(self):
        self.process.stdin.write(b"go\n")
        self.process.stdin.flush()

    def close(self):
        if self.monitor is not None:
            self.monitor.close()
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


# --------------------------------------------------------- the screen test

def foreground_mask(width, pixels, cells):
    """Which pixels are not the background. The background is the colour
    most pixels show that the printed glyphs leave clear: that holds even
    where a wrong glyph 32 covers the rest of the screen."""
    counts = collections.Counter()
    for x0, y0, bits in cells:
        for y, row in enumerate(bits):
            start = (y0 + y) * width + x0
            counts.update(pixels[start + x] for x, on in enumerate(row) if not on)
    background = counts.most_common(1)[0][0]
    return [[pixel != background for pixel in pixels[y:y + width]]
            for y in range(0, len(pixels), width)]


def expected_cell(glyph_bits, glyph_number, cell_width):
    """The pixels a glyph shows in a cell: in VGA text mode the ninth column
    repeats the eighth for the line drawing glyphs and is blank for the
    others. A real VGA card repeats it for 0xC0-0xDF (of each 256); qemu's
    card, whose screen this is, for 0xB0-0xDF."""
    if cell_width == len(glyph_bits[0]):
        return [list(row) for row in glyph_bits]
    line_drawing = 0xB0 <= glyph_number % 256 <= 0xDF
    return [list(row) + [row[7] if line_drawing else 0] for row in glyph_bits]


def draw(bits):
    return "\n".join("".join("#" if b else "." for b in row) for row in bits)


def check_screen(shot, font, lines, mode):
    """The faults seen on the screen, as short messages (none if right)."""
    width, height, glyphs, table = font
    screen_w, screen_h, pixels = read_ppm(shot)
    cell_w = 9 if mode == "vga" else width
    columns, rows = screen_w // cell_w, screen_h // height
    printed = {(c, r): ch for r, line in enumerate(lines) for c, ch in enumerate(line)}
    mask = foreground_mask(screen_w, pixels, [
        (c * cell_w, r * height, expected_cell(glyphs[g], g, cell_w))
        for (c, r), ch in printed.items() for g in sorted(table[ord(ch)])[:1]])

    def cell(column, row):
        return [mask[row * height + y][column * cell_w:(column + 1) * cell_w]
                for y in range(height)]

    faults, not_blank, wrong = [], [], []
    for r in range(rows):
        for c in range(columns):
            seen = cell(c, r)
            ch = printed.get((c, r))
            if ch is None:
                if any(any(row) for row in seen):
                    not_blank.append((c, r, seen))
                continue
            choices = sorted(table[ord(ch)])
            if not any(seen == expected_cell(glyphs[g], g, cell_w) for g in choices):
                wrong.append((c, r, ch, choices, seen))
    if not_blank:
        c, r, seen = not_blank[0]
        faults.append(f"{len(not_blank)} cells the text does not reach are not blank; "
                      f"the first, column {c} row {r}, shows\n{draw(seen)}")
    for c, r, ch, choices, seen in wrong[:3]:
        g = choices[0]
        faults.append(f"column {c} row {r}: U+{ord(ch):04X} should show glyph {g}\n"
                      f"{draw(expected_cell(glyphs[g], g, cell_w))}\nbut shows\n{draw(seen)}")
    if len(wrong) > 3:
        faults.append(f"... {len(wrong)} printed cells show the wrong glyph in all")
    if mode == "vga":
        faults += box_row_breaks(lines, mask, font, cell_w)
    return faults


def box_row_breaks(lines, mask, font, cell_w):
    """In VGA text mode a row of U+2500 joins from cell to cell: each pixel
    row of the glyph that is set in both its first and last column runs
    unbroken across the whole row of cells."""
    _, height, glyphs, table = font
    box_line = chr(BOX_HORIZONTAL) * BOX_ROW_LENGTH
    if box_line not in lines:
        return []
    r = lines.index(box_line)
    glyph = glyphs[min(table[BOX_HORIZONTAL])]
    faults = []
    for y, bits in enumerate(glyph):
        if bits[0] and bits[-1]:
            pixel_row = mask[r * height + y][:BOX_ROW_LENGTH * cell_w - 1]
            gaps = [x for x, on in enumerate(pixel_row) if not on]
            if gaps:
                faults.append(f"the row of U+2500 is broken on pixel row {y} of its cells, "
                              f"at x = {', '.join(map(str, gaps[:8]))}"
                              + (" ..." if len(gaps) > 8 else ""))
    return faults


# ---------------------------------------------------------------- the run

def find_tools(args):
    tools = {"qemu": shutil.which("qemu-system-x86_64"),
             "setfont": shutil.which("setfont") or shutil.which("setfont", path="/usr/bin:/bin"),
             "busybox": shutil.which("busybox", path="/usr/bin:/bin"), "cpio": shutil.which("cpio")}
    missing = [name for name, path in tools.items() if not path]
    if missing:
        raise Skip(f"not installed: {', '.join(missing)} "
                   "(Debian: qemu-system-x86 busybox-static kbd cpio)")
    kernel = args.kernel or os.environ.get("GLIFFEN_KERNEL") or fetched_kernel()
    if not kernel or not os.access(kernel, os.R_OK):
        raise Skip(f"no Linux kernel ({kernel or 'none given'}): set GLIFFEN_KERNEL to a vmlinuz, or let "
                   "tests/console/fetch_kernel.sh unpack Debian's (as .ci/run does)")
    return tools, kernel


def fetched_kernel():
    """The kernel in the cache, fetched into it first where it is missing;
    Skip saying why when it cannot be."""
    fetch = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fetch_kernel.sh")
    done = subprocess.run(["bash", fetch], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          check=False)
    if done.returncode != 0:
        why = (done.stderr.strip().splitlines() or ["no reason given"])[-1]
        raise Skip(f"no Linux kernel in ~/.cache/gliffen/linux, and none could be fetched ({why}): "
                   "run tests/console/fetch_kernel.sh where Debian's archive is reached, or set "
                   "GLIFFEN_KERNEL to a vmlinuz")
    return done.stdout.strip().splitlines()[-1]


def run_mode(args, mode, tools, kernel, work):
    cases = []
    for name, modes, how in FONTS:
        if mode in modes:
            path = make_font(how, name, args, work)
            width, height, glyphs, codes = read_psf(path)
            font = (width, height, glyphs, glyphs_by_code_point(codes))
            lines = text_lines(font[3], mode)
            cases.append((name, path, font, lines))
    image = make_initramfs([c[1] for c in cases], [screen_bytes(c[3]) for c in cases],
                           tools, work)
    results = {}
    socket_dir = tempfile.mkdtemp(prefix="gliffen-console-")
    machine = Machine(tools, kernel, image, mode, socket_dir)
    try:
        for i, (name, _, font, lines) in enumerate(cases):
            said = machine.wait_for(f"@@ shown {i}", BOOT_TIMEOUT if i == 0 else STEP_TIMEOUT)
            if said is None:
                tail = "\n".join(machine.log[-30:])
                raise RuntimeError(f"the guest did not show font {i} ({name}); "
                                   f"its serial line ends with:\n{tail}")
            loaded = load_outcome(said)
            faults = count_faults(name, loaded)
            if loaded.status == 0 and not faults:
                shot = os.path.join(work, f"{mode}-{name}.ppm")
                if os.path.exists(shot):
                    os.remove(shot)
                machine.monitor_command(f"screendump {shot}")
                faults += check_screen(shot, font, lines, mode)
            results[name] = faults
            machine.answer()
        machine.wait_for("@@ done", STEP_TIMEOUT)
    finally:
        machine.close()
        shutil.rmtree(socket_dir, ignore_errors=True)
    return results


Loaded = collections.namedtuple("Loaded", "status says held")


def load_outcome(said):
    """setfont's status, what it said and the glyph count the kernel holds
    afterwards, from the guest's lines about one font."""
    status, says, held = None, [], None
    for line in said:
        if line.startswith("@@ status "):
            status = int(line.split()[2])
        elif line.startswith("@@ setfont: "):
            says.append(line[len("@@ setfont: "):])
        elif line.startswith("@@ held "):
            header = bytes(int(b, 16) for b in line.split()[2:])
            if header[:2] == b"\x36\x04":
                held = 512 if header[2] & 1 else 256
            elif header[:4] == b"\x72\xb5\x4a\x86":
                held = int.from_bytes(header[16:20], "little")
    return Loaded(status, says, held)


def count_faults(name, loaded):
    """Where setfont and the kernel did not do as expected with a font: a
    font of the count table as the table says, any other font loaded
    without a word."""
    said = "; ".join(loaded.says) or "nothing"
    if name not in COUNT_EXPECTED:
        if loaded.status != 0 or loaded.says:
            return [f"setfont: status {loaded.status}, it says {said}"]
        return []
    held, says = COUNT_EXPECTED[name]
    as_said = any(says in line for line in loaded.says) if says else not loaded.says
    if held is None and (loaded.status == 0 or not as_said):
        return [f"expected setfont to be refused ({says}); status {loaded.status}, it says {said}"]
    if held is not None and (loaded.status != 0 or loaded.held != held or not as_said):
        return [f"expected to load as {held} glyphs with setfont saying {says or 'nothing'}; "
                f"status {loaded.status}, it says {said}, the kernel holds {loaded.held}"]
    return []


def report(mode, results):
    """Print one line per font and the faults; return whether the run is as
    expected."""
    as_expected = True
    for name, faults in results.items():
        verdict = "FAIL" if faults else "pass"
        if faults:
            as_expected = False
        print(f"{mode:3} {name:28} {verdict}")
        for fault in faults:
            print("    " + fault.replace("\n", "\n    "))
    return as_expected


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mode", choices=sorted(MODE_ARGS), required=True)
    parser.add_argument("--gliffen", required=True)
    parser.add_argument("--importer", required=True, help="gliffen-import")
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--work", required=True, help="folder for fonts and screendumps")
    parser.add_argument("--kernel", help="the kernel image (default: ~/.cache/gliffen/linux)")
    args = parser.parse_args()
    # Why the test was skipped is kept beside its work for ctest to print
    # after its summary (CTestCustom.cmake), where a plain run shows it.
    skipped = os.path.join(os.path.abspath(args.work), "skipped.txt")
    if os.path.exists(skipped):
        os.remove(skipped)
    try:
        tools, kernel = find_tools(args)
    except Skip as why:
        print(f"console test skipped: {why}")
        os.makedirs(os.path.dirname(skipped), exist_ok=True)
        with open(skipped, "w", encoding="utf-8") as out:
            out.write(f"console_{args.mode} skipped: {why}\n")
        return SKIP
    args.gliffen, args.importer = os.path.abspath(args.gliffen), os.path.abspath(args.importer)
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    started = time.monotonic()
    try:
        results = run_mode(args, args.mode, tools, kernel, work)
    except (RuntimeError, OSError, ValueError, IndexError, subprocess.CalledProcessError) as why:
        print(f"console test ({args.mode}): {why}")
        return 1
    ok = report(args.mode, results)
    print(f"{args.mode}: {time.monotonic() - started:.1f} s with {os.path.basename(kernel)}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
