#include "platform/fake/FakePlatform.h"

#include "platform/CreationRules.h"

#include <algorithm>
#include <chrono>

namespace ruvia::platform::fake {

namespace {

std::string size_text(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

Status to_status(const std::optional<Error>& failure) {
    if (failure)
        return *failure;
    return Status::success();
}

const char* kind_text(MenuItemSpec::Kind kind) {
    switch (kind) {
    case MenuItemSpec::Kind::Plain:
        return "plain";
    case MenuItemSpec::Kind::Check:
        return "check";
    case MenuItemSpec::Kind::Separator:
        return "separator";
    }
    return "?";
}

} // namespace

// ---- FakeCore -----------------------------------------------------------------------------

void FakeCore::record(std::string entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
}

std::vector<std::string> FakeCore::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void FakeCore::clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

std::vector<std::string> FakeCore::log_matching(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : log_) {
        if (std::string_view(e).substr(0, prefix.size()) == prefix)
            out.push_back(e);
    }
    return out;
}

int FakeCore::index_of(std::string_view entry) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < log_.size(); ++i) {
        if (log_[i] == entry)
            return static_cast<int>(i);
    }
    return -1;
}

void FakeCore::fail(std::string key, std::string text, int times) {
    std::lock_guard lock(mutex_);
    failures_[std::move(key)] = Failure{std::move(text), times};
}

void FakeCore::clear_failure(const std::string& key) {
    std::lock_guard lock(mutex_);
    failures_.erase(key);
}

std::optional<Error> FakeCore::attempt(const std::string& key, const std::string& entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(entry);
    auto it = failures_.find(key);
    if (it == failures_.end())
        return std::nullopt;
    Error error{it->second.text};
    if (it->second.remaining > 0 && --it->second.remaining == 0)
        failures_.erase(it);
    return error;
}

// ---- FakeWindow ---------------------------------------------------------------------------

FakeWindow::FakeWindow(FakeApp& app, std::shared_ptr<FakeCore> core, WindowSpec spec)
    : app_(app), core_(std::move(core)), spec_(std::move(spec)), visible_(spec_.visible),
      focused_(spec_.visible), title_(spec_.title) {}

Status FakeWindow::op(const std::string& name, const std::string& details) {
    const std::string key = "window " + spec_.label + " " + name;
    auto failure = core_->attempt(key, details.empty() ? key : key + " " + details);
    if (failure)
        return *failure;
    if (closed_)
        return window_gone_error(spec_.label);
    return Status::success();
}

Status FakeWindow::show() {
    Status s = op("show");
    if (s)
        visible_ = true;
    return s;
}

Status FakeWindow::hide() {
    Status s = op("hide");
    if (s) {
        visible_ = false;
        focused_ = false;
    }
    return s;
}

Status FakeWindow::unminimize() {
    Status s = op("unminimize");
    if (s)
        minimized_ = false;
    return s;
}

Status FakeWindow::set_focus() {
    Status s = op("set_focus");
    if (s)
        focused_ = true;
    return s;
}

Status FakeWindow::set_title(const std::string& title) {
    Status s = op("set_title", title);
    if (s) {
        std::lock_guard lock(mutex_);
        title_ = title;
    }
    return s;
}

Result<bool> FakeWindow::is_visible() {
    Status s = op("is_visible");
    if (!s)
        return s.error();
    return visible_.load();
}

Result<bool> FakeWindow::is_focused() {
    Status s = op("is_focused");
    if (!s)
        return s.error();
    return focused_.load();
}

Status FakeWindow::set_overlay(const std::optional<Image>& image) {
    Status s = op("set_overlay", image ? size_text(image->width, image->height) : "none");
    if (s) {
        std::lock_guard lock(mutex_);
        overlay_ = image;
    }
    return s;
}

Status FakeWindow::request_attention() {
    return op("request_attention");
}

Status FakeWindow::eval_in_own_page(const std::string& script) {
    if (!own_page_) {
        (void)op("eval refused");
        return make_error("the page is not one of the shell's own");
    }
    return eval(script);
}

Status FakeWindow::eval(const std::string& script) {
    Status s = op("eval", script);
    if (s) {
        std::lock_guard lock(mutex_);
        scripts_.push_back(script);
    }
    return s;
}

