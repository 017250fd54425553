// description.h - a console font written as a font description, the text
// that gliffen turns into a PSF file.
#ifndef GLIFFEN_IMPORT_DESCRIPTION_H
#define GLIFFEN_IMPORT_DESCRIPTION_H

#include <string>
#include <string_view>

#include "choose.h"

// Appends the whole description to `out`: a comment naming the sources,
// the header, and for each glyph a comment naming it, its Unicode line and
// its rows.
void append_description(std::string &out, const console_font &font, std::string_view sources);

#endif
