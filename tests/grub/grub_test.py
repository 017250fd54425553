#!/usr/bin/env python3
"""GRUB draws its menu in a PF2 font that gliffen-dump wrote: a CD image made
with grub-mkrescue loads the font with loadfont, switches to gfxterm and
shows a menu; qemu boots it, and the screen from the monitor's screendump
must show the text of an entry glyph for glyph as the console font draws it.

The entry searched for is not the selected one (GRUB draws that one
inverted), but the one below it: the selected entry's bar fills its row of
cells, and so shows where the rows of cells are; the text found must start
on the next row, so that a glyph drawn a row too high or too low in its cell
(a wrong ascent or offset) fails even where the text is right. Its text mixes ASCII with Greek and Cyrillic capitals that share
their glyph with a Latin one in the font, so that code points pointing at
one glyph's pixels are drawn too.

Exit status: 0 when the text shows, 1 when it does not, 77 (the skip status
ctest is told of) when grub-mkrescue, GRUB's BIOS modules, xorriso or qemu
is missing on this machine.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from qemuscreen import (die_with_parent, glyphs_by_code_point, monitor_command,  # noqa: E402
                        read_ppm, read_psf)

SKIP = 77

FONT = "/usr/share/consolefonts/Uni3-Terminus32x16.psf.gz"
FONT_NAME = "gliffen-test"
# GRUB's own name of the font: the family, "Regular" and the size.
GRUB_FONT_NAME = f"{FONT_NAME} Regular 32"
SELECTED = "the selected entry"
TEXT = "Boot {x_y} 0123456789 <ΑΚΟΤ> ЖЯ ok?"
GFX_MODE = "1024x768"

BOOT_TIMEOUT = 150  # seconds from qemu's start to the menu under TCG on a busy machine
SHOT_INTERVAL = 2
MONITOR_TIMEOUT = 30  # seconds for the monitor to answer

GRUB_CFG = f"""insmod all_video
insmod gfxterm
loadfont /boot/grub/fonts/{FONT_NAME}.pf2
set gfxmode={GFX_MODE}
set gfxterm_font="{GRUB_FONT_NAME}"
terminal_output gfxterm
set timeout=-1
menuentry "{SELECTED}" {{ true }}
menuentry "{TEXT}" {{ true }}
"""


class Skip(Exception):
    pass


def find_tools():
    tools = {"grub-mkrescue": shutil.which("grub-mkrescue"), "xorriso": shutil.which("xorriso"),
             "qemu": shutil.which("qemu-system-x86_64")}
    missing = [name for name, path in tools.items() if not path]
    if not os.path.isdir("/usr/lib/grub/i386-pc"):
        missing.append("GRUB's BIOS modules (/usr/lib/grub/i386-pc)")
    if not os.path.exists(FONT):
        missing.append(FONT)
    if missing:
        raise Skip(f"not installed: {', '.join(missing)} "
                   "(Debian: grub-common grub-pc-bin xorriso mtools qemu-system-x86 console-setup-linux)")
    return tools


def run(command, cwd=None):
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: exit {done.returncode}: {done.stderr.strip()}")
    return done


def make_image(tools, dump, work):
    root = os.path.join(work, "root")
    shutil.rmtree(root, ignore_errors=True)
    fonts = os.path.join(root, "boot", "grub", "fonts")
    os.makedirs(fonts)
    run([dump, "--format", "pf2", "--name", FONT_NAME, FONT, os.path.join(fonts, FONT_NAME + ".pf2")])
    with open(os.path.join(root, "boot", "grub", "grub.cfg"), "w", encoding="utf-8") as f:
        f.write(GRUB_CFG)
    image = os.path.join(work, "grub.iso")
    # No fonts, locales or themes of GRUB's own: the menu has ours or none.
    run([tools["grub-mkrescue"], "--fonts=", "--locales=", "--themes=", "-o", image, root])
    return image


# ------------------------------------------------------------- the search

def text_strip(font, text):
    """The text's pixels as rows of bits, a cell per character, from the
    console font's first glyph for each code point."""
    width, height, glyphs, codes = font
    table = glyphs_by_code_point(codes)
    missing = [c for c in text if ord(c) not in table]
    if missing:
        raise RuntimeError(f"the font has no glyph for {''.join(missing)!r}")
    cells = [glyphs[min(table[ord(c)])] for c in text]
    return [[bit for cell in cells for bit in cell[y]] for y in range(height)]


