// pf2write.h - a font record written as a PF2 font, the bitmap font GRUB
// loads with `loadfont` and draws its menu and terminal in.
//
// The file is a run of sections, each a 4-byte name and a 32-bit big-endian
// length: FILE ("PFF2"), NAME, FAMI, WEIG, SLAN, PTSZ, MAXW, MAXH, ASCE,
// DESC, CHIX (an entry of 9 bytes per code point, ascending: the code point,
// a flags byte of 0, the absolute offset of its glyph) and DATA, whose
// length is 0xFFFFFFFF: it runs to the end. A glyph is its width, height, x
// and y offsets from the origin on the baseline (y up to the glyph's lowest
// row) and advance, 16 bits each, big-endian, then its pixels row after row
// with no padding between rows.
//
// The cell is kept: every glyph advances by the cell width, MAXW x MAXH is
// the cell and ASCE + DESC its height, the baseline where the BDF export puts
// it. Each glyph is cropped to its ink, which changes nothing GRUB draws (it
// paints set pixels only, from the offsets), and a blank glyph is 0 x 0 but
// still advances. Code points of one glyph share its pixels: their entries
// point at one copy. NAME is "<name> Regular <height>" as GRUB's own font
// tool names a font of that family and size, FAMI the name, WEIG and SLAN
// "normal", PTSZ the cell height (its points at 72 dots per inch).
#ifndef GLIFFEN_FONTWRITE_PF2WRITE_H
#define GLIFFEN_FONTWRITE_PF2WRITE_H

#include <cstdio>
#include <string>
#include <string_view>

#include "fontglyphs.h"
#include "psf.h"

// Why the font cannot be written as PF2, or empty: no Unicode table (PF2
// finds glyphs by code point only), none of its code points a PF2 can
// hold, a cell GRUB cannot take, a file past PF2's 32-bit offsets, or
// glyph_rows_refusal. `codes` is font_glyph_codes(font), `name` the one
// write_pf2 will be given. May throw std::bad_alloc.
std::string pf2_refusal(const psf_file &font, const glyph_codes &codes, std::string_view name);

// Writes the font, which pf2_refusal accepted; `codes` is
// font_glyph_codes(font). Returns 0 or the errno of the first failed write.
// The stream is neither flushed nor closed. May throw std::bad_alloc.
int write_pf2(std::FILE *out, const psf_file &font, const glyph_codes &codes, std::string_view name);

#endif
