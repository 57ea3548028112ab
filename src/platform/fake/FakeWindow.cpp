#include "platform/fake/FakeWindow.h"

#include "platform/CreationRules.h"
#include "platform/fake/FakeApp.h"

namespace ruvia::platform::fake {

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

Status FakeWindow::minimize() {
    Status s = op("minimize");
    if (s)
        minimized_ = true;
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
        // A closed window says so first, as the real one does.
        Status s = op("eval refused");
        return s ? Status(not_own_page_error()) : s;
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

Status FakeWindow::call_page_hook(const std::string& hook, const std::string& argument_json) {
    const std::string call = hook + " " + argument_json;
    Status s = op("hook", call);
    if (s) {
        std::lock_guard lock(mutex_);
        hook_calls_.push_back(call);
    }
    return s;
}

std::vector<std::string> FakeWindow::hook_calls() const {
    std::lock_guard lock(mutex_);
    return hook_calls_;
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
    event.tray_shown = app_.tray_shown();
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

} // namespace ruvia::platform::fake
