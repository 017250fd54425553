// record.cpp - the record's file, the saved bytes and their return.
#include "record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output.h"

namespace {

// Written as the first line by write_record; load_record skips it like any line starting with '#'.
constexpr std::string_view record_header = "# gliffen-install: what an install changed, for --undo";
// A larger record file makes read_target_file return EFBIG and load_record fail.
constexpr std::size_t max_record_bytes = 1u << 20;

std::string record_file() { return std::string(record_folder) + "/changes"; }
// Saved names are the decimal numbers handed out by next_saved, so saved/3 holds the third old
// copy.
std::string saved_file(std::string_view name) { return std::string(record_folder) + "/saved/" + std::string(name); }

// Copies the host file `from` onto the target's `path` through the output
// layer (the target's file replaced whole). 0 or an error number.
int copy_onto(const std::string &from, const std::string &to)
{
    // `from` is already a name on this machine, such as one host_path gave, so a plain open is
    // used here.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    output_scope out;
    int error = output_scope_open(out, to.c_str());
    char buffer[65536];
    // The loop stops at the first error; an EINTR read is simply retried, and a read of 0 bytes
    // ends the copy.
    while (error == 0) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        if (std::fwrite(buffer, 1, static_cast<std::size_t>(n), out.file.stream) != static_cast<std::size_t>(n))
            error = errno ? errno : EIO;
    }
    ::close(in);
    // When the output never opened, its open error is returned; otherwise output_scope_end is
    // handed any read or write error and its result is returned.
    return out.open ? output_scope_end(out, error) : error;
}

// Reads one line as "changed N /path", "added /path" or "folder /path"; the path is the rest of
// the line, spaces included. Example: "changed 3 /etc/vconsole.conf" gives kind changed, saved
// "3", path "/etc/vconsole.conf". The saved name must be non-empty and hold no '/', so saved_file
// always stays inside saved/; a path that is not absolute fails the line.
bool parse_line(std::string_view line, record_entry &entry)
{
    auto take_word = [&](std::string_view &word) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return false;
        word = line.substr(0, space);
        line.remove_prefix(space + 1);
        return true;
    };
    std::string_view kind, saved;
    if (!take_word(kind)) return false;
    if (kind == "changed") {
        if (!take_word(saved) || saved.empty() || saved.find('/') != std::string_view::npos) return false;
        entry.kind = record_kind::changed;
        entry.saved = saved;
    } else if (kind == "added") {
        entry.kind = record_kind::added;
    } else if (kind == "folder") {
        entry.kind = record_kind::folder;
    } else {
        return false;
    }
    entry.path = line;
    return line.starts_with('/');
}

// Puts one entry back. Empty text, or what went wrong.
std::string undo_one(const target_root &target, const record_entry &entry)
{
    std::string error;
    const std::string host = host_path(target, entry.path, error);
    // When the path cannot be named, an added file or a folder leaves nothing to remove and counts
    // as done, but a changed file's old bytes cannot go back, so that is an error.
    if (host.empty()) return entry.kind == record_kind::changed ? error : std::string();
    switch (entry.kind) {
    case record_kind::changed: {
        std::string saved_error;
        const std::string saved = host_path(target, saved_file(entry.saved), saved_error);
        if (saved.empty()) return saved_error;
        if (int failure = copy_onto(saved, host)) return target_error(entry.path, failure);
        return {};
    }
    case record_kind::added:
        // A file that is already gone counts as removed.
        if (::unlink(host.c_str()) != 0 && errno != ENOENT) return target_error(entry.path, errno);
        return {};
    case record_kind::folder:
        // A folder that holds files of others now stays.
        if (::rmdir(host.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
            return target_error(entry.path, errno);
        return {};
    }
    return {};
}

}  // namespace

// host_path names a file that does not exist yet inside its folder, so this both creates and
// replaces files; a short fwrite is handed to output_scope_end, which settles the result.
std::string write_target_file(const target_root &target, std::string_view path, std::string_view bytes)
{
    std::string error;
    const std::string host = host_path(target, path, error);
    if (host.empty()) return error;
    output_scope out;
    if (int failure = output_scope_open(out, host.c_str())) return target_error(path, failure);
    int failure = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.file.stream) != bytes.size()) failure = errno ? errno : EIO;
    if ((failure = output_scope_end(out, failure))) return target_error(path, failure);
    return {};
}

std::string load_record(const target_root &target, change_record &record)
{
    std::string text;
    const int error = read_target_file(target, record_file(), max_record_bytes, text);
    // No record file is an empty record, with on_disk left false.
    if (error == ENOENT) return {};
    if (error) return target_error(record_file(), error);
    record.on_disk = true;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        // Steps past the newline; a last line with no newline ends the loop once `at` passes the
        // text's end.
        at = end + 1;
        if (line.empty() || line.starts_with('#')) continue;
        record_entry entry;
        // One unreadable line refuses the whole record, so no undo works from half of it.
        if (!parse_line(line, entry)) return record_file() + ": not a record this program wrote";
        if (entry.kind == record_kind::changed)
            record.next_saved = std::max(record.next_saved, static_cast<unsigned>(std::atoi(entry.saved.c_str())) + 1);
        record.entries.push_back(std::move(entry));
    }
    return {};
}

bool is_recorded(const change_record &record, std::string_view path)
{
    // Folder entries do not count, so a path recorded only as a folder made can still get its own
    // file entry.
    return std::any_of(record.entries.begin(), record.entries.end(),
                       [&](const record_entry &e) { return e.kind != record_kind::folder && e.path == path; });
}

