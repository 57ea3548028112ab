#include "bridge/CommandHandler.h"
#include "bridge/GlobalScript.h"
#include "bridge/LinkRouting.h"
#include "bridge/NavigationPolicy.h"
#include "config/EmbeddedContent.h"
#include "config/UnreadBadge.h"
#include "lib/Wiring.h"
#include "platform/DefaultIcon.h"
#include "platform/ImageDecode.h"
#include "shell/Windows.h"
#include "update/UpdateTask.h"
#include "update/Updater.h"
#include "update/UpdaterSettings.h"

namespace ruvia::lib {

Wiring default_wiring() {
    Wiring w;
    w.build_context = []() -> Result<config::AppContext> {
        // The updater settings belong to the configuration: a key that is not a minisign key
        // or an endpoint that is not https stops the start. Read here once, they are the ones
        // the update task runs with.
        auto settings = update::shell_updater_settings();
        if (!settings) {
            return settings.error();
        }
        return config::build_app_context(&config::lookup_content, bridge::global_scripts(),
                                         std::move(settings).value(), &platform::load_default_icon);
    };
    w.command_handler = [](const config::AppContext& context,
                           std::shared_ptr<bridge::EventBus> events) {
        const auto badge = config::unread_badge_png();
        bridge::UnreadIndicator unread(std::vector<std::uint8_t>(badge.begin(), badge.end()),
                                       platform::image_decoder());
        return bridge::make_command_handler(context.permissions, std::move(events),
                                            std::move(unread), &shell::show_main_window);
    };
    w.navigation_handlers = [](const platform::AppHandle& app) {
        return bridge::navigation_handlers(app, &shell::open_secondary_window);
    };
    w.route_last_link = [](const platform::AppHandle& app) {
        bridge::route_last_link(app, &shell::show_main_window);
    };
    // What the start found of an earlier update decides how the update task begins.
    auto at_start = std::make_shared<update::StartOutcome>(update::StartOutcome::Normal);
    w.recover_update = [at_start](const platform::AppHandle& app) {
        *at_start = update::recover_interrupted_update(*app);
        return *at_start == update::StartOutcome::PutBack;
    };
    w.before_user_quit = [](const platform::AppHandle& app) { update::note_quit_by_user(*app); };
    w.start_update_task = [at_start](platform::AppHandle app, const config::AppContext& context) {
        update::start_update_task(std::move(app), context.config.updater, *at_start);
    };
    return w;
}

} // namespace ruvia::lib
