#pragma once
// The update task: one minute after start, and then at the check interval (six hours unless
// the build sets another), ask the update server for a newer release; install it in the first
// cycle, or later while the main window is hidden, after announcing it with a notification.

#include "core/Result.h"
#include "platform/Platform.h"
#include "update/Probation.h"
#include "update/Updater.h"

#include <chrono>
#include <functional>
#include <optional>
#include <ruvia/BuildConfig.h>
#include <string>

namespace ruvia::update {

inline constexpr std::chrono::seconds kFirstCycleDelay{60};
/// The build setting; six hours unless the organisation chose otherwise.
inline constexpr std::chrono::seconds kCycleInterval{build::update_check_interval_seconds};

/// What one cycle asks of the updater component; the real ones build an updater from the
/// settings read at start and use the application's HTTP client and paths.
struct UpdateCycleOps {
    /// Build an updater and check: no update (nullopt), an offer, or the error.
    std::function<Result<std::optional<UpdateOffer>>(platform::App& app)> check;
    /// Download, verify and install the offer (progress callbacks do nothing).
    std::function<Status(platform::App& app, const UpdateOffer& offer)> download_and_install;
};
UpdateCycleOps real_cycle_ops(const UpdaterSettings& settings);

/// Sleeps for the given time. Returning false ends the task (only test sleepers do).
using Sleeper = std::function<bool(std::chrono::seconds duration)>;
/// Writes the text of one "RUVIA: " line to standard error.
using LineWriter = std::function<void(const std::string& text)>;

struct UpdateTaskSeams {
    Sleeper sleep;         ///< real: std::this_thread::sleep_for
    UpdateCycleOps ops;    ///< real: real_cycle_ops(settings)
    LineWriter write_line; ///< real: ruvia::log_line
    /// False: start_update_task starts nothing. Real: the self-update build setting.
    bool enabled = true;
    /// What the start found of an earlier update (recover_interrupted_update).
    StartOutcome at_start = StartOutcome::Normal;
    /// On probation: ends it at the first check, on the event loop (which must still answer);
    /// true when it passed. Real: end_probation() of the running AppImage.
    std::function<bool(platform::App& app)> end_probation;
};
UpdateTaskSeams real_task_seams(const UpdaterSettings& settings,
                                StartOutcome at_start = StartOutcome::Normal);

/// At each start, once the single instance is held and before any window: finishes or undoes
/// an AppImage swap that an earlier process left (Probation.h), with one line when it does.
/// PutBack: the previous program is back in its place; the caller starts it and ends.
StartOutcome recover_interrupted_update(platform::App& app);

/// On the user's quit, on the event loop before the program ends: a new AppImage on probation
/// notes that its user ended it (Probation.h), so that this is not taken for a failed start.
void note_quit_by_user(platform::App& app);

/// One cycle; the error is what the task writes after its prefix.
Status run_update_cycle(platform::App& app, bool first_cycle, const UpdateCycleOps& ops);

/// The task's loop on the calling thread: wait, then cycles for ever (until a test sleeper
/// returns false, or a restart does not return). After a rollback the first check waits a
/// whole interval; on probation the first check ends the probation first, and is skipped
/// while it cannot.
void run_update_task(const platform::AppHandle& app, const UpdateTaskSeams& seams);

/// Starts the task on a detached thread with the default stack size, unless self-update is
/// left out of this build.
void start_update_task(platform::AppHandle app, const UpdaterSettings& settings,
                       StartOutcome at_start = StartOutcome::Normal);
void start_update_task(platform::AppHandle app, UpdateTaskSeams seams);

inline constexpr const char* kUpdateErrorPrefix = "actualização não verificada: ";

} // namespace ruvia::update
