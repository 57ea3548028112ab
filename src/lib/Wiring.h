#pragma once
// The parts of other subsystems that the run function and the setup step call. The program
// uses default_wiring(); tests replace single parts to watch the order of start-up without
// threads or a network.

#include "bridge/EventBus.h"
#include "config/AppContext.h"
#include "platform/Platform.h"

#include <functional>
#include <memory>

namespace ruvia::lib {

struct Wiring {
    /// Builds the application context (on the context thread).
    std::function<Result<config::AppContext>()> build_context;
    /// The host-command handler over the context's permissions and the shared event bus.
    std::function<platform::CommandHandler(const config::AppContext& context,
                                           std::shared_ptr<bridge::EventBus> events)>
        command_handler;
    /// The navigation and new-window handlers of every shell window.
    std::function<platform::WindowHandlers(const platform::AppHandle& app)> navigation_handlers;
    /// The notification-click callback.
    std::function<void(const platform::AppHandle& app)> route_last_link;
    /// At each start, before any window: finishes or undoes an update that an earlier process
    /// left half done. True: the previous program is back in place, and this process starts it
    /// and ends instead of setting up.
    std::function<bool(const platform::AppHandle& app)> recover_update;
    /// On the user's quit from the tray, on the event loop, just before the loop ends.
    std::function<void(const platform::AppHandle& app)> before_user_quit;
    /// Starts the update task, with the context's updater settings, on a detached thread;
    /// returns at once.
    std::function<void(platform::AppHandle app, const config::AppContext& context)>
        start_update_task;
};

/// The program's own parts.
Wiring default_wiring();

} // namespace ruvia::lib
