#include "update/UpdateTask.h"

#include "core/Log.h"
#include "core/Names.h"
#include "update/AppImageUpdate.h"
#include "update/VersionRecord.h"

#include <exception>
#include <future>
#include <new>
#include <ruvia/BuildConfig.h>
#include <thread>

namespace ruvia::update {

namespace {

BuildInputs cycle_inputs(platform::App& app, const SemVer& version) {
    BuildInputs inputs;
    inputs.current_version = version;
    inputs.arguments = app.arguments();
    platform::AppHandle handle = app.shared_from_this();
    inputs.before_exit = [handle] { handle->cleanup_before_exit(); };
    inputs.executable_path = app.paths().executable_path();
    inputs.app_name = std::string(names::product);
    return inputs;
}

/// What an update cut short left beside an AppImage goes before anything else is done.
void clear_interrupted_update(const Updater& updater) {
    if (updater.package_kind == PackageKind::AppImage)
        remove_interrupted_update_files(running_appimage());
}

/// The running AppImage file and the data folder, when this copy is an AppImage.
struct AppImagePlace {
    std::filesystem::path program;
    std::filesystem::path data_dir;
};
std::optional<AppImagePlace> appimage_place(platform::App& app) {
    const auto variable = running_appimage();
    auto dir = app.paths().app_data_dir();
    if (!variable || variable->empty() || !dir)
        return std::nullopt;
    std::error_code ec;
    auto program = std::filesystem::canonical(*variable, ec);
    if (ec || !std::filesystem::path(*variable).is_absolute())
        return std::nullopt;
    return AppImagePlace{program, *dir};
}

/// Posted to the event loop: a program whose loop no longer answers does not pass.
bool end_probation_on_loop(platform::App& app) {
    auto place = appimage_place(app);
    if (!place)
        return false;
    auto result = std::make_shared<std::promise<Status>>();
    auto answer = result->get_future();
    app.post([result, place = *place] {
        result->set_value(end_probation(place.program, place.data_dir));
    });
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        return false;
    const Status ended = answer.get();
    if (!ended)
        log_line(ended.error().text);
    return ended.ok();
}

/// The record always learns the running version; it bars older offers unless the
/// configuration asks for downgrades.
void consult_version_record(platform::App& app, const UpdaterSettings& settings,
                            const SemVer& version, Updater& updater) {
    if (auto dir = app.paths().app_data_dir()) {
        const SemVer highest = remember_running_version(*dir, version);
        if (!settings.allow_downgrades)
            updater.highest_version = highest;
    }
}

Result<std::optional<UpdateOffer>> check_in_cycle(platform::App& app,
                                                  const UpdaterSettings& settings) {
    auto version = SemVer::parse(build::version);
    if (!version)
        return version.error();
    auto updater = build_updater(settings, cycle_inputs(app, *version));
    if (!updater)
        return updater.error();
    clear_interrupted_update(*updater);
    consult_version_record(app, settings, *version, *updater);
    if (auto dir = app.paths().app_data_dir())
        updater->failed_versions = failed_versions(*dir);
    auto offer = check(*updater, app.http());
    // A package-managed Linux copy ends here, before the user is told of an installation.
    if (offer && *offer && !can_install_itself(**offer))
        return make_error(kPackageManagerText);
    return offer;
}

Status install_in_cycle(platform::App& app, const UpdateOffer& offer) {
    // The version record learns the new version only when it runs (its first check).
    auto env = default_install_environment(app.paths().temp_dir(), app.installer());
    if (auto dir = app.paths().app_data_dir())
        env.data_dir = *dir;
    return update::download_and_install(offer, app.http(), {}, {}, env);
}

} // namespace

UpdateCycleOps real_cycle_ops(const UpdaterSettings& settings) {
    UpdateCycleOps ops;
    ops.check = [settings](platform::App& app) { return check_in_cycle(app, settings); };
    ops.download_and_install = install_in_cycle;
    return ops;
}

StartOutcome recover_interrupted_update(platform::App& app) {
    auto place = appimage_place(app);
    auto version = SemVer::parse(build::version);
    if (!place || !version)
        return StartOutcome::Normal;
    const StartRecovery found = recover_at_start(place->program, place->data_dir, *version);
    if (!found.line.empty())
        log_line(found.line);
    return found.outcome;
}

void note_quit_by_user(platform::App& app) {
    if (auto place = appimage_place(app))
        note_user_quit(place->program, place->data_dir);
}

UpdateTaskSeams real_task_seams(const UpdaterSettings& settings, StartOutcome at_start) {
    UpdateTaskSeams seams;
    seams.at_start = at_start;
    seams.end_probation = end_probation_on_loop;
    seams.sleep = [](std::chrono::seconds d) {
        std::this_thread::sleep_for(d);
        return true;
    };
    seams.ops = real_cycle_ops(settings);
    seams.enabled = build::self_update;
    seams.write_line = [](const std::string& text) { log_line(text); };
    return seams;
}

Status run_update_cycle(platform::App& app, bool first_cycle, const UpdateCycleOps& ops) {
    auto offer = ops.check(app);
    if (!offer)
        return offer.error();
    if (!*offer)
        return {};

    if (!first_cycle) {
        // Later cycles install only while the user is not working in the window.
        if (auto main = app.window(names::main_window)) {
            auto visible = main->is_visible();
            if (visible && *visible)
                return {};
        }
    }
    (void)app.notifications().show(platform::Notification{
        "A actualizar o RUVIA",
        "A instalar a versão " + (*offer)->version + ". O RUVIA volta a abrir sozinho.",
        std::nullopt});

    if (auto s = ops.download_and_install(app, **offer); !s)
        return s;
    app.restart();
    return {};
}

void run_update_task(const platform::AppHandle& app, const UpdateTaskSeams& seams) {
    // Right after a rollback the same offer would only be refused again: no sooner than usual.
    const bool rolled_back = seams.at_start == StartOutcome::RolledBack;
    if (!seams.sleep(rolled_back ? kCycleInterval : kFirstCycleDelay))
        return;
    bool on_probation = seams.at_start == StartOutcome::OnProbation;
    bool first_cycle = true;
    for (;;) {
        // A failure on this thread is a line, never the end of the program.
        Status s;
        try {
            if (on_probation)
                on_probation = !(seams.end_probation && seams.end_probation(*app));
            if (!on_probation)
                s = run_update_cycle(*app, first_cycle, seams.ops);
        } catch (const std::bad_alloc&) {
            s = make_error("not enough memory for the update");
        } catch (const std::exception& e) {
            s = make_error(e.what());
        } catch (...) {
            s = make_error("the update failed");
        }
        if (!s)
            seams.write_line(kUpdateErrorPrefix + s.error().text);
        first_cycle = false;
        if (!seams.sleep(kCycleInterval))
            return;
    }
}

void start_update_task(platform::AppHandle app, const UpdaterSettings& settings,
                       StartOutcome at_start) {
    start_update_task(std::move(app), real_task_seams(settings, at_start));
}

void start_update_task(platform::AppHandle app, UpdateTaskSeams seams) {
    if (!seams.enabled)
        return;
    std::thread([app = std::move(app), seams = std::move(seams)] {
        run_update_task(app, seams);
    }).detach();
}

} // namespace ruvia::update
