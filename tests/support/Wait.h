#pragma once
// Waiting on a condition while the event loop runs (servers, D-Bus objects and sockets of the
// harness live on the test's thread, so every wait must keep serving them).

#include <functional>

namespace ruvia::test {

/// Spins the calling thread's event loop until condition() holds or timeout_ms passes.
/// Returns the last value of condition().
bool wait_until(const std::function<bool()>& condition, int timeout_ms);

/// Runs the event loop for at least ms milliseconds (for a deliberate pause, e.g. the
/// interval between demo screenshots; tests wait on conditions instead).
void spin_for(int ms);

/// A TCP port on 127.0.0.1 that was free a moment ago.
int free_loopback_port();

} // namespace ruvia::test
