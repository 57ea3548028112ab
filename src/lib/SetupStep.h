#pragma once
// The setup step: runs once on the event loop when it is ready.

#include "config/AppContext.h"
#include "lib/Wiring.h"
#include "platform/Platform.h"

#include <memory>

namespace ruvia::lib {

/// Holds the application context once the context thread has built it. The setup step and the
/// handlers are registered before that, so they reach the context through this.
struct ContextSlot {
    std::shared_ptr<const config::AppContext> context;
};

/// The recovery of an update an earlier process left half done (which may restart into the
/// previous program instead), first-run start at sign-in, the main window, the
/// notification-click callback, the tray and last the update task. A failure of the main window or
/// the tray fails the step (start-up then stops); so does an update thread that cannot be started.
Status run_setup(const platform::AppHandle& app, const config::AppContext& context,
                 const Wiring& wiring);

/// run_setup over the context the slot will hold.
platform::SetupStep make_setup_step(std::shared_ptr<const ContextSlot> slot, Wiring wiring);

} // namespace ruvia::lib