std::vector<std::string> added_files(const change_record &record)
{
    std::vector<std::string> paths;
    for (const record_entry &e : record.entries)
        if (e.kind == record_kind::added) paths.push_back(e.path);
    return paths;
}

// Walks each prefix of the path in turn: for "/var/lib/gliffen", find from index 2 gives "/var",
// then "/var/lib", then npos gives the whole path and ends the loop. Each folder made is recorded
// after its parent, so undoing in reverse removes the deepest first. Any existing non-folder on
// the way fails with ENOTDIR.
std::string make_folders(const target_root &target, change_record &record, std::string_view path)
{
    for (std::size_t slash = 1; slash != std::string_view::npos;) {
        slash = path.find('/', slash + 1);
        const std::string_view folder = path.substr(0, slash);
        const entry_kind kind = kind_of(target, folder);
        if (kind == entry_kind::directory) continue;
        if (kind != entry_kind::missing) return target_error(folder, ENOTDIR);
        std::string error;
        const std::string host = host_path(target, folder, error);
        if (host.empty()) return error;
        // The mode is 0755 before the process umask applies.
        if (::mkdir(host.c_str(), 0755) != 0) return target_error(folder, errno);
        record.entries.push_back({record_kind::folder, std::string(folder), {}});
    }
    return {};
}

std::string keep_old(const target_root &target, change_record &record, std::string_view path)
{
    // Only the first change of a path is recorded, so undo goes back to the state before the first
    // install.
    if (is_recorded(record, path)) return {};
    const entry_kind kind = kind_of(target, path);
    if (kind == entry_kind::missing) {
        record.entries.push_back({record_kind::added, std::string(path), {}});
        return {};
    }
    if (kind != entry_kind::file) return std::string(path) + ": not a regular file";
    const std::string name = std::to_string(record.next_saved);
    std::string error;
    const std::string from = host_path(target, path, error);
    // When `from` could not be named, `to` stays empty and the first call's error is returned.
    const std::string to = from.empty() ? std::string() : host_path(target, saved_file(name), error);
    if (to.empty()) return error;
    if (int failure = copy_onto(from, to)) return target_error(saved_file(name), failure);
    // The number is used up only after the copy succeeds, so a failed copy's number is tried again
    // next time.
    ++record.next_saved;
    record.entries.push_back({record_kind::changed, std::string(path), name});
    return {};
}

// The entry's saved name is read before the erase invalidates the reference; a failed unlink of
// the saved copy is ignored.
void forget_entry(const target_root &target, change_record &record, std::size_t index)
{
    const record_entry &entry = record.entries[index];
    if (entry.kind == record_kind::changed) {
        std::string error;
        const std::string saved = host_path(target, saved_file(entry.saved), error);
        if (!saved.empty()) ::unlink(saved.c_str());
    }
    record.entries.erase(record.entries.begin() + static_cast<std::ptrdiff_t>(index));
}

// One line per entry in record order, in the format parse_line reads back.
std::string write_record(const target_root &target, change_record &record)
{
    std::string text(record_header);
    text += '\n';
    for (const record_entry &e : record.entries) {
        switch (e.kind) {
        case record_kind::added: text += "added "; break;
        case record_kind::changed: text += "changed " + e.saved + " "; break;
        case record_kind::folder: text += "folder "; break;
        }
        text += e.path + '\n';
    }
    std::string error = write_target_file(target, record_file(), text);
    if (error.empty()) record.on_disk = true;
    return error;
}

std::vector<std::string> undo_entries(const target_root &target, change_record &record, std::size_t first)
{
    std::vector<std::string> problems;
    // Runs undo_one on every entry from `first` on whose kind differs from the one given, last
    // first, gathering each problem.
    auto undo = [&](record_kind kinds_other_than) {
        for (std::size_t i = record.entries.size(); i-- > first;)
            if (record.entries[i].kind != kinds_other_than)
                if (std::string problem = undo_one(target, record.entries[i]); !problem.empty())
                    problems.push_back(std::move(problem));
    };
    undo(record_kind::folder);  // the files first
    // Before this point no saved copy or record line has been removed, so a failed step can be
    // retried.
    if (!problems.empty()) return problems;  // the record stays whole, for another --undo
    for (std::size_t i = record.entries.size(); i-- > first;)
        if (record.entries[i].kind == record_kind::changed) {
            std::string error;
            const std::string saved = host_path(target, saved_file(record.entries[i].saved), error);
            // The saved copies of changed files are needed no longer once their bytes are back;
            // failures to remove them are ignored.
            if (!saved.empty()) ::unlink(saved.c_str());
        }
    if (first == 0) {
        std::string error;
        const std::string host = host_path(target, record_file(), error);
        if (!host.empty()) ::unlink(host.c_str());
        record.on_disk = false;
    }
    // Then the folders, the deepest first.
    for (std::size_t i = record.entries.size(); i-- > first;)
        if (record.entries[i].kind == record_kind::folder) undo_one(target, record.entries[i]);
    record.entries.resize(first);
    // With `first` 0 the record file was removed and on_disk cleared, so nothing is rewritten;
    // otherwise the kept entries are written back.
    if (first > 0 || record.on_disk)
        if (std::string error = write_record(target, record); !error.empty()) problems.push_back(error);
    return problems;
}
