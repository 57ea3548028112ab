#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeAutostart.h"
#include "platform/fake/FakeCore.h"
#include "platform/fake/FakeHttp.h"
#include "platform/fake/FakeInstallerLauncher.h"
#include "platform/fake/FakeMenuItem.h"
#include "platform/fake/FakeNotifications.h"
#include "platform/fake/FakeOpener.h"
#include "platform/fake/FakePaths.h"
#include "platform/fake/FakeTray.h"
#include "platform/fake/FakeWindow.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <vector>

namespace ruvia::platform::fake {

/// The application handle. Make it with FakeApp::create() (it must live in a shared_ptr).
class FakeApp final : public App {
    struct Private {};

  public:
    explicit FakeApp(Private);
    static std::shared_ptr<FakeApp> create();

    // ---- App ----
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
    std::vector<std::string> arguments() const override;
    /// Each of these three ends the process, as the real one does, when the app was built by a
    /// FakeBuilder that never registered it; an app made by create() serves all of them.
    Notifications& notifications() override;
    Autostart& autostart() override;
    Opener& opener() override;
    Paths& paths() override { return paths_; }
    Http& http() override { return http_; }
    InstallerLauncher& installer() override { return installer_; }

    // ---- the log and scripted failures (see platform/fake/FakePlatform.h) ----
    std::vector<std::string> log() const { return core_->log(); }
    void clear_log() { core_->clear_log(); }
    std::vector<std::string> log_matching(std::string_view prefix) const {
        return core_->log_matching(prefix);
    }
    int index_of(std::string_view entry) const { return core_->index_of(entry); }
    bool logged(std::string_view entry) const { return core_->contains(entry); }
    void fail(std::string key, std::string text, int times = -1) {
        core_->fail(std::move(key), std::move(text), times);
    }
    void clear_failure(const std::string& key) { core_->clear_failure(key); }
    const std::shared_ptr<FakeCore>& core() const { return core_; }

    // ---- typed access ----
    std::shared_ptr<FakeWindow> fake_window(std::string_view label);
    std::shared_ptr<FakeTray> fake_tray(std::string_view id);
    /// Every menu item made, in creation order.
    std::vector<std::shared_ptr<FakeMenuItem>> menu_items() const;
    FakeNotifications& fake_notifications() { return notifications_; }
    FakeAutostart& fake_autostart() { return autostart_; }
    FakeOpener& fake_opener() { return opener_; }
    FakePaths& fake_paths() { return paths_; }
    FakeHttp& fake_http() { return http_; }

    // ---- what the builder (or a test) installs ----
    struct Facilities {
        bool notifications = true;
        bool opener = true;
        bool autostart = true;
    };
    void serve_facilities(Facilities served);
    void set_window_event_handler(WindowEventHandler handler);
    void set_command_handler(CommandHandler handler);
    void set_second_instance_handler(SecondInstanceHandler handler);
    void set_arguments(std::vector<std::string> args);
    /// Registers managed state (what App::state<T>() finds).
    void manage(std::type_index type, std::shared_ptr<void> value);
    template <class T> void manage(std::shared_ptr<T> value) {
        manage(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
    }

    // ---- driving ----
    /// Runs the posted functions on the calling thread, also those they post; returns the count.
    int run_posted();
    std::size_t posted_count() const;
    void set_post_immediate(bool immediate) { post_immediate_ = immediate; }
    /// Another start of the program: the second-instance handler runs (caller's thread).
    void second_instance(const std::vector<std::string>& args, const std::string& cwd);
    /// A page's command: the command handler's reply (an error when none is installed).
    CommandReply invoke(const Invocation& call);
    /// The last status given to exit(), if any.
    std::optional<int> exit_status() const;
    bool restarted() const { return restarted_; }
    /// Whether the desktop shows the tray icon, as close requests report it (default: yes).
    void set_tray_shown(bool shown) { tray_shown_ = shown; }
    bool tray_shown() const { return tray_shown_; }

    /// Used by FakeWindow: the close went through.
    void window_closed(const std::string& label);
    WindowEventHandler window_event_handler() const;

  protected:
    std::shared_ptr<void> managed(std::type_index type) override;

  private:
    using FacilityFlag = bool Facilities::*;
    bool served(FacilityFlag facility) const;

    std::shared_ptr<FakeCore> core_;
    FakeNotifications notifications_;
    FakeAutostart autostart_;
    FakeOpener opener_;
    FakePaths paths_;
    FakeHttp http_;
    FakeInstallerLauncher installer_;
    std::thread::id loop_thread_;
    std::atomic<bool> post_immediate_ = false;
    std::atomic<bool> restarted_ = false;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<FakeWindow>> windows_;
    std::vector<std::shared_ptr<FakeTray>> trays_;
    std::vector<std::shared_ptr<FakeMenuItem>> items_;
    int separators_ = 0;
    std::vector<std::function<void()>> posted_;
    std::optional<int> exit_status_;
    std::vector<std::string> arguments_;
    std::map<std::type_index, std::shared_ptr<void>> managed_;
    Facilities served_;
    WindowEventHandler window_event_handler_;
    std::atomic<bool> tray_shown_ = true;
    CommandHandler command_handler_;
    SecondInstanceHandler second_instance_handler_;
};

} // namespace ruvia::platform::fake
