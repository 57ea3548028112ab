/*
 * Keeps autostart as an in-memory flag; each call first goes through the core, which logs it and
 * may return a scripted failure.
 */
#include "platform/fake/FakeAutostart.h"

namespace ruvia::platform::fake {

Result<bool> FakeAutostart::is_enabled() {
    auto failure = core_->attempt("autostart is_enabled", "autostart is_enabled");
    if (failure)
        return *failure;
    return enabled_.load();
}

Status FakeAutostart::enable() {
    if (auto failure = core_->attempt("autostart enable", "autostart enable"))
        return *failure;
    // Set only after the failure check, so a scripted failure leaves the flag as it was.
    enabled_ = true;
    return Status::success();
}

Status FakeAutostart::disable() {
    if (auto failure = core_->attempt("autostart disable", "autostart disable"))
        return *failure;
    enabled_ = false;
    return Status::success();
}

} // namespace ruvia::platform::fake