std::string FakeWindow::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

std::optional<Image> FakeWindow::overlay() const {
    std::lock_guard lock(mutex_);
    return overlay_;
}

std::vector<std::string> FakeWindow::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

bool FakeWindow::request_close() {
    if (closed_)
        return false;
    WindowEvent event{WindowEvent::Kind::CloseRequested, false};
    if (auto handler = app_.window_event_handler())
        handler(*this, event);
    if (event.prevent_close)
        return false;
    closed_ = true;
    visible_ = false;
    focused_ = false;
    core_->record("window " + spec_.label + " close");
    app_.window_closed(spec_.label);
    WindowEvent destroyed{WindowEvent::Kind::Destroyed, false};
    if (auto handler = app_.window_event_handler())
        handler(*this, destroyed);
    return true;
}

bool FakeWindow::navigate(const std::string& url, bool user_action) {
    if (!spec_.on_navigation)
        return true;
    return spec_.on_navigation(*this, PageRequest{url, user_action, false});
}

void FakeWindow::request_new_window(const std::string& url, bool user_action,
                                    bool from_other_origin_frame) {
    if (spec_.on_new_window)
        spec_.on_new_window(*this, PageRequest{url, user_action, from_other_origin_frame});
}

// ---- FakeMenuItem -------------------------------------------------------------------------

FakeMenuItem::FakeMenuItem(std::shared_ptr<FakeCore> core, MenuItemSpec spec)
    : core_(std::move(core)), spec_(std::move(spec)), checked_(spec_.checked) {}

Status FakeMenuItem::set_checked(bool checked) {
    const std::string key = "menu " + spec_.id + " set_checked";
    auto failure = core_->attempt(key, key + (checked ? " 1" : " 0"));
    if (failure)
        return *failure;
    checked_ = checked;
    return Status::success();
}

// ---- FakeTray -----------------------------------------------------------------------------

FakeTray::FakeTray(FakeApp& app, std::shared_ptr<FakeCore> core, TraySpec spec)
    : app_(app), core_(std::move(core)), spec_(std::move(spec)), tooltip_(spec_.tooltip) {}

Status FakeTray::set_tooltip(const std::string& text) {
    const std::string key = "tray " + spec_.id + " tooltip";
    auto failure = core_->attempt(key, key + " " + text);
    if (failure)
        return *failure;
    std::lock_guard lock(mutex_);
    tooltip_ = text;
    return Status::success();
}

std::string FakeTray::tooltip() const {
    std::lock_guard lock(mutex_);
    return tooltip_;
}

void FakeTray::send(const TrayEvent& event) {
    if (spec_.on_event)
        spec_.on_event(*this, event);
}

void FakeTray::click(TrayEvent::Button button) {
    send(TrayEvent{TrayEvent::Kind::Click, button, TrayEvent::State::Down});
    send(TrayEvent{TrayEvent::Kind::Click, button, TrayEvent::State::Up});
}

void FakeTray::activate(const std::string& item_id) {
    if (spec_.on_menu)
        spec_.on_menu(app_, item_id);
}

// ---- FakeNotifications --------------------------------------------------------------------

Status FakeNotifications::show(const Notification& n) {
    const std::string entry = "notify title=" + n.title + " body=" + n.body.value_or("-") +
                              " sound=" + n.sound.value_or("-");
    auto failure = core_->attempt("notify", entry);
    if (failure)
        return *failure;
    std::lock_guard lock(mutex_);
    shown_.push_back(n);
    return Status::success();
}

void FakeNotifications::add_activation_handler(std::function<void()> handler) {
    core_->record("notifications add_activation_handler");
    std::lock_guard lock(mutex_);
    handlers_.push_back(std::move(handler));
}

std::vector<Notification> FakeNotifications::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::size_t FakeNotifications::handler_count() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
}

void FakeNotifications::activate() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        handlers = handlers_;
    }
    for (auto& h : handlers)
        h();
}

void FakeNotifications::activate_on_worker() {
    std::thread worker([this] { activate(); });
    worker.join();
}

// ---- FakeAutostart ------------------------------------------------------------------------

