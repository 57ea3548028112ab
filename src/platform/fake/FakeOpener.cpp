#include "platform/fake/FakeOpener.h"

namespace ruvia::platform::fake {

void FakeOpener::open_url(const std::string& url) {
    core_->record("opener open " + url);
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
}

std::vector<std::string> FakeOpener::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

} // namespace ruvia::platform::fake
