#include "platform/Thread.h"

#include <string>
#include <windows.h>

namespace ruvia::platform {

namespace {

DWORD WINAPI trampoline(LPVOID arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return 0;
}

} // namespace

Status run_on_thread(std::size_t stack_bytes, const std::function<void()>& fn) {
    // The size is the reservation, not the first commit, as for the main thread's stack.
    HANDLE thread =
        CreateThread(nullptr, stack_bytes, &trampoline, const_cast<std::function<void()>*>(&fn),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        return make_error("CreateThread failed: error " + std::to_string(GetLastError()));
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return Status::success();
}

} // namespace ruvia::platform
