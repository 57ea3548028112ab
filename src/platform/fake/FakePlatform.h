#pragma once
// A platform for unit tests: every interface of platform/Platform.h, with no display and no
// engine. Each operation is written to one ordered, thread-safe log that all objects of one
// FakeApp share, and each operation's outcome can be scripted.
//
// Log entries are "<subject> <operation>[ <details>]", one per operation, for example:
//   window main create url=ruvia://localhost/index.html title=RUVIA size=1280x820 min=900x600
//       visible=1                        (one entry)
//   window main unminimize | show | hide | set_focus | is_visible | is_focused | request_attention
//   window main set_title RUVIA (1)
//   window main set_overlay none | window main set_overlay 16x16
//   window main eval <script>
//   window main close                    (a close that went through)
//   menu open create plain label=Abrir o RUVIA
//   menu autostart create check checked=1 label=Iniciar com o sistema
//   menu separator-1 create separator    (separators get "separator-<n>")
//   menu autostart set_checked 0
//   tray ruvia create tooltip=RUVIA icon=32x32 menu_on_left_click=0 menu=open,autostart,...
//   tray ruvia tooltip RUVIA · 1 por ler
//   notify title=T body=B sound=IM       (body/sound "-" when absent)
//   notifications add_activation_handler
//   autostart is_enabled | autostart enable | autostart disable
//   opener open <url>
//   paths app_data_dir | paths executable_path | paths temp_dir
//   http get <url>
//   installer start <program> <parameters> | installer replace <staged> <target>
//   app post | app exit 0 | app restart | app cleanup_before_exit
//   builder add_single_instance | add_notifications | add_opener | add_updater | add_autostart
//   builder manage <typeid(T).name()> | set_command_handler | set_setup | set_window_event_handler
//   builder build | builder handed_over
//   application run | setup ok | setup failed <text>
// Attempts are logged whether or not they fail, so a sequence reads the same either way.
//
// Scripting failures: fail(key, text[, times]) makes the operation with that key fail with
// Error{text} (every time, or the next `times` calls); clear_failure(key) undoes it. The key is
// the entry up to the details: "window main show", "window ruvia-2 create", "menu quit create",
// "tray ruvia create", "tray ruvia tooltip", "menu autostart set_checked", "autostart enable",
// "autostart is_enabled", "paths app_data_dir", "notify", "http get", "installer start",
// "installer replace", "builder build".
// Scripting values: FakeWindow::set_visible/set_focused/set_minimized, FakeAutostart::set_enabled
// (enable/disable change it on success), FakePaths::set_app_data_dir, FakeHttp::set_handler.
//
// Driving events: FakeWindow::request_close (through the window-event handler), navigate,
// request_new_window; FakeTray::click / send(event) and activate(item id); FakeNotifications::
// activate() (caller's thread) or activate_on_worker() (a thread of its own, joined);
// FakeApp::second_instance(args, cwd); FakeApp::invoke(call) (the command handler).
//
// Threads: any call may come from any thread. Window creation happens at once on the calling
// thread (the real platform's hop to the event loop has nothing to wait for here). post()
// queues, as the real one does; run_posted() runs the queue on the calling thread (until empty),
// or set_post_immediate(true) runs each posted function inside post(). on_event_loop() is true
// on the thread that made the FakeApp. No lock is held while a handler of the program runs.
// restart() returns on that thread and, as the real one, never returns on any other.
//
// Refusals: create_window, create_menu_item and create_tray log the attempt, then refuse what
// the real platform refuses, with its texts (platform/CreationRules.h).
//
// Lifetime: windows, trays and items refer to their FakeApp and must not outlive it.
//
// Typical use:
//   platform::fake::FakeBuilder builder;               // or: auto app = FakeApp::create();
//   auto app = builder.app();
//   app->fake_autostart().set_enabled(true);
//   app->fail("window main show", "refused");
//   ... run the code under test ...
//   QCOMPARE(app->log(), (std::vector<std::string>{"window main unminimize", ...}));

#include "platform/Platform.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace ruvia::platform::fake {

class FakeApp;

/// The log and the scripted failures shared by all objects of one FakeApp.
class FakeCore final {
  public:
    void record(std::string entry);
    std::vector<std::string> log() const;
    void clear_log();
    /// Entries that start with prefix, in order.
    std::vector<std::string> log_matching(std::string_view prefix) const;
    /// Index of the first entry equal to entry, or -1.
    int index_of(std::string_view entry) const;
    bool contains(std::string_view entry) const { return index_of(entry) >= 0; }

