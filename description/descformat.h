// descformat.h - the words and limits of the font description, written once
// for the converter's reader and for every writer of descriptions, so that
// what one writes the other reads.
//
// A description is lines of text. "%PSF2" opens the header, a line of
// "Name: value" pairs each; every later line starting with "%" ends the
// header or a glyph, except "%STOP", which ends the description. A glyph
// holds a "Unicode" and a "Bitmap" pair, the bitmap drawn with "#" for a set
// pixel and "-" for a clear one, on as many lines as wanted. "//" starts a
// comment, up to the line's end.
#ifndef GLIFFEN_DESCFORMAT_H
#define GLIFFEN_DESCFORMAT_H

#include <cstddef>
#include <string_view>

// Of each line the reader sees the first DESC_LINE_MAX_TEXT bytes; the
// rest of the line is read and thrown away.
inline constexpr std::size_t DESC_LINE_MAX_TEXT = 1999;

inline constexpr char DESC_SECTION_MARK = '%';
inline constexpr std::string_view DESC_BEGIN = "%PSF2";
inline constexpr std::string_view DESC_STOP = "%STOP";
inline constexpr std::string_view DESC_COMMENT = "//";
inline constexpr std::string_view DESC_NAME_END = ": ";

// Header names.
inline constexpr std::string_view DESC_VERSION = "Version";
inline constexpr std::string_view DESC_FLAGS = "Flags";
inline constexpr std::string_view DESC_WIDTH = "Width";
inline constexpr std::string_view DESC_HEIGHT = "Height";
inline constexpr std::string_view DESC_LENGTH = "Length";

// Glyph names.
inline constexpr std::string_view DESC_UNICODE = "Unicode";
inline constexpr std::string_view DESC_BITMAP = "Bitmap";

// Drawing characters.
inline constexpr char DESC_PIXEL_SET = '#';
inline constexpr char DESC_PIXEL_CLEAR = '-';

// A description is text. The programs that tell a font by its content take
// input that begins with a NUL byte for none: the reader would take such a
// line as empty, and an endless run of NUL bytes (/dev/zero) for ever.
inline bool desc_may_begin(std::string_view head)
{
    return head.empty() || head.front() != '\0';
}

// Why such input is refused.
inline constexpr const char *DESC_NOT_TEXT = "not a font: it begins with a NUL byte, and a font description is text";

#endif
