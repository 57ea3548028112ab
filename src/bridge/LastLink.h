#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace ruvia::bridge {

/// The link of the most recent notification: written by `notify` on the event loop, read by
/// `route_last_link` on the notification worker. The lock is held only for the copy.
class LastLink final {
  public:
    void replace(std::optional<std::string> link) {
        std::lock_guard lock(mutex_);
        link_ = std::move(link);
    }
    std::optional<std::string> copy() const {
        std::lock_guard lock(mutex_);
        return link_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> link_;
};

} // namespace ruvia::bridge