    void fail(std::string key, std::string text, int times = -1);
    void clear_failure(const std::string& key);
    /// Records entry and tells whether the operation key is scripted to fail.
    std::optional<Error> attempt(const std::string& key, const std::string& entry);

  private:
    struct Failure {
        std::string text;
        int remaining; // -1: always
    };
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
    std::map<std::string, Failure, std::less<>> failures_;
};

class FakeWindow final : public Window {
  public:
    FakeWindow(FakeApp& app, std::shared_ptr<FakeCore> core, WindowSpec spec);

    std::string label() const override { return spec_.label; }
    Status show() override;
    Status hide() override;
    Status unminimize() override;
    Status set_focus() override;
    Status set_title(const std::string& title) override;
    Result<bool> is_visible() override;
    Result<bool> is_focused() override;
    Status set_overlay(const std::optional<Image>& image) override;
    Status request_attention() override;
    Status eval(const std::string& script) override;
    /// Evaluates (logged "window <label> eval <script>") while set_own_page(true), the default;
    /// otherwise fails, logged "window <label> eval refused".
    Status eval_in_own_page(const std::string& script) override;
    void set_own_page(bool own) { own_page_ = own; }

    // ---- state, as the operations left it (scriptable) ----
    const WindowSpec& spec() const { return spec_; }
    bool visible() const { return visible_; }
    bool minimized() const { return minimized_; }
    bool focused() const { return focused_; }
    bool closed() const { return closed_; }
    std::string title() const;
    std::optional<Image> overlay() const;
    std::vector<std::string> scripts() const;
    void set_visible(bool v) { visible_ = v; }
    void set_minimized(bool v) { minimized_ = v; }
    void set_focused(bool v) { focused_ = v; }

    // ---- events ----
    /// The user's close button: the app's window-event handler sees CloseRequested; unless it
    /// prevents the close, the window is closed (logged "window <label> close"), leaves the
    /// app's list, and the handler sees Destroyed. Returns true when the window closed.
    bool request_close();
    /// A top-level navigation: the window's navigation handler decides (true when none).
    bool navigate(const std::string& url, bool user_action = true);
    /// A page asking for a new window: the window's new-window handler is called.
    void request_new_window(const std::string& url, bool user_action = true,
                            bool from_other_origin_frame = false);

  private:
    Status op(const std::string& name, const std::string& details = {});

    FakeApp& app_;
    std::shared_ptr<FakeCore> core_;
    WindowSpec spec_;
    std::atomic<bool> visible_;
    std::atomic<bool> minimized_ = false;
    std::atomic<bool> focused_ = false;
    std::atomic<bool> closed_ = false;
    std::atomic<bool> own_page_ = true;
    mutable std::mutex mutex_;
    std::string title_;
    std::optional<Image> overlay_;
    std::vector<std::string> scripts_;
};

class FakeMenuItem final : public MenuItem {
  public:
    FakeMenuItem(std::shared_ptr<FakeCore> core, MenuItemSpec spec);
    std::string id() const override { return spec_.id; }
    Status set_checked(bool checked) override;
    const MenuItemSpec& spec() const { return spec_; }
    bool checked() const { return checked_; }

  private:
    std::shared_ptr<FakeCore> core_;
    MenuItemSpec spec_;
    std::atomic<bool> checked_;
};

class FakeTray final : public Tray {
  public:
    FakeTray(FakeApp& app, std::shared_ptr<FakeCore> core, TraySpec spec);
    std::string id() const override { return spec_.id; }
    Status set_tooltip(const std::string& text) override;

    const TraySpec& spec() const { return spec_; }
    std::string tooltip() const;
    /// The menu's items as the tray holds them (FakeMenuItem when made by the FakeApp).
    std::vector<std::shared_ptr<MenuItem>> menu() const { return spec_.menu; }

    /// Sends a tray event to the tray's event handler.
    void send(const TrayEvent& event);
    /// A full click: button down, then up (two events), as the system reports it.
    void click(TrayEvent::Button button = TrayEvent::Button::Left);
    /// The user picks the menu item with this identifier: the menu handler is called.
    void activate(const std::string& item_id);

  private:
    FakeApp& app_;
    std::shared_ptr<FakeCore> core_;
    TraySpec spec_;
    mutable std::mutex mutex_;
    std::string tooltip_;
};

