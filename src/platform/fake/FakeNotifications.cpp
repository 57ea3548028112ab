/*
 * Keeps shown notifications and activation handlers in memory, and lets a test play the click that
 * runs the handlers.
 */
#include "platform/fake/FakeNotifications.h"

#include <thread>

namespace ruvia::platform::fake {

Status FakeNotifications::show(const Notification& n) {
    const std::string entry = "notify title=" + n.title + " body=" + n.body.value_or("-") +
                              " sound=" + n.sound.value_or("-");
    // A missing body or sound is logged as "-". A scripted failure returns before the notification
    // is added to shown().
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
    // Handlers run from a copy, outside the non-recursive mutex, so one may register another
    // without deadlock; the new one first runs at the next activation.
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
    // The caller blocks here, so a handler must not wait for work that only the calling thread can
    // do.
    worker.join();
}

} // namespace ruvia::platform::fake
