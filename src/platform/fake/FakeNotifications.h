#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeCore.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ruvia::platform::fake {

/// Records the notifications shown (logged "notify title=… body=… sound=…") and runs the
/// activation handlers when the test clicks one.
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

} // namespace ruvia::platform::fake