Result<bool> FakeAutostart::is_enabled() {
    auto failure = core_->attempt("autostart is_enabled", "autostart is_enabled");
    if (failure)
        return *failure;
    return enabled_.load();
}

Status FakeAutostart::enable() {
    auto failure = core_->attempt("autostart enable", "autostart enable");
    if (!failure)
        enabled_ = true;
    return to_status(failure);
}

Status FakeAutostart::disable() {
    auto failure = core_->attempt("autostart disable", "autostart disable");
    if (!failure)
        enabled_ = false;
    return to_status(failure);
}

// ---- FakeOpener ---------------------------------------------------------------------------

void FakeOpener::open_url(const std::string& url) {
    core_->record("opener open " + url);
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
}

std::vector<std::string> FakeOpener::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

// ---- FakeInstallerLauncher ---------------------------------------------------------------

Status FakeInstallerLauncher::start_installer(const std::string& program,
                                              const std::string& parameters) {
    return to_status(
        core_->attempt("installer start", "installer start " + program + " " + parameters));
}

Status FakeInstallerLauncher::replace_program(const std::filesystem::path& staged,
                                              const std::filesystem::path& target,
                                              std::chrono::milliseconds) {
    if (auto failure = core_->attempt("installer replace", "installer replace " + staged.string() +
                                                               " " + target.string()))
        return *failure;
    std::error_code ec;
    std::filesystem::rename(staged, target, ec);
    if (ec)
        return make_error(ec.message());
    return {};
}

// ---- FakePaths ----------------------------------------------------------------------------

FakePaths::FakePaths(std::shared_ptr<FakeCore> core)
    : core_(std::move(core)), exe_("/opt/ruvia/ruvia-desktop") {
    std::error_code ec;
    temp_ = std::filesystem::temp_directory_path(ec);
    if (ec)
        temp_ = "/tmp";
    data_ = temp_ / "ruvia-fake-data";
}

Result<std::filesystem::path> FakePaths::app_data_dir() {
    auto failure = core_->attempt("paths app_data_dir", "paths app_data_dir");
    if (failure)
        return *failure;
    std::lock_guard lock(mutex_);
    return data_;
}

Result<std::filesystem::path> FakePaths::executable_path() {
    auto failure = core_->attempt("paths executable_path", "paths executable_path");
    if (failure)
        return *failure;
    std::lock_guard lock(mutex_);
    return exe_;
}

std::filesystem::path FakePaths::temp_dir() {
    core_->record("paths temp_dir");
    std::lock_guard lock(mutex_);
    return temp_;
}

void FakePaths::set_app_data_dir(std::filesystem::path dir) {
    std::lock_guard lock(mutex_);
    data_ = std::move(dir);
}

void FakePaths::set_executable_path(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    exe_ = std::move(path);
}

void FakePaths::set_temp_dir(std::filesystem::path dir) {
    std::lock_guard lock(mutex_);
    temp_ = std::move(dir);
}

// ---- FakeHttp -----------------------------------------------------------------------------

Result<HttpResponse> FakeHttp::get(const HttpRequest& request,
                                   const std::function<void(std::string_view)>& on_chunk) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
    }
    auto failure = core_->attempt("http get", "http get " + request.url);
    if (failure)
        return *failure;
    if (!handler)
        return make_error("no HTTP response scripted for " + request.url);
    Result<HttpResponse> response = handler(request);
    if (response && on_chunk) {
        const std::string& body = response->body;
        const std::size_t piece = chunk_size_ == 0 ? body.size() : chunk_size_.load();
        for (std::size_t at = 0; at < body.size(); at += piece) {
            on_chunk(std::string_view(body).substr(at, piece));
        }
    }
    return response;
}

void FakeHttp::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<HttpRequest> FakeHttp::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// ---- FakeApp ------------------------------------------------------------------------------

FakeApp::FakeApp(Private)
    : core_(std::make_shared<FakeCore>()), notifications_(core_), autostart_(core_), opener_(core_),
      paths_(core_), http_(core_), installer_(core_), loop_thread_(std::this_thread::get_id()) {}

std::shared_ptr<FakeApp> FakeApp::create() {
    return std::make_shared<FakeApp>(Private{});
}

std::shared_ptr<Window> FakeApp::window(std::string_view label) {
    return fake_window(label);
}

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_) {
        if (w->label() == label)
            return w;
    }
    return nullptr;
}

