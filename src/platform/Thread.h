#pragma once
// A thread with a stack of a chosen size, for work that needs more stack than the default.

#include "core/Result.h"

#include <cstddef>
#include <functional>

namespace ruvia::platform {

/// Runs fn on a new thread with a stack of stack_bytes and waits until it has ended. Gives an
/// error with the system's reason when the thread cannot be created (fn then never runs).
/// fn must not let an exception escape: catch inside it.
Status run_on_thread(std::size_t stack_bytes, const std::function<void()>& fn);

} // namespace ruvia::platform
