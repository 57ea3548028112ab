#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeCore.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace ruvia::platform::fake {

/// Answers each request with what the test's handler gives, and keeps the requests.
class FakeHttp final : public Http {
  public:
    using Handler = std::function<Result<HttpResponse>(const HttpRequest& request)>;
    explicit FakeHttp(std::shared_ptr<FakeCore> core) : core_(std::move(core)) {}
    /// Without a handler (or with "http get" scripted to fail) get() fails.
    Result<HttpResponse> get(const HttpRequest& request,
                             const std::function<void(std::string_view)>& on_chunk = {}) override;
    void set_handler(Handler handler);
    /// on_chunk sees the body in pieces of this size (0: one piece).
    void set_chunk_size(std::size_t bytes) { chunk_size_ = bytes; }
    std::vector<HttpRequest> requests() const;

  private:
    std::shared_ptr<FakeCore> core_;
    mutable std::mutex mutex_;
    Handler handler_;
    std::atomic<std::size_t> chunk_size_ = 0;
    std::vector<HttpRequest> requests_;
};

} // namespace ruvia::platform::fake