std::vector<std::shared_ptr<Window>> FakeApp::windows() {
    std::lock_guard lock(mutex_);
    return {windows_.begin(), windows_.end()};
}

Result<std::shared_ptr<Window>> FakeApp::create_window(const WindowSpec& spec) {
    const std::string key = "window " + spec.label + " create";
    const std::string entry = key + " url=" + spec.url + " title=" + spec.title +
                              " size=" + size_text(spec.width, spec.height) +
                              " min=" + size_text(spec.min_width, spec.min_height) +
                              " visible=" + (spec.visible ? "1" : "0");
    if (auto failure = core_->attempt(key, entry))
        return *failure;
    if (Status checked = check_window_spec(spec); !checked)
        return checked.error();
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_) {
        if (w->label() == spec.label)
            return window_exists_error(spec.label);
    }
    auto window = std::make_shared<FakeWindow>(*this, core_, spec);
    windows_.push_back(window);
    return std::shared_ptr<Window>(window);
}

Result<std::shared_ptr<MenuItem>> FakeApp::create_menu_item(const MenuItemSpec& spec) {
    MenuItemSpec s = spec;
    if (s.kind == MenuItemSpec::Kind::Separator) {
        std::lock_guard lock(mutex_);
        s.id = "separator-" + std::to_string(++separators_);
    }
    const std::string key = "menu " + s.id + " create";
    std::string entry = key + " " + kind_text(s.kind);
    if (s.kind == MenuItemSpec::Kind::Check)
        entry += s.checked ? " checked=1" : " checked=0";
    if (!s.enabled)
        entry += " disabled";
    if (s.kind != MenuItemSpec::Kind::Separator)
        entry += " label=" + s.label;
    if (auto failure = core_->attempt(key, entry))
        return *failure;
    if (Status checked = check_menu_item_spec(s); !checked)
        return checked.error();
    auto item = std::make_shared<FakeMenuItem>(core_, s);
    std::lock_guard lock(mutex_);
    items_.push_back(item);
    return std::shared_ptr<MenuItem>(item);
}

Result<std::shared_ptr<Tray>> FakeApp::create_tray(const TraySpec& spec) {
    const std::string key = "tray " + spec.id + " create";
    std::string menu;
    for (const auto& item : spec.menu) {
        if (!menu.empty())
            menu += ",";
        menu += item ? item->id() : "null";
    }
    const std::string entry =
        key + " tooltip=" + spec.tooltip + " icon=" + size_text(spec.icon.width, spec.icon.height) +
        " menu_on_left_click=" + (spec.menu_on_left_click ? "1" : "0") + " menu=" + menu;
    if (auto failure = core_->attempt(key, entry))
        return *failure;
    if (Status checked = check_tray_icon(spec.icon); !checked)
        return checked.error();
    for (const auto& item : spec.menu) {
        if (!dynamic_cast<FakeMenuItem*>(item.get()))
            return foreign_menu_item_error();
    }
    auto tray = std::make_shared<FakeTray>(*this, core_, spec);
    std::lock_guard lock(mutex_);
    for (const auto& t : trays_) {
        if (t->id() == spec.id)
            return tray_exists_error(spec.id);
    }
    trays_.push_back(tray);
    return std::shared_ptr<Tray>(tray);
}

std::shared_ptr<Tray> FakeApp::tray(std::string_view id) {
    return fake_tray(id);
}

std::shared_ptr<FakeTray> FakeApp::fake_tray(std::string_view id) {
    std::lock_guard lock(mutex_);
    for (const auto& t : trays_) {
        if (t->id() == id)
            return t;
    }
    return nullptr;
}

std::vector<std::shared_ptr<FakeMenuItem>> FakeApp::menu_items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

void FakeApp::post(std::function<void()> fn) {
    core_->record("app post");
    if (post_immediate_) {
        fn();
        return;
    }
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
}

int FakeApp::run_posted() {
    int ran = 0;
    for (;;) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(posted_);
        }
        if (batch.empty())
            return ran;
        for (auto& fn : batch) {
            fn();
            ++ran;
        }
    }
}

std::size_t FakeApp::posted_count() const {
    std::lock_guard lock(mutex_);
    return posted_.size();
}

