#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeApp.h"

#include <memory>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

namespace ruvia::platform::fake {

/// Records the registrations ("builder <call>") and builds a FakeApplication over the FakeApp it
/// made at construction, so a test can script that app before anything runs. build() stores
/// the context (context()), hands the registrations to the app, and fails when "builder build"
/// is scripted to fail; with hand_over(true) it reports a second instance (null application).
class FakeBuilder final : public Builder {
  public:
    FakeBuilder();
    void add_single_instance(SecondInstanceHandler on_second_instance) override;
    void add_notifications() override;
    void add_opener() override;
    void add_updater() override;
    void add_autostart() override;
    void manage(std::type_index type, std::shared_ptr<void> value) override;
    void set_command_handler(CommandHandler handler) override;
    void set_setup(SetupStep setup) override;
    void set_window_event_handler(WindowEventHandler handler) override;
    Result<Built> build(PlatformContext context) override;

    const std::shared_ptr<FakeApp>& app() const { return app_; }
    void hand_over(bool second_instance) { hand_over_ = second_instance; }
    /// The context given to build(), once it was called.
    const std::optional<PlatformContext>& context() const { return context_; }
    const SetupStep& setup() const { return setup_; }
    const CommandHandler& command_handler() const { return command_handler_; }

  private:
    std::shared_ptr<FakeApp> app_;
    bool hand_over_ = false;
    std::optional<PlatformContext> context_;
    SecondInstanceHandler second_instance_;
    CommandHandler command_handler_;
    SetupStep setup_;
    WindowEventHandler window_event_handler_;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> managed_;
    FakeApp::Facilities registered_{false, false, false};
};

} // namespace ruvia::platform::fake
