/*
 * Collects registrations in the builder and passes them to the app only when build() succeeds.
 * Each call is logged through the app's core at once, so the log shows registration order even if
 * build() later fails. The app exists from construction on and is shared with the application that
 * build() returns.
 */
#include "platform/fake/FakeBuilder.h"

#include "platform/fake/FakeApplication.h"

#include <string>

namespace ruvia::platform::fake {

FakeBuilder::FakeBuilder() : app_(FakeApp::create()) {}

void FakeBuilder::add_single_instance(SecondInstanceHandler on_second_instance) {
    app_->core()->record("builder add_single_instance");
    second_instance_ = std::move(on_second_instance);
}

void FakeBuilder::add_notifications() {
    app_->core()->record("builder add_notifications");
    registered_.notifications = true;
}
void FakeBuilder::add_opener() {
    app_->core()->record("builder add_opener");
    registered_.opener = true;
}
void FakeBuilder::add_updater() {
    // Only logged: no flag is kept, so build() passes nothing on for it.
    app_->core()->record("builder add_updater");
}
void FakeBuilder::add_autostart() {
    app_->core()->record("builder add_autostart");
    registered_.autostart = true;
}

void FakeBuilder::manage(std::type_index type, std::shared_ptr<void> value) {
    // type.name() is implementation-defined text, so this entry can differ between compilers.
    app_->core()->record(std::string("builder manage ") + type.name());
    managed_.emplace_back(type, std::move(value));
}

void FakeBuilder::set_command_handler(CommandHandler handler) {
    app_->core()->record("builder set_command_handler");
    command_handler_ = std::move(handler);
}

void FakeBuilder::set_setup(SetupStep setup) {
    app_->core()->record("builder set_setup");
    setup_ = std::move(setup);
}

void FakeBuilder::set_window_event_handler(WindowEventHandler handler) {
    app_->core()->record("builder set_window_event_handler");
    window_event_handler_ = std::move(handler);
}

Result<Builder::Built> FakeBuilder::build(PlatformContext context) {
    // Stored before the failure check, so context() also works after a failed or handed-over
    // build.
    context_ = std::move(context);
    if (auto failure = app_->core()->attempt("builder build", "builder build"))
        return *failure;
    if (hand_over_) {
        app_->core()->record("builder handed_over");
        return Built{};
    }
    // Registrations are copied, not moved, so setup() and command_handler() still return them
    // after build().
    for (auto& [type, value] : managed_)
        app_->manage(type, value);
    // The flags in registered_ start false, while a plain Facilities starts true: a facility that
    // was not added is reported to the app as not served.
    app_->serve_facilities(registered_);
    app_->set_second_instance_handler(second_instance_);
    app_->set_command_handler(command_handler_);
    app_->set_window_event_handler(window_event_handler_);
    return Built{std::make_unique<FakeApplication>(app_, setup_)};
}

} // namespace ruvia::platform::fake
