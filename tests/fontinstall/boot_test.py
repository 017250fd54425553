#!/usr/bin/env python3
"""gliffen-install proved on a real Debian 12 system: the cached root
(made by make-debian-root.sh) copied, a 16x32 font made with gliffen-import
installed into it with --root, the root made into an ext4 image and booted
under qemu with its own kernel and initramfs on the framebuffer; tty1's
login prompt is read from qemu's screendump cell by cell in the installed
font. Then --undo, which must give back every byte of the files it touched,
and a second boot shows the prompt in the system's old font.

Exit status: 0 when both boots show what they should, 1 when one does not,
77 (ctest's skip status) when the root, qemu, mke2fs or root's rights are
missing, with the reason printed.
"""

import argparse
import collections
import glob
import os
import shutil
import struct
import subprocess
import sys
import time
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from qemuscreen import die_with_parent, monitor_command, read_ppm, read_psf  # noqa: E402

SKIP = 77
BOOT_TIMEOUT = 600   # seconds to the login prompt under TCG on a busy machine
POLL_SECONDS = 5
MONITOR_TIMEOUT = 60  # seconds for the monitor to answer
PROMPT = "gliffen login:"
OUTLINE_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
# The folders of the root that an install may touch: the same before the
# install and after its undo, byte for byte.
COMPARED = ["etc", "boot", "var/lib", "usr/share/consolefonts"]


class Skip(Exception):
    pass


def run(command, **kwargs):
    print("$", " ".join(command), flush=True)
    subprocess.run(command, check=True, **kwargs)


