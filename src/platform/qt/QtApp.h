#pragma once

#include "platform/Platform.h"
#include "platform/qt/FacilityFactories.h"
#include "platform/qt/InstallerLauncher.h"

#include <QIcon>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <typeindex>

class QWebEngineProfile;

namespace ruvia::platform {

class LoopInvoker;
struct ProfileFeatures;
class QtTray;
class QtWindow;

/// The running Qt application as the program sees it. Made and torn down on the event-loop
/// thread by QtApplication; handles to it may outlive it (operations then fail or do nothing).
class QtApp final : public App {
  public:
    struct Setup {
        PlatformContext context;
        CommandHandler command_handler;
        WindowEventHandler window_event_handler;
        std::map<std::type_index, std::shared_ptr<void>> state;
        std::vector<std::string> arguments;
        std::function<std::unique_ptr<Http>()> http_factory;
    };
    explicit QtApp(Setup setup);
    ~QtApp() override;

    // App
    std::shared_ptr<Window> window(std::string_view label) override;
    std::vector<std::shared_ptr<Window>> windows() override;
    Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) override;
    Result<std::shared_ptr<MenuItem>> create_menu_item(const MenuItemSpec& spec) override;
    Result<std::shared_ptr<Tray>> create_tray(const TraySpec& spec) override;
    std::shared_ptr<Tray> tray(std::string_view id) override;
    void post(std::function<void()> fn) override;
    bool on_event_loop() const override;
    void exit(int status) override;
    void restart() override;
    void cleanup_before_exit() override;
    std::vector<std::string> arguments() const override { return arguments_; }
    Notifications& notifications() override;
    Autostart& autostart() override;
    Opener& opener() override;
    Paths& paths() override;
    Http& http() override;
    InstallerLauncher& installer() override { return *installer_; }

    // For the builder and the application object (event-loop thread).
    void set_notifications(std::unique_ptr<Notifications> f) { notifications_ = std::move(f); }
    void set_autostart(std::unique_ptr<Autostart> f) { autostart_ = std::move(f); }
    void set_opener(std::unique_ptr<Opener> f) { opener_ = std::move(f); }
    void set_paths(std::unique_ptr<Paths> f) { paths_ = std::move(f); }
    void set_http(std::unique_ptr<Http> f) { http_ = std::move(f); }
    const PlatformContext& context() const { return context_; }
    /// Creates the persistent web profile under the data directory (or, without one, a profile
    /// that keeps nothing on disk), with the local scheme, the local host name and the page
    /// scripts.
    Status start_web_engine();
    /// Ends the windows, trays and the profile; later operations fail, posts are dropped.
    void shutdown();
    bool restart_requested() const { return restart_requested_; }
    /// Whether cleanup_before_exit() asked the event loop to end for a hand-over: the
    /// application then ends everything, the web engine included, and calls
    /// handover_ready(), after which the caller of cleanup_before_exit() ends the process.
    bool handover_requested() const { return handover_requested_; }
    void handover_ready();
    /// The program file an update replaced, if any (started again with a rollback).
    std::optional<ReplacedProgram> replaced_program() const { return installer_->replaced(); }
    QWebEngineProfile* profile() const { return profile_; }

  protected:
    std::shared_ptr<void> managed(std::type_index type) override;

  private:
    Result<std::shared_ptr<Window>> build_window(const WindowSpec& spec);
    /// What the profile's pages reach of the application: notifications, the main window,
    /// the event loop and the file of remembered zoom and permission answers.
    ProfileFeatures profile_features(const std::filesystem::path& data_dir);
    bool close_requested(QtWindow& window);
    void closed(QtWindow& window);
    CommandReply dispatch(const Invocation& call);
    /// On the event loop: closes the windows, removes the trays, releases the profile.
    void end_session();

    PlatformContext context_;
    CommandHandler command_handler_;
    WindowEventHandler window_event_handler_;
    std::map<std::type_index, std::shared_ptr<void>> state_;
    std::vector<std::string> arguments_;
    std::function<std::unique_ptr<Http>()> http_factory_;
    std::once_flag http_once_;

    std::shared_ptr<LoopInvoker> invoker_;
    QIcon plain_icon_;
    QWebEngineProfile* profile_ = nullptr; // owned; deleted in shutdown() after every page

    mutable std::mutex registry_mutex_;
    std::map<std::string, std::shared_ptr<QtWindow>, std::less<>> windows_;
    std::map<std::string, std::shared_ptr<QtTray>, std::less<>> trays_;
    std::atomic<unsigned> separator_counter_{0};

    std::unique_ptr<Notifications> notifications_;
    std::unique_ptr<Autostart> autostart_;
    std::unique_ptr<Opener> opener_;
    std::unique_ptr<Paths> paths_;
    std::unique_ptr<Http> http_;
    std::unique_ptr<SystemInstallerLauncher> installer_ = make_installer_launcher();

    std::atomic<bool> restart_requested_{false};
    std::atomic<bool> handover_requested_{false};
    std::mutex handover_mutex_;
    std::condition_variable handover_done_;
    bool handover_ready_ = false;
    std::atomic<bool> ended_{false};
};

} // namespace ruvia::platform