def find_strip(screen, strip):
    """Where the strip shows exactly, set and clear pixels alike, against the
    background (the colour most of the screen has): (x, y) or None."""
    screen_w, screen_h, pixels = screen
    counts = {}
    for pixel in pixels[::97]:
        counts[pixel] = counts.get(pixel, 0) + 1
    background = max(counts, key=counts.get)
    lit = [pixel != background for pixel in pixels]
    strip_h, strip_w = len(strip), len(strip[0])
    first_y = next(y for y, row in enumerate(strip) if any(row))
    first_x = strip[first_y].index(1)
    for at, on in enumerate(lit):
        if not on:
            continue
        x0, y0 = at % screen_w - first_x, at // screen_w - first_y
        if x0 < 0 or y0 < 0 or x0 + strip_w > screen_w or y0 + strip_h > screen_h:
            continue
        if all(lit[(y0 + y) * screen_w + x0:(y0 + y) * screen_w + x0 + strip_w] == [b == 1 for b in row]
               for y, row in enumerate(strip)):
            return x0, y0
    return None


def cell_row_faults(screen, where, strip):
    """Whether the strip starts on the cell row under the selected entry's
    bar: one cell high and ending just above the strip, seen in the strip's
    last column, which the shorter selected text does not reach."""
    screen_w, _, pixels = screen
    x0, y0 = where
    height, column = len(strip), x0 + len(strip[0]) - 1
    bar = pixels[(y0 - 1) * screen_w + column]
    rows = [pixels[y * screen_w + column] == bar for y in range(y0 - height - 1, y0 + 1)]
    if rows == [False] + [True] * height + [False]:
        return []
    seen = "".join("#" if on else "." for on in rows)
    return [f"the selected entry's bar above the text is not one cell ({height} pixels) high ending "
            f"just above it: column {column}, rows {y0 - height - 1} to {y0}: {seen}"]


# ------------------------------------------------------------ driving qemu

def boot_and_search(tools, image, strip, work):
    """Boots the image and takes the screen every few seconds until the strip
    shows or the time is up. Returns (where or None, seconds, the last screen
    file, the last screen)."""
    sockets = tempfile.mkdtemp(prefix="gliffen-grub-")
    monitor = os.path.join(sockets, "monitor")
    command = [tools["qemu"], "-accel", "tcg", "-m", "128", "-display", "none", "-vga", "std",
               "-cdrom", image, "-boot", "d", "-serial", "null", "-no-reboot",
               "-monitor", f"unix:{monitor},server=on,wait=off"]
    started = time.monotonic()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
    shot = os.path.join(work, "screen.ppm")
    where, screen = None, None
    try:
        while where is None and time.monotonic() - started < BOOT_TIMEOUT:
            time.sleep(SHOT_INTERVAL)
            if process.poll() is not None:
                raise RuntimeError(f"qemu ended: {process.stdout.read().decode(errors='replace')}")
            if not os.path.exists(monitor):
                continue
            if os.path.exists(shot):
                os.remove(shot)
            monitor_command(monitor, f"screendump {shot}", MONITOR_TIMEOUT)
            if os.path.exists(shot):
                screen = read_ppm(shot)
                where = find_strip(screen, strip)
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        shutil.rmtree(sockets, ignore_errors=True)
    return where, time.monotonic() - started, shot, screen


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True, help="gliffen-dump")
    parser.add_argument("--work", required=True, help="folder for the image and the screen")
    args = parser.parse_args()
    try:
        tools = find_tools()
    except Skip as why:
        print(f"GRUB test skipped: {why}")
        return SKIP
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    try:
        strip = text_strip(read_psf(FONT), TEXT)
        image = make_image(tools, os.path.abspath(args.dump), work)
        where, seconds, shot, screen = boot_and_search(tools, image, strip, work)
    except (RuntimeError, OSError, ValueError) as why:
        print(f"GRUB test: {why}")
        return 1
    if where is None:
        print(f"GRUB test: {TEXT!r} in {os.path.basename(FONT)} is not on the screen after "
              f"{seconds:.0f} s; the last screen is {shot}")
        return 1
    faults = cell_row_faults(screen, where, strip)
    for fault in faults:
        print(f"GRUB test: {fault}; the screen is {shot}")
    if faults:
        return 1
    print(f"GRUB drew {TEXT!r} in {os.path.basename(FONT)} at x={where[0]} y={where[1]} "
          f"within {seconds:.1f} s; the screen is {shot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
