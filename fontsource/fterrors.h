// fterrors.h - what the readers through FreeType (ftfont.h, outline.h) say
// of its error codes.
#ifndef GLIFFEN_FONTSOURCE_FTERRORS_H
#define GLIFFEN_FONTSOURCE_FTERRORS_H

#include <string>

// FreeType's error code in words ("FreeType cannot read it (...)"); out of
// memory is thrown as std::bad_alloc.
std::string freetype_error_text(int error);

#endif
