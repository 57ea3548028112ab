#include "lib/SetupStep.h"

#include "shell/FirstRun.h"
#include "shell/Tray.h"
#include "shell/Windows.h"

#include <system_error>

namespace ruvia::lib {

Status run_setup(const platform::AppHandle& app, const config::AppContext& context,
                 const Wiring& wiring) {
    if (wiring.recover_update && wiring.recover_update(app)) {
        app->restart();
        return Status::success();
    }
    shell::enable_autostart_on_first_run(*app);

    const platform::WindowHandlers handlers =
        wiring.navigation_handlers ? wiring.navigation_handlers(app) : platform::WindowHandlers{};
    if (Status created = shell::create_main_window(*app, handlers); !created)
        return created;

    if (wiring.route_last_link) {
        app->notifications().add_activation_handler(
            [app, route = wiring.route_last_link] { route(app); });
    }

    std::function<void()> before_quit;
    if (wiring.before_user_quit)
        before_quit = [weak = std::weak_ptr<platform::App>(app), hook = wiring.before_user_quit] {
            if (auto a = weak.lock())
                hook(a);
        };
    if (Status tray = shell::build_tray(*app, context.default_window_icon, before_quit); !tray)
        return tray;

    if (wiring.start_update_task) {
        try {
            wiring.start_update_task(app, context);
        } catch (const std::system_error& e) {
            return make_error(std::string("failed to spawn the update thread: ") + e.what());
        }
    }
    return Status::success();
}

platform::SetupStep make_setup_step(std::shared_ptr<const ContextSlot> slot, Wiring wiring) {
    return [slot = std::move(slot), wiring = std::move(wiring)](const platform::AppHandle& app) {
        if (!slot->context)
            return Status(make_error("the application context is missing"));
        return run_setup(app, *slot->context, wiring);
    };
}

} // namespace ruvia::lib
