#pragma once

#include "core/Result.h"
#include "platform/CreationRules.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class QThread;

namespace ruvia::platform {

/// Runs work on the event-loop thread for any thread: queued (post) or queued and waited for
/// (call). From the loop itself call() runs the work directly, so it never waits on itself.
/// After stop() posted work is dropped and waiting callers get an error instead of hanging.
class LoopInvoker final {
  public:
    /// Must be made on the event-loop thread.
    LoopInvoker();
    ~LoopInvoker();
    LoopInvoker(const LoopInvoker&) = delete;
    LoopInvoker& operator=(const LoopInvoker&) = delete;

    bool on_loop() const;
    void post(std::function<void()> fn);

    /// R is Status or Result<T>: whatever fn returns, or an Error when the loop has ended.
    template <class R> R call(std::function<R()> fn);

    /// On the loop thread: drops queued work and refuses new work from here on.
    void stop();

  private:
    struct Waiter {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    /// Posts fn and blocks until it ran or was dropped. Returns whether it ran.
    bool post_and_wait(std::function<void()> fn);

    mutable std::mutex mutex_;
    QObject* context_ = nullptr; // owned; lives on the loop thread until stop()
    QThread* thread_ = nullptr;
};

template <class R> R LoopInvoker::call(std::function<R()> fn) {
    if (on_loop()) {
        return fn();
    }
    std::optional<R> result;
    const bool ran = post_and_wait([&result, &fn] { result.emplace(fn()); });
    if (!ran || !result) {
        return R(not_running_error());
    }
    return std::move(*result);
}

} // namespace ruvia::platform
