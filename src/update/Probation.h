#pragma once
// A new AppImage on probation. The swap keeps the previous program beside the new one
// (".<name>.previous-XXXXXX") until the new program has held the single instance up to its
// first update check; only then does it remove that file, and only then is the version record
// raised. The previous shell waits for that (platform: start_again) and puts itself back when
// the new program ends, hangs or stays silent first. A note in the data folder
// ("versao-em-prova": the version and whether it has started, or was quit by its user) lets
// every start finish or undo what a killed process left: the new program's first start begins
// its probation, a second start of it that finds the swap still unconfirmed puts the previous
// program back (unless its user had quit it, which passes it), and the
// previous program, once back, remembers the version as failed ("versoes-falhadas"), never to
// be installed again. Data-folder files are read with the platform's bounded reader.

#include "core/Result.h"
#include "update/SemVer.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ruvia::update {

inline constexpr const char* kProbationFile = "versao-em-prova";
inline constexpr const char* kFailedVersionsFile = "versoes-falhadas";
/// The failed-versions record keeps the newest this many.
inline constexpr std::size_t kMaxFailedVersions = 16;

/// Versions whose new program failed its probation on this computer, oldest first. A damaged
/// record, or anything but a regular file of at most a few KiB, reads as none.
std::vector<SemVer> failed_versions(const std::filesystem::path& data_dir);
/// Adds version (once), dropping the oldest beyond kMaxFailedVersions.
void remember_failed_version(const std::filesystem::path& data_dir, const SemVer& version);

/// Written before the swap: version is about to take the program's place.
Status note_swap(const std::filesystem::path& data_dir, const SemVer& version);

/// What a start found of an earlier swap.
enum class StartOutcome {
    Normal,      ///< nothing unconfirmed (leftovers of a swap that never happened are gone)
    OnProbation, ///< this program was swapped in and starts its probation now
    PutBack,     ///< this program failed its probation before: the previous one is back in its
                 ///< place, and the caller starts it and ends
    RolledBack,  ///< this is the previous program, back after a failed probation: the failed
                 ///< version is remembered, and the next check waits a full interval
};

struct StartRecovery {
    StartOutcome outcome = StartOutcome::Normal;
    /// The one line that says what was finished or undone; empty when nothing was.
    std::string line;
};

/// At each start, once the single instance is held. program: the AppImage file that runs
/// (absolute); running: this program's version.
StartRecovery recover_at_start(const std::filesystem::path& program,
                               const std::filesystem::path& data_dir, const SemVer& running);

/// The end of a successful probation: the previous program's file goes, then the note.
Status end_probation(const std::filesystem::path& program, const std::filesystem::path& data_dir);

/// On the user's quit, before the program ends: a program on probation notes that it ends by
/// its user's choice, which is no failure to start. Otherwise nothing is written.
void note_user_quit(const std::filesystem::path& program, const std::filesystem::path& data_dir);

/// Asked (by the previous program's watch, or the next start) once a new program on probation
/// has ended: when it noted its user's quit, its probation is over as if it had passed (the
/// previous file and the note go, the version record learns the version) and this is true.
bool passed_by_user_quit(const std::filesystem::path& program,
                         const std::filesystem::path& data_dir);

/// The kept previous programs beside program (".<name>.previous-XXXXXX", regular files).
std::vector<std::filesystem::path> previous_files(const std::filesystem::path& program);

} // namespace ruvia::update
