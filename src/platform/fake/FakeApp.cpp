#include "platform/fake/FakeApp.h"

#include "platform/CreationRules.h"

#include <algorithm>
#include <chrono>

namespace ruvia::platform::fake {

namespace {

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

bool FakeApp::served(FacilityFlag facility) const {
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

} // namespace ruvia::platform::fake
