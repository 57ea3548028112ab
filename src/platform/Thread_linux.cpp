#include "platform/Thread.h"

#include <cstring>
#include <pthread.h>
#include <string>

namespace ruvia::platform {

namespace {

void* trampoline(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

Error thread_error(const char* what, int code) {
    return make_error(std::string(what) + ": " + std::strerror(code));
}

} // namespace

Status run_on_thread(std::size_t stack_bytes, const std::function<void()>& fn) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        return thread_error("pthread_attr_init", rc);
    if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
        pthread_attr_destroy(&attr);
        return thread_error("pthread_attr_setstacksize", rc);
    }
    pthread_t thread;
    const int rc =
        pthread_create(&thread, &attr, &trampoline, const_cast<std::function<void()>*>(&fn));
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return thread_error("pthread_create", rc);
    pthread_join(thread, nullptr);
    return Status::success();
}

} // namespace ruvia::platform
