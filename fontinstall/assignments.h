// assignments.h - setting variables in a configuration file of shell-style
// assignments (/etc/default/console-setup, /etc/vconsole.conf), keeping
// every other line as it was, byte for byte.
#ifndef GLIFFEN_FONTINSTALL_ASSIGNMENTS_H
#define GLIFFEN_FONTINSTALL_ASSIGNMENTS_H

#include <span>
#include <string>
#include <string_view>
#include <vector>

// A variable and the text written after its "=" (quoted by the caller
// where the file's reader wants quotes).
struct assignment {
    std::string_view name;
    std::string value;
};

// The text with every assignment of each name (a line "NAME=...", after
// blanks or "export " too) replaced by NAME=value, and the names not assigned
// anywhere appended at the end. Each replaced line keeps its own line end
// (LF or CR LF); an appended one takes the file's first line end, after one
// is added to a last line that had none. `shown` gets one line for each
// change: "NAME=value (was: old line)" or "NAME=value (added)".
std::string set_assignments(std::string_view text, std::span<const assignment> settings,
                            std::vector<std::string> &shown);

// The value of the last assignment of `name`, unquoted, or an empty text.
std::string assigned_value(std::string_view text, std::string_view name);

#endif
