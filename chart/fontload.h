// fontload.h - reading the font a chart shows: a PSF1 or PSF2 file,
// gzip-compressed or not, or a font description, which is read with the
// converter's own reader so that the chart shows exactly the font gliffen
// would write from it.
#ifndef GLIFFEN_CHART_FONTLOAD_H
#define GLIFFEN_CHART_FONTLOAD_H

#include <cstdio>
#include <string>

#include "psf.h"

// A font record that releases itself.
struct loaded_font {
    psf_file psf;
    loaded_font() { psf_file_new(&psf); }
    ~loaded_font() { psf_file_delete(&psf); }
    loaded_font(const loaded_font &) = delete;
    loaded_font &operator=(const loaded_font &) = delete;
};

// Reads a font from `in` into `font` (which must be empty). Returns an empty
// text on success, else a one-line message without the program name.
// The converter writes its line diagnostics ("Line N: ...") to standard
// error as it does in gliffen.
std::string load_font(loaded_font &font, std::FILE *in);

#endif
