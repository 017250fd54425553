// record.h - the record of what an install changed in a target, kept in
// the target itself (/var/lib/gliffen/install/): each file it added, each
// file it changed with its old bytes (saved/N), each folder it made; --undo
// puts the old bytes back, removes what was added and then the record.
// A file is recorded once, at its first change, so that a second install
// over the first is undone to the state before either.
#ifndef GLIFFEN_FONTINSTALL_RECORD_H
#define GLIFFEN_FONTINSTALL_RECORD_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "target.h"

inline constexpr std::string_view record_folder = "/var/lib/gliffen/install";

enum class record_kind { added, changed, folder };

struct record_entry {
    record_kind kind = record_kind::added;
    std::string path;   // in the target
    std::string saved;  // changed: the name of its old bytes under saved/
};

struct change_record {
    std::vector<record_entry> entries;
    unsigned next_saved = 1;
    bool on_disk = false;  // the target holds it
};

// Reads the target's record; none is an empty record. Empty text on success.
std::string load_record(const target_root &target, change_record &record);

bool is_recorded(const change_record &record, std::string_view path);
std::vector<std::string> added_files(const change_record &record);

// Makes the folder and the missing ones above it, recording each one made.
std::string make_folders(const target_root &target, change_record &record, std::string_view path);

// Before `path` changes: its old bytes saved (or its absence noted), unless
// it is recorded already.
std::string keep_old(const target_root &target, change_record &record, std::string_view path);

// Forgets the change of `path` recorded at `index` (a file a command left as
// it was), removing its saved bytes.
void forget_entry(const target_root &target, change_record &record, std::size_t index);

// Writes the record into the target, whole.
std::string write_record(const target_root &target, change_record &record);

// Undoes the entries from `first` on, last first, and keeps the others;
// with `first` 0 the record goes too. What could not be undone is returned,
// one line each.
std::vector<std::string> undo_entries(const target_root &target, change_record &record, std::size_t first);

// Writes `bytes` as the target's file `path`, replacing it whole.
std::string write_target_file(const target_root &target, std::string_view path, std::string_view bytes);

#endif
