// fterrors.cpp - FreeType's error codes in words, for its readers.
#include "fterrors.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <new>

namespace {

// FreeType's own words for its error codes (its library may be built
// without them, so the table is made here from its header).
const char *freetype_words(FT_Error error)
{
#undef FTERRORS_H_
#define FT_ERROR_START_LIST switch (error) {
#define FT_ERRORDEF(e, v, s) \
    case v:                  \
        return s;
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
    return nullptr;
}

}  // namespace

std::string freetype_error_text(int error)
{
    if (error == FT_Err_Out_Of_Memory) throw std::bad_alloc();
    if (error == FT_Err_Unknown_File_Format) return "FreeType does not know its format";
    const char *words = freetype_words(error);
    return "FreeType cannot read it (" + (words ? std::string(words) : "error " + std::to_string(error)) + ")";
}
