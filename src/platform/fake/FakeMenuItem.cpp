/*
 * Keeps a menu item's checked state, changed only when no failure is scripted.
 */
#include "platform/fake/FakeMenuItem.h"

namespace ruvia::platform::fake {

FakeMenuItem::FakeMenuItem(std::shared_ptr<FakeCore> core, MenuItemSpec spec)
    : core_(std::move(core)), spec_(std::move(spec)), checked_(spec_.checked) {}

Status FakeMenuItem::set_checked(bool checked) {
    // The key omits the value: for id "mute", "menu mute set_checked" fails both "menu mute
    // set_checked 1" and "menu mute set_checked 0".
    const std::string key = "menu " + spec_.id + " set_checked";
    auto failure = core_->attempt(key, key + (checked ? " 1" : " 0"));
    if (failure)
        return *failure;
    checked_ = checked;
    return Status::success();
}

} // namespace ruvia::platform::fake
