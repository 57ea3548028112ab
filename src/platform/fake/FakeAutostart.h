#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeCore.h"

#include <atomic>
#include <memory>

namespace ruvia::platform::fake {

/// A registration that is only a flag: enable and disable change it when they succeed.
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

} // namespace ruvia::platform::fake
