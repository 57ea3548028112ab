#include "platform/fake/FakeTray.h"

#include "platform/fake/FakeApp.h"

namespace ruvia::platform::fake {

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

} // namespace ruvia::platform::fake
