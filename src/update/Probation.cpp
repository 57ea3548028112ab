/*
 * Carries a swapped-in AppImage through its trial with two things on disk: a one-line note in the
 * data folder and the previous program's file beside the new one. The note goes from swapped to
 * started and, when the user quits, to quit. While a separate previous file exists the swap is
 * unconfirmed; once it is gone, recover_at_start compares the note's version with the running one
 * to tell success from a rollback. note_swap comes before the swap, recover_at_start at each
 * start, and end_probation or note_user_quit after that.
 */
#include "update/Probation.h"

#include "core/Log.h"
#include "update/AppImageUpdate.h"
#include "update/DataFile.h"
#include "update/VersionRecord.h"

#include <algorithm>
#include <sstream>
#include <system_error>

namespace ruvia::update {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNoteBytes = 256;
constexpr std::size_t kMaxFailedBytes = 4096;
constexpr const char* kSwapped = "swapped";
constexpr const char* kStarted = "started";
constexpr const char* kQuit = "quit";

struct Note {
    SemVer version;
    bool started = false;
    bool quit = false; ///< started, and then quit by its user
};

// The note is one line such as "1.4.0 started". An unreadable file, a version that does not parse
// or an unknown state all read as no note.
std::optional<Note> read_note(const fs::path& data_dir) {
    auto text = read_data_file(data_dir / kProbationFile, kMaxNoteBytes, "registo");
    if (!text)
        return std::nullopt;
    std::istringstream in(*text);
    std::string version, state;
    in >> version >> state;
    auto parsed = SemVer::parse(version);
    if (!parsed || (state != kSwapped && state != kStarted && state != kQuit))
        return std::nullopt;
    // A quit note sets both flags, so code that tests started must test quit first where the
    // difference matters.
    return Note{*parsed, state != kSwapped, state == kQuit};
}

Status write_note(const fs::path& data_dir, const SemVer& version, const char* state) {
    return write_data_file(data_dir, kProbationFile,
                           version.to_string() + " " + std::string(state) + "\n");
}

void clear_note(const fs::path& data_dir) {
    // Removal is best effort: a missing file is no error, and other failures are dropped.
    std::error_code ignored;
    fs::remove(data_dir / kProbationFile, ignored);
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // Compares the files themselves, not their paths, so two hard links to one file are the same.
    // An error, such as a missing file, counts as different.
    return fs::equivalent(a, b, ec) && !ec;
}

// Whether the staged file of version is still beside program: the swap that would have
// consumed it never happened.
bool staged_file_left(const fs::path& program, const SemVer& version) {
    // With an empty suffix this is the common start of the staged names; a match has exactly six
    // more characters.
    const std::string head = staged_name(program, version.to_string(), "");
    std::error_code ec;
    for (fs::directory_iterator it(program.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == head.size() + 6 && name.compare(0, head.size(), head) == 0)
            return true;
    }
    return false;
}

} // namespace

std::vector<SemVer> failed_versions(const fs::path& data_dir) {
    std::vector<SemVer> versions;
    auto text = read_data_file(data_dir / kFailedVersionsFile, kMaxFailedBytes, "registo");
    if (!text)
        return versions;
    std::istringstream in(*text);
    // Lines that do not parse are skipped and do not count towards the limit.
    for (std::string line; std::getline(in, line) && versions.size() < kMaxFailedVersions;)
        if (auto v = SemVer::parse(line))
            versions.push_back(*v);
    return versions;
}

void remember_failed_version(const fs::path& data_dir, const SemVer& version) {
    auto versions = failed_versions(data_dir);
    // A version already listed keeps its place, so failing again does not make it newer.
    if (std::find(versions.begin(), versions.end(), version) != versions.end())
        return;
    versions.push_back(version);
    // The newest are at the end: with 17 entries the first one is dropped.
    if (versions.size() > kMaxFailedVersions)
        versions.erase(versions.begin(),
                       versions.begin() +
                           static_cast<std::ptrdiff_t>(versions.size() - kMaxFailedVersions));
    std::string text;
    for (const auto& v : versions)
        text += v.to_string() + "\n";
    (void)write_data_file(data_dir, kFailedVersionsFile, text);
}

Status note_swap(const fs::path& data_dir, const SemVer& version) {
    return write_note(data_dir, version, kSwapped);
}

