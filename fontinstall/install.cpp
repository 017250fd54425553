// install.cpp - the steps in order: the font checked, the target's layout
// planned, the old bytes of every file recorded before the first change,
// the files written, the target's commands run; a failure on the way undoes
// this run's changes.
#include "install.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <optional>

#include "command.h"
#include "consolefont.h"
#include "layout.h"
#include "record.h"
#include "target.h"

namespace {

// The same text serves both modes: a dry run prints "would " in front of it.
void step(bool dry_run, const std::string &text) { std::printf("%s%s\n", dry_run ? "would " : "", text.c_str()); }

std::string font_line(const console_font &font)
{
    std::string text = "font: " + std::to_string(font.width) + "x" + std::to_string(font.height) + ", " +
                       std::to_string(font.glyphs) + " glyphs";
    // The padding note appears only when the count changed, so a file of 300 glyphs shows "512
    // glyphs (padded from 300 ...)".
    if (font.glyphs != font.glyphs_read)
        text += " (padded from " + std::to_string(font.glyphs_read) +
                " with blank glyphs: the console loads 256 or 512)";
    return text;
}

// Steps are shown in the order apply_plan carries them out: folders, files, commands, then the
// record. A file with listed changes is a configuration edit and shows each setting; one without
// is a whole-file write shown with its size. Notes are printed without "would".
void show_plan(const target_root &target, const install_plan &plan, bool dry_run)
{
    for (const std::string &folder : plan.folders) step(dry_run, "make folder " + folder);
    for (const file_write &file : plan.files) {
        if (file.changes.empty()) {
            step(dry_run, "write " + file.path + " (" + std::to_string(file.bytes.size()) + " bytes)");
            continue;
        }
        step(dry_run, "set in " + file.path + ":");
        for (const std::string &change : file.changes) std::printf("  %s\n", change.c_str());
    }
    for (const target_command &command : plan.commands) step(dry_run, "run " + command_text(target, command.argv));
    for (const std::string &note : plan.notes) std::printf("note: %s\n", note.c_str());
    step(dry_run, "record the old bytes in " + std::string(record_folder) + " for --undo");
}

// A file as a command may leave it: its identity and last change.
struct file_state {
    // Inode, size and change time together tell whether a command touched a file: a replacement by
    // rename gets a new inode, and a rewrite in place moves the change time.
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};
    bool operator==(const file_state &o) const
    {
        return inode == o.inode && size == o.size && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

using file_states = std::map<std::string, file_state>;

// Collects the state of every regular file in the watched folders whose name starts with one of
// the prefixes, or of every name when no prefix is given. lstat means links are skipped, and names
// whose host path cannot be made are skipped, their error dropped.
file_states watched_states(const target_root &target, const std::vector<watched_files> &watched)
{
    file_states states;
    for (const watched_files &w : watched)
        for (const std::string &name : folder_names(target, w.folder)) {
            bool matches = w.prefixes.empty();
            for (const std::string &prefix : w.prefixes) matches = matches || name.starts_with(prefix);
            const std::string path = w.folder + "/" + name;
            std::string error;
            const std::string host = host_path(target, path, error);
            struct stat st;
            if (!matches || host.empty() || ::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            states[path] = {st.st_ino, st.st_size, st.st_mtim};
        }
    return states;
}

// Runs a command with every file it may write recorded first; afterwards
// the files it left alone are forgotten and those it made are recorded.
std::string run_recorded(const target_root &target, change_record &record, const target_command &command)
{
    // Every watched file already there gets its old bytes kept, and the record is written to disk
    // before the command runs, so its changes can be undone even if it fails halfway. `first`
    // marks where this command's entries begin.
    const file_states before = watched_states(target, command.writes);
    const std::size_t first = record.entries.size();
    for (const auto &[path, state] : before)
        if (std::string error = keep_old(target, record, path); !error.empty()) return error;
    if (std::string error = write_record(target, record); !error.empty()) return error;
    if (std::string error = run_in_target(target, command.argv); !error.empty()) return error;
    const file_states after = watched_states(target, command.writes);
    // Entries from `first` to the end are walked from the last down, so that an entry dropped at i
    // does not shift those still to visit. An entry is dropped only when the file exists both
    // before and after with an equal state.
    for (std::size_t i = record.entries.size(); i-- > first;) {
        const auto now = after.find(record.entries[i].path);
        const auto then = before.find(record.entries[i].path);
        if (now != after.end() && then != before.end() && now->second == then->second) forget_entry(target, record, i);
    }
    // Files that appeared during the command become "added" entries so that undo removes them;
    // is_recorded keeps a file already in the record from being entered twice.
    for (const auto &[path, state] : after)
        if (!before.contains(path) && !is_recorded(record, path)) record.entries.push_back({record_kind::added, path, {}});
    return write_record(target, record);
}

std::string apply_plan(const target_root &target, const install_plan &plan, change_record &record)
{
    // The record's own saved folder is made first, then the planned folders, and all old bytes are
    // kept and the record written before the first file is changed.
    if (std::string error = make_folders(target, record, std::string(record_folder) + "/saved"); !error.empty())
        return error;
    for (const std::string &folder : plan.folders)
        if (std::string error = make_folders(target, record, folder); !error.empty()) return error;
    for (const file_write &file : plan.files)
        if (std::string error = keep_old(target, record, file.path); !error.empty()) return error;
    if (std::string error = write_record(target, record); !error.empty()) return error;
    for (const file_write &file : plan.files)
        if (std::string error = write_target_file(target, file.path, file.bytes); !error.empty()) return error;
    for (const target_command &command : plan.commands) {
        // Flushing before the command runs puts this line ahead of anything the command prints.
        std::printf("running %s\n", command_text(target, command.argv).c_str());
        std::fflush(stdout);
        if (std::string error = run_recorded(target, record, command); !error.empty()) return error;
    }
    return {};
}

}  // namespace

std::string install_font(const install_request &request)
{
    target_root target;
    if (std::string error = open_target(request.root, target); !error.empty()) return error;
    change_record record;
    // A record from an earlier install is loaded so that its added files count as this program's
    // own and may be replaced by this run.
    if (std::string error = load_record(target, record); !error.empty()) return error;
    std::string kernel_shown;
    const std::optional<kernel_version> kernel = target_kernel(target, kernel_shown);
    console_font font;
    // The PF2 is only asked for with --grub, so font.pf2 stays empty otherwise.
    const std::string_view pf2_name = request.grub ? std::string_view(request.name) : std::string_view();
    if (std::string refusal = prepare_console_font(request.font, kernel ? &*kernel : nullptr, pf2_name, font);
        !refusal.empty())
        return refusal;
    install_plan plan;
    if (std::string refusal = plan_install(target, font, request.name, request.grub, added_files(record), plan);
        !refusal.empty())
        return target.root + ": " + refusal;
    std::printf("target: %s, %s, kernel %s\n", target.root.c_str(), plan.layout.c_str(),
                kernel ? kernel_shown.c_str() : "not found");
    std::printf("%s\n", font_line(font).c_str());
    show_plan(target, plan, request.dry_run);
    std::fflush(stdout);
    if (request.dry_run) return {};
    // Entries from here on belong to this run; on failure undo_entries reverts only those, and
    // each problem is printed while the first error is still the one returned.
    const std::size_t first = record.entries.size();
    std::string error = apply_plan(target, plan, record);
    if (error.empty()) return {};
    // Back to the state before this run; an earlier install stays.
    for (const std::string &problem : undo_entries(target, record, first))
        std::fprintf(stderr, "gliffen-install: could not undo: %s\n", problem.c_str());
    return error + " (nothing was changed)";
}

std::string undo_install(const install_request &request)
{
    target_root target;
    if (std::string error = open_target(request.root, target); !error.empty()) return error;
    change_record record;
    if (std::string error = load_record(target, record); !error.empty()) return error;
    // Undo needs a record on disk; an empty record in memory alone is refused.
    if (!record.on_disk) return target.root + ": no install of this program is recorded in " + std::string(record_folder);
    std::printf("target: %s\n", target.root.c_str());
    for (auto entry = record.entries.rbegin(); entry != record.entries.rend(); ++entry) {
        switch (entry->kind) {
        case record_kind::changed: step(request.dry_run, "put back the old bytes of " + entry->path); break;
        case record_kind::added: step(request.dry_run, "remove " + entry->path); break;
        case record_kind::folder: step(request.dry_run, "remove the folder " + entry->path + " if empty"); break;
        }
    }
    std::fflush(stdout);
    if (request.dry_run) return {};
    // Undoing from entry 0 reverts every recorded change; all problems but the last go to standard
    // error, and the last becomes the returned reason.
    const std::vector<std::string> problems = undo_entries(target, record, 0);
    if (problems.empty()) return {};
    for (std::size_t i = 0; i + 1 < problems.size(); ++i)
        std::fprintf(stderr, "gliffen-install: %s\n", problems[i].c_str());
    return problems.back() + " (the record is kept: run --undo again once that is mended)";
}