class FakeNotifications final : public Notifications {
  public:
    explicit FakeNotifications(std::shared_ptr<FakeCore> core) : core_(std::move(core)) {}
    Status show(const Notification& notification) override;
    void add_activation_handler(std::function<void()> handler) override;

    std::vector<Notification> shown() const;
    std::size_t handler_count() const;
    /// The user clicks a notification: every handler runs, in order, on the calling thread.
    void activate();
    /// Same, on a worker thread of its own (as the real facility does); returns once it ended.
    void activate_on_worker();

  private:
    std::shared_ptr<FakeCore> core_;
    mutable std::mutex mutex_;
    std::vector<Notification> shown_;
    std::vector<std::function<void()>> handlers_;
};

class FakeAutostart final : public Autostart {
  public:
    explicit FakeAutostart(std::shared_ptr<FakeCore> core) : core_(std::move(core)) {}
    Result<bool> is_enabled() override;
    Status enable() override;
    Status disable() override;
    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled) { enabled_ = enabled; }

  private:
    std::shared_ptr<FakeCore> core_;
    std::atomic<bool> enabled_ = false;
};

class FakeOpener final : public Opener {
  public:
    explicit FakeOpener(std::shared_ptr<FakeCore> core) : core_(std::move(core)) {}
    void open_url(const std::string& url) override;
    std::vector<std::string> opened() const;

  private:
    std::shared_ptr<FakeCore> core_;
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

class FakePaths final : public Paths {
  public:
    explicit FakePaths(std::shared_ptr<FakeCore> core);
    Result<std::filesystem::path> app_data_dir() override;
    Result<std::filesystem::path> executable_path() override;
    std::filesystem::path temp_dir() override;
    /// Defaults: "<system temp>/ruvia-fake-data" (not created), "/opt/ruvia/ruvia-desktop",
    /// the system temp directory.
    void set_app_data_dir(std::filesystem::path dir);
    void set_executable_path(std::filesystem::path path);
    void set_temp_dir(std::filesystem::path dir);

  private:
    std::shared_ptr<FakeCore> core_;
    mutable std::mutex mutex_;
    std::filesystem::path data_, exe_, temp_;
};

/// Records the launches; replace_program moves staged over target, as the real one does.
class FakeInstallerLauncher final : public InstallerLauncher {
  public:
    explicit FakeInstallerLauncher(std::shared_ptr<FakeCore> core) : core_(std::move(core)) {}
    Status start_installer(const std::string& program, const std::string& parameters) override;
    Status replace_program(const std::filesystem::path& staged, const std::filesystem::path& target,
                           std::chrono::milliseconds answer_within) override;

  private:
    std::shared_ptr<FakeCore> core_;
};

class FakeHttp final : public Http {
  public:
    using Handler = std::function<Result<HttpResponse>(const HttpRequest& request)>;
    explicit FakeHttp(std::shared_ptr<FakeCore> core) : core_(std::move(core)) {}
    /// Without a handler (or with "http get" scripted to fail) get() fails.
    Result<HttpResponse> get(const HttpRequest& request,
                             const std::function<void(std::string_view)>& on_chunk = {}) override;
    void set_handler(Handler handler);
    /// on_chunk sees the body in pieces of this size (0: one piece).
    void set_chunk_size(std::size_t bytes) { chunk_size_ = bytes; }
    std::vector<HttpRequest> requests() const;

  private:
    std::shared_ptr<FakeCore> core_;
    mutable std::mutex mutex_;
    Handler handler_;
    std::atomic<std::size_t> chunk_size_ = 0;
    std::vector<HttpRequest> requests_;
};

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

    // ---- the log and scripted failures (see the top of this file) ----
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

    /// Used by FakeWindow: the close went through.
    void window_closed(const std::string& label);
    WindowEventHandler window_event_handler() const;

  protected:
    std::shared_ptr<void> managed(std::type_index type) override;

  private:
    bool served(bool Facilities::*facility) const;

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
    CommandHandler command_handler_;
    SecondInstanceHandler second_instance_handler_;
};

/// The built application: run() logs "application run", runs the setup step once (logging
/// "setup ok" or "setup failed <text>"; a failed setup gives status 101, as the real platform
/// exits with it), then runs the posted functions and returns the last exit() status (0 when
/// none was requested).
class FakeApplication final : public Application {
  public:
    FakeApplication(std::shared_ptr<FakeApp> app, SetupStep setup);
    AppHandle handle() override { return app_; }
    int run() override;

  private:
    std::shared_ptr<FakeApp> app_;
    SetupStep setup_;
};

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
