#include "platform/qt/LoopInvoker.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace ruvia::platform {

LoopInvoker::LoopInvoker() : context_(new QObject), thread_(QThread::currentThread()) {}

LoopInvoker::~LoopInvoker() {
    // Only reached on the loop thread in practice (the application drops the last handle
    // there after stop()); a context that is still alive is released with it.
    std::lock_guard lock(mutex_);
    if (context_ && QThread::currentThread() == thread_) {
        delete context_;
    }
    context_ = nullptr;
}

bool LoopInvoker::on_loop() const {
    return QThread::currentThread() == thread_;
}

void LoopInvoker::post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (!context_) {
        return;
    }
    QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

bool LoopInvoker::post_and_wait(std::function<void()> fn) {
    auto waiter = std::make_shared<Waiter>();
    // The guard's deleter runs when the queued functor is destroyed: after it ran, or when the
    // event was dropped because the loop stopped. Either way the caller wakes up.
    std::shared_ptr<void> guard(nullptr, [waiter](void*) {
        std::lock_guard lock(waiter->mutex);
        waiter->finished = true;
        waiter->done.notify_all();
    });
    auto ran = std::make_shared<bool>(false);
    {
        std::lock_guard lock(mutex_);
        if (!context_) {
            return false;
        }
        QMetaObject::invokeMethod(
            context_,
            [fn = std::move(fn), guard = std::move(guard), ran] {
                fn();
                *ran = true;
            },
            Qt::QueuedConnection);
    }
    std::unique_lock lock(waiter->mutex);
    waiter->done.wait(lock, [&] { return waiter->finished; });
    return *ran;
}

void LoopInvoker::stop() {
    QObject* context = nullptr;
    {
        std::lock_guard lock(mutex_);
        context = context_;
        context_ = nullptr;
    }
    // Deleting the context discards its queued events, which wakes every waiting caller.
    delete context;
}

} // namespace ruvia::platform
