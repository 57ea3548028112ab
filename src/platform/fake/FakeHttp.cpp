/*
 * Answers requests from a handler set by the test, after logging them and checking for a scripted
 * failure.
 */
#include "platform/fake/FakeHttp.h"

namespace ruvia::platform::fake {

Result<HttpResponse> FakeHttp::get(const HttpRequest& request,
                                   const std::function<void(std::string_view)>& on_chunk) {
    Handler handler;
    {
        // The handler is copied under the lock and called outside it, so it may itself use
        // requests() or set_handler(). The request is stored first, so failed ones are kept too.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
    }
    auto failure = core_->attempt("http get", "http get " + request.url);
    if (failure)
        return *failure;
    if (!handler)
        return make_error("no HTTP response scripted for " + request.url);
    Result<HttpResponse> response = handler(request);
    if (response && on_chunk) {
        const std::string& body = response->body;
        // A 10-byte body with chunk size 4 arrives as 4, 4 and 2 bytes. An empty body gives piece
        // 0, but the loop then never starts.
        const std::size_t piece = chunk_size_ == 0 ? body.size() : chunk_size_.load();
        for (std::size_t at = 0; at < body.size(); at += piece) {
            on_chunk(std::string_view(body).substr(at, piece));
        }
    }
    return response;
}

void FakeHttp::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<HttpRequest> FakeHttp::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

} // namespace ruvia::platform::fake
