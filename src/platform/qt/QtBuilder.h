#pragma once

#include "platform/Platform.h"
#include "platform/qt/FacilityFactories.h"

#include <map>
#include <typeindex>

namespace ruvia::platform {

class QtApp;

/// Records the registrations of the run function in order and builds the Qt application:
/// QApplication, the single-instance claim (before any window, tray or file), the facilities
/// in registration order, the persistent web profile. register_local_scheme() must have run.
class QtBuilder final : public Builder {
  public:
    QtBuilder(int& argc, char** argv, FacilityFactories factories);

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

  private:
    enum class Facility { Notifications, Opener, Updater, Autostart };

    /// Without a second-instance handler there is nothing to claim (true). False: another
    /// copy runs and has been handed this one's arguments.
    Result<bool> claim_instance(const std::shared_ptr<QtApp>& app,
                                const std::string& app_identifier,
                                const std::vector<std::string>& arguments,
                                std::unique_ptr<SingleInstance>& instance);
    /// The facilities in registration order, then the paths every application has.
    void add_facilities(QtApp& app);

    int& argc_;
    char** argv_;
    FacilityFactories factories_;
    std::optional<SecondInstanceHandler> on_second_instance_;
    std::vector<Facility> facilities_;
    std::map<std::type_index, std::shared_ptr<void>> state_;
    CommandHandler command_handler_;
    SetupStep setup_;
    WindowEventHandler window_event_handler_;
};

} // namespace ruvia::platform