bool FakeApp::on_event_loop() const {
    return std::this_thread::get_id() == loop_thread_;
}

void FakeApp::exit(int status) {
    core_->record("app exit " + std::to_string(status));
    std::lock_guard lock(mutex_);
    exit_status_ = status;
}

void FakeApp::restart() {
    core_->record("app restart");
    restarted_ = true;
    if (on_event_loop())
        return; // the real loop ends once the calling handler returns
    // Off the loop the real one never returns: the process ends under the calling thread.
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

void FakeApp::cleanup_before_exit() {
    core_->record("app cleanup_before_exit");
}

std::vector<std::string> FakeApp::arguments() const {
    std::lock_guard lock(mutex_);
    return arguments_;
}

void FakeApp::set_arguments(std::vector<std::string> args) {
    std::lock_guard lock(mutex_);
    arguments_ = std::move(args);
}

void FakeApp::set_window_event_handler(WindowEventHandler handler) {
    std::lock_guard lock(mutex_);
    window_event_handler_ = std::move(handler);
}

WindowEventHandler FakeApp::window_event_handler() const {
    std::lock_guard lock(mutex_);
    return window_event_handler_;
}

void FakeApp::set_command_handler(CommandHandler handler) {
    std::lock_guard lock(mutex_);
    command_handler_ = std::move(handler);
}

void FakeApp::set_second_instance_handler(SecondInstanceHandler handler) {
    std::lock_guard lock(mutex_);
    second_instance_handler_ = std::move(handler);
}

void FakeApp::manage(std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(mutex_);
    managed_[type] = std::move(value);
}

std::shared_ptr<void> FakeApp::managed(std::type_index type) {
    std::lock_guard lock(mutex_);
    auto it = managed_.find(type);
    return it == managed_.end() ? nullptr : it->second;
}

void FakeApp::second_instance(const std::vector<std::string>& args, const std::string& cwd) {
    SecondInstanceHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = second_instance_handler_;
    }
    if (handler)
        handler(*this, args, cwd);
}

CommandReply FakeApp::invoke(const Invocation& call) {
    CommandHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = command_handler_;
    }
    if (!handler)
        return no_command_handler_error(call.command);
    return handler(*this, call);
}

std::optional<int> FakeApp::exit_status() const {
    std::lock_guard lock(mutex_);
    return exit_status_;
}

void FakeApp::window_closed(const std::string& label) {
    std::lock_guard lock(mutex_);
    std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

void FakeApp::serve_facilities(Facilities served) {
    std::lock_guard lock(mutex_);
    served_ = served;
}

bool FakeApp::served(bool Facilities::*facility) const {
    std::lock_guard lock(mutex_);
    return served_.*facility;
}

Notifications& FakeApp::notifications() {
    if (!served(&Facilities::notifications))
        missing_facility("notification");
    return notifications_;
}

Autostart& FakeApp::autostart() {
    if (!served(&Facilities::autostart))
        missing_facility("autostart");
    return autostart_;
}

Opener& FakeApp::opener() {
    if (!served(&Facilities::opener))
        missing_facility("opener");
    return opener_;
}

// ---- FakeApplication ----------------------------------------------------------------------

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
    app_->run_posted();
    return app_->exit_status().value_or(0);
}

// ---- FakeBuilder --------------------------------------------------------------------------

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
    app_->core()->record("builder add_updater");
}
void FakeBuilder::add_autostart() {
    app_->core()->record("builder add_autostart");
    registered_.autostart = true;
}

void FakeBuilder::manage(std::type_index type, std::shared_ptr<void> value) {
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
    context_ = std::move(context);
    if (auto failure = app_->core()->attempt("builder build", "builder build"))
        return *failure;
    if (hand_over_) {
        app_->core()->record("builder handed_over");
        return Built{};
    }
    for (auto& [type, value] : managed_)
        app_->manage(type, value);
    app_->serve_facilities(registered_);
    app_->set_second_instance_handler(second_instance_);
    app_->set_command_handler(command_handler_);
    app_->set_window_event_handler(window_event_handler_);
    return Built{std::make_unique<FakeApplication>(app_, setup_)};
}

} // namespace ruvia::platform::fake
