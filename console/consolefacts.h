// consolefacts.h - what the Linux consoles load and how they draw it: the
// one place every program takes these facts from (gliffen-check holds fonts
// against them, gliffen-import fits fonts to them, gliffen-install refuses
// what a target cannot load).
//
// Where each fact comes from is said beside it. A fact about the kernel or
// setfont is learned from the real thing (the console test boots Debian's
// kernel under qemu and loads fonts with kbd's setfont) or from the kernel's
// own source where no kernel of that version is booted here.
#ifndef GLIFFEN_CONSOLE_CONSOLEFACTS_H
#define GLIFFEN_CONSOLE_CONSOLEFACTS_H

#include <cstdint>

// Glyph counts, as Linux 6.1 and kbd's setfont 2.5 were seen to load them
// (the console test's count table, in VGA text mode and on the framebuffer
// alike). Both consoles take exactly 256 or 512 glyphs and refuse any other
// count (the font operation answers EINVAL). setfont then prints an error
// ("put_font_kdfontop: ioctl(KDFONTOP)") and, for a font exactly 8 pixels
// wide of at most 512 glyphs, loads it again through the older font
// interface, which pads it with blank glyphs: 97 glyphs load as 256, 300
// and 494 as 512, with status 0. Any other font stays refused (status 71):
// 97 glyphs of 6 x 12, 300 of 9 x 16, 97, 300 and 494 of 16 x 32, 600 of
// 8 x 16. A font of no glyphs setfont refuses itself ("zero input font
// length", status 65).
inline constexpr std::uint64_t console_glyphs_small = 256;
inline constexpr std::uint64_t console_glyphs_max = 512;
inline constexpr std::uint32_t console_padded_width = 8;

// The glyphs the console holds once setfont has loaded a font of `glyphs`
// glyphs `width` pixels wide: 256 or 512, or 0 when the font is refused.
constexpr std::uint64_t console_loaded_glyphs(std::uint64_t glyphs, std::uint32_t width)
{
    if (glyphs == console_glyphs_small || glyphs == console_glyphs_max) return glyphs;
    if (width != console_padded_width || glyphs == 0 || glyphs > console_glyphs_max) return 0;
    return glyphs < console_glyphs_small ? console_glyphs_small : console_glyphs_max;
}

// True when the kernel takes the count as it is, without setfont's error
// and second try.
constexpr bool console_takes_glyphs(std::uint64_t glyphs)
{
    return glyphs == console_glyphs_small || glyphs == console_glyphs_max;
}

// The count a console font of `glyphs` glyphs is padded to with blank ones
// so that the kernel takes it whatever its width; 0 past 512.
constexpr std::uint64_t console_padded_glyphs(std::uint64_t glyphs)
{
    if (glyphs > console_glyphs_max) return 0;
    return glyphs <= console_glyphs_small ? console_glyphs_small : console_glyphs_max;
}

// The glyph the kernel clears and pads the screen with, whatever the
// Unicode table says.
inline constexpr std::uint32_t console_space_glyph = 32;
// Positions 0 to 31, which control characters reach through the
// direct-to-font map.
inline constexpr std::uint32_t console_control_glyphs = 32;

// Cell sizes. Through the font operation that setfont 2.5 and Linux 6.1
// use, glyphs are 1 to 32 pixels each way (setfont refuses larger ones
// itself, "Font is too big"). VGA text mode loads only glyphs 8 pixels wide
// and at most 32 rows (its character generator holds 32 rows a glyph).
// The framebuffer console of later kernels takes up to 64 x 128 from a
// setfont that passes them (drivers/video/fbdev/core/fbcon.c, fbcon_set_font;
// drivers/tty/vt/vt.c, the font operation's limits).
inline constexpr std::uint32_t console_classic_max_size = 32;
inline constexpr std::uint32_t console_vga_width = 8;
inline constexpr std::uint32_t console_vga_max_height = 32;
inline constexpr std::uint32_t console_fb_max_width = 64;
inline constexpr std::uint32_t console_fb_max_height = 128;
// The first kernel whose framebuffer console takes cells past 32 x 32.
inline constexpr unsigned console_large_cells_major = 6;
inline constexpr unsigned console_large_cells_minor = 2;

// Whether kernel `major`.`minor` loads a framebuffer font past 32 x 32
// (up to console_fb_max_width x console_fb_max_height).
constexpr bool console_kernel_takes_large_cells(unsigned major, unsigned minor)
{
    return major > console_large_cells_major ||
           (major == console_large_cells_major && minor >= console_large_cells_minor);
}

// Who loads a cell past console_classic_max_size either way, in the words of
// the programs' warnings. Linux 6.1 with setfont 2.5.1 (Debian 12) answers
// "Font is too big" (booted under qemu); the font operation for glyphs
// taller than 32 rows, which setfont 2.6 and later use, came after 6.1
// (drivers/tty/vt/vt.c), and fbcon takes glyphs wider than 32 pixels from
// Linux 6.9 (drivers/video/fbdev/core/fbcon.c).
inline constexpr const char *console_large_cell_loaders =
    "only the framebuffer console of a kernel newer than Linux 6.1 loads it, through setfont 2.6 or later "
    "(glyphs wider than 32 pixels from Linux 6.9); Linux 6.1 with setfont 2.5 (Debian 12) refuses it, "
    "\"Font is too big\", and VGA text mode never loads it";

// VGA text mode draws cells 9 pixels wide and repeats a glyph's 8th column
// into the 9th only for glyphs 0xC0 to 0xDF of each 256 (line graphics);
// elsewhere the 9th column is blank.
inline constexpr std::uint32_t console_repeated_first = 0xC0;
inline constexpr std::uint32_t console_repeated_last = 0xDF;

constexpr bool console_repeats_ninth_column(std::uint64_t glyph)
{
    return (glyph & 0xFF) >= console_repeated_first && (glyph & 0xFF) <= console_repeated_last;
}

// Box drawings and blocks that join their neighbour across the cell's right
// edge, and so want the 9th column repeated on VGA: the diagonals U+2571 to
// U+2573 and the shades U+2591 to U+2593 draw no line along a row.
constexpr bool console_joins_right(std::uint32_t cp)
{
    return (cp >= 0x2500 && cp <= 0x2570) || (cp >= 0x2574 && cp <= 0x2590) || (cp >= 0x2594 && cp <= 0x259F);
}

// The console's Unicode map holds 16-bit values (struct unipair in
// <linux/kd.h>): a code point past U+FFFF never reaches a glyph.
inline constexpr std::uint32_t console_last_code_point = 0xFFFF;

#endif
