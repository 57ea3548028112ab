/*
 * Plays one application run on the caller's thread, writing its progress to the app's shared log.
 */
#include "platform/fake/FakeApplication.h"

namespace ruvia::platform::fake {

FakeApplication::FakeApplication(std::shared_ptr<FakeApp> app, SetupStep setup)
    : app_(std::move(app)), setup_(std::move(setup)) {}

int FakeApplication::run() {
    app_->core()->record("application run");
    if (setup_) {
        Status s = setup_(app_);
        if (!s) {
            app_->core()->record("setup failed " + s.error().text);
            return 101;
        }
        app_->core()->record("setup ok");
    }
    // Runs before the status is read, so an exit() called by a posted function still counts.
    app_->run_posted();
    return app_->exit_status().value_or(0);
}

} // namespace ruvia::platform::fake