std::vector<fs::path> previous_files(const fs::path& program) {
    std::vector<fs::path> found;
    // For App.AppImage the names sought are ".App.AppImage.previous-" and exactly six more
    // characters. symlink_status does not follow links, so a symbolic link with such a name is not
    // taken for a previous program.
    const std::string head = "." + program.filename().string() + ".previous-";
    std::error_code ec;
    for (fs::directory_iterator it(program.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        if (name.size() == head.size() + 6 && name.compare(0, head.size(), head) == 0 &&
            it->symlink_status(ignored).type() == fs::file_type::regular)
            found.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes recover_at_start pick the same file each time
    // when there are several.
    std::sort(found.begin(), found.end());
    return found;
}

StartRecovery recover_at_start(const fs::path& program, const fs::path& data_dir,
                               const SemVer& running) {
    const auto note = read_note(data_dir);
    // A second name of the running file: the swap stopped before the new file took its place.
    bool undone = false;
    std::optional<fs::path> previous;
    for (const auto& p : previous_files(program)) {
        std::error_code ignored;
        // When both names are hard links to one file, removing this one leaves the program in
        // place under its own name.
        if (same_file(p, program))
            undone = fs::remove(p, ignored) || undone;
        else if (!previous)
            previous = p;
    }

    // A separate previous file means the swap took place and is unconfirmed. The quit test comes
    // before the started test because a quit note also counts as started; the other way round, a
    // version its user simply closed would be rolled back and remembered as failed.
    if (previous) {
        // This program took the previous one's place and has not finished its probation. The
        // note keeps the version as it was offered (a release may carry another build version).
        if (note && note->quit && passed_by_user_quit(program, data_dir))
            return {StartOutcome::Normal, "the update to " + note->version.to_string() +
                                              " was quit by its user during its probation; it "
                                              "stays"};
        if (note && note->started) {
            // It started once already and did not get through: it is not tried again.
            const std::string version = note->version.to_string();
            std::error_code ec;
            // The rename takes the previous file and puts it under the program's name, so no
            // separate step removes the failed program.
            fs::rename(*previous, program, ec);
            if (ec)
                return {StartOutcome::Normal, "the update to " + version +
                                                  " did not get through its first start, and "
                                                  "the previous program could not be put back: " +
                                                  ec.message()};
            // The note is left in place on purpose of the next start: the previous program then
            // finds a version other than its own, reports RolledBack and clears it. Remembering
            // the version again there changes nothing.
            remember_failed_version(data_dir, note->version);
            return {StartOutcome::PutBack,
                    "the update to " + version +
                        " did not get through its first start before; the previous program is "
                        "put back and started, and " +
                        version + " is not installed again"};
        }
        (void)write_note(data_dir, note ? note->version : running, kStarted);
        // The note now says started, so if this run ends without confirming the swap, the next
        // start takes the put-back branch above. Without a readable note the running version
        // stands in.
        return {StartOutcome::OnProbation, {}};
    }

    // Example: the note says "1.5.0 started", 1.4.0 is running and no separate previous file is
    // left, so 1.5.0 was put back and is recorded as failed.
    if (note && !(note->version == running)) {
        // The swapped-in version is gone again: put back after a failed probation, unless its
        // staged file is still there (the swap was cut short before it took the place).
        const bool cut_short = staged_file_left(program, note->version);
        // cut_short is settled before this clean-up because it depends on a leftover file still
        // being in the folder.
        remove_interrupted_update_files(program.string());
        clear_note(data_dir);
        if (cut_short)
            return {StartOutcome::Normal,
                    "an interrupted update to " + note->version.to_string() + " was undone"};
        remember_failed_version(data_dir, note->version);
        return {StartOutcome::RolledBack,
                "the update to " + note->version.to_string() +
                    " did not start properly and was rolled back; it is not installed again"};
    }
    if (note)
        clear_note(data_dir); // this version got through; only the note was left
    if (undone)
        return {StartOutcome::Normal, "an interrupted update was undone"};
    return {};
}

void note_user_quit(const fs::path& program, const fs::path& data_dir) {
    const auto note = read_note(data_dir);
    // Only a note in the started state moves on to quit; a swapped note means the new program has
    // not begun its probation.
    if (!note || !note->started || note->quit)
        return;
    const auto previous = previous_files(program);
    // A previous file that is the program itself is left from a swap that did not complete and
    // proves no probation. With no files at all none_of is true, and nothing is written.
    if (std::none_of(previous.begin(), previous.end(),
                     [&](const fs::path& p) { return !same_file(p, program); }))
        return;
    if (Status written = write_note(data_dir, note->version, kQuit); !written)
        log_line(written.error().text);
}

// Does the clean-up as well as answering, so a second call after a success finds no note and
// returns false.
bool passed_by_user_quit(const fs::path& program, const fs::path& data_dir) {
    const auto note = read_note(data_dir);
    if (!note || !note->quit)
        return false;
    // The version record is raised only after the previous file is gone; if that fails, the
    // probation stays open and the answer is false. The note was read into memory first, so its
    // version outlives the file.
    if (Status ended = end_probation(program, data_dir); !ended) {
        log_line(ended.error().text);
        return false;
    }
    (void)remember_running_version(data_dir, note->version);
    return true;
}

Status end_probation(const fs::path& program, const fs::path& data_dir) {
    // The note goes last: when a previous file cannot be removed, the early return leaves the
    // note, and the swap still counts as unconfirmed.
    for (const auto& p : previous_files(program)) {
        std::error_code ec;
        fs::remove(p, ec);
        if (ec)
            return make_error("the previous program cannot be removed: " + ec.message());
    }
    clear_note(data_dir);
    return {};
}

} // namespace ruvia::update