def write_png(shot, path):
    """The screen as a PNG file, for a person to look at."""
    width, height, pixels = shot
    rows = b"".join(b"\0" + b"".join(pixels[y * width:(y + 1) * width]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def screen_text(shot, font):
    """The screen read cell by cell: each cell's pixels (those not of the
    background colour) matched against the font's glyphs; '?' for a cell
    that no glyph draws (the cursor, or another font)."""
    width, height, pixels = shot
    cell_width, cell_height, glyphs, codes = font
    background = collections.Counter(pixels).most_common(1)[0][0]
    chars = {}
    for glyph, points in zip(glyphs, codes):
        if points and glyph not in chars:
            chars[glyph] = chr(points[0])
    blank = tuple(tuple(0 for _ in range(cell_width)) for _ in range(cell_height))
    chars.setdefault(blank, " ")
    lines = []
    for row in range(height // cell_height):
        line = ""
        for column in range(width // cell_width):
            x0, y0 = column * cell_width, row * cell_height
            cell = tuple(tuple(int(pixels[(y0 + y) * width + x0 + x] != background) for x in range(cell_width))
                         for y in range(cell_height))
            line += chars.get(cell, "?")
        lines.append(line.rstrip())
    return lines


def boot(root, image, fonts, work, label):
    """Boots the image with the root's kernel and initramfs until tty1 shows
    the login prompt in one of `fonts` (name -> font); returns the name of
    the font it was read in and the screen's text."""
    kernel = sorted(glob.glob(os.path.join(root, "boot", "vmlinuz-*")))[-1]
    initrd = sorted(glob.glob(os.path.join(root, "boot", "initrd.img-*")))[-1]
    monitor = os.path.join(work, f"monitor-{label}")
    serial = os.path.join(work, f"serial-{label}.log")
    shot_path = os.path.join(work, f"screen-{label}.ppm")
    if os.path.exists(monitor):
        os.remove(monitor)
    command = ["qemu-system-x86_64", "-accel", "tcg", "-m", "1024", "-display", "none", "-vga", "std",
               "-drive", f"file={image},format=raw,if=virtio", "-kernel", kernel, "-initrd", initrd,
               "-append", "root=/dev/vda rw console=ttyS0 vga=0x317 consoleblank=0 quiet",
               "-serial", f"file:{serial}", "-monitor", f"unix:{monitor},server=on,wait=off",
               "-no-reboot"]
    print("$", " ".join(command), flush=True)
    started = time.monotonic()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
    try:
        lines = []
        while time.monotonic() - started < BOOT_TIMEOUT:
            time.sleep(POLL_SECONDS)
            if process.poll() is not None:
                raise RuntimeError(f"qemu ended ({process.returncode}) before the login prompt")
            if not os.path.exists(monitor):
                continue
            monitor_command(monitor, f"screendump {shot_path}", MONITOR_TIMEOUT)
            shot = read_ppm(shot_path)
            for name, font in fonts.items():
                lines = screen_text(shot, font)
                if any(PROMPT in line for line in lines):
                    png = shot_path[:-4] + ".png"
                    write_png(shot, png)
                    print(f"{label}: login prompt in the font {name} after "
                          f"{time.monotonic() - started:.0f} s ({shot[0]}x{shot[1]}, {png})", flush=True)
                    return name, lines
        with open(serial, errors="replace") as f:
            sys.stdout.write(f.read()[-3000:])
        raise RuntimeError(f"{label}: no login prompt in {', '.join(fonts)} on tty1 after {BOOT_TIMEOUT} s; "
                           f"the last screen: {shot_path}")
    finally:
        process.kill()
        process.wait()


def make_image(root, image):
    if os.path.exists(image):
        os.remove(image)
    run(["mke2fs", "-q", "-F", "-t", "ext4", "-d", root, "-L", "root", image, "2G"])


def boots_in(root, image, fonts, work, label, expected, failure):
    """Makes the root into the image and boots it; whether tty1 shows its
    login prompt in the font named `expected` (else prints failure)."""
    make_image(root, image)
    name, lines = boot(root, image, fonts, work, label)
    print("\n".join(line for line in lines if line))
    if name != expected:
        print(f"FAIL: {failure}")
        return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--install", required=True)
    parser.add_argument("--importer", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--root-cache", default=os.path.join(
        os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "gliffen", "debian12"))
    args = parser.parse_args()
    try:
        if os.geteuid() != 0:
            raise Skip("installing into the root runs its commands through chroot, which needs root")
        for tool in ("qemu-system-x86_64", "mke2fs"):
            if shutil.which(tool) is None:
                raise Skip(f"{tool} is missing")
        if not glob.glob(os.path.join(args.root_cache, "boot", "vmlinuz-*")):
            raise Skip(f"no Debian root in {args.root_cache} (tests/fontinstall/make-debian-root.sh makes it)")
        if not os.path.exists(OUTLINE_FONT):
            raise Skip(f"{OUTLINE_FONT} is missing (fonts-dejavu-core)")
    except Skip as reason:
        print("skipped:", reason)
        return SKIP

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    root = os.path.join(work, "root")
    image = os.path.join(work, "root.img")
    font_path = os.path.join(work, "dejavu16x32.psf")
    begun = time.monotonic()
    run(["cp", "-a", args.root_cache, root])
    run([args.importer, "--psf", "--glyphs", "512", "--height", "32", "--width", "16", OUTLINE_FONT, font_path],
        stderr=subprocess.DEVNULL)
    run([args.install, "--root", root, font_path])
    installed = read_psf(os.path.join(root, "usr/share/consolefonts/dejavu16x32.psf.gz"))
    if installed[:2] != (16, 32):
        print(f"installed font is {installed[0]}x{installed[1]}, not 16x32")
        return 1
    old = read_psf(glob.glob(os.path.join(root, "etc/console-setup/cached_Uni2-Fixed16.psf.gz"))[0])
    fonts = {"installed": installed, "old": old}
    if not boots_in(root, image, fonts, work, "installed", "installed",
                    "the first boot shows the old font"):
        return 1

    run([args.install, "--root", root, "--undo"])
    for part in COMPARED:
        differ = subprocess.run(["diff", "-r", "--no-dereference", os.path.join(args.root_cache, part),
                                 os.path.join(root, part)], capture_output=True, text=True)
        if differ.returncode != 0:
            print(f"FAIL: after --undo, /{part} differs from before the install:\n{differ.stdout[:2000]}")
            return 1
    if not boots_in(root, image, fonts, work, "undone", "old",
                    "after --undo the boot still shows the installed font"):
        return 1
    print(f"passed in {time.monotonic() - begun:.0f} s")
    # The root and its image are some 3 GB of disk; the screens stay.
    shutil.rmtree(root)
    os.remove(image)
    return 0


if __name__ == "__main__":
    sys.exit(main())
