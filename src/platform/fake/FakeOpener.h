#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeCore.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ruvia::platform::fake {

/// Records the addresses handed to the system (logged "opener open <url>").
class FakeOpener final : public Opener {
  public:
    explicit FakeOpener(std::shared_ptr<FakeCore> core) : core_(std::move(core)) {}
    void open_url(const std::string& url) override;
    std::vector<std::string> opened() const;

  private:
    std::shared_ptr<FakeCore> core_;
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

} // namespace ruvia::platform::fake
