#pragma once
// The run function: registers the facilities, the managed state and the handlers with the
// platform, builds the application context on a thread of its own, builds the application and
// runs its event loop. It wires the subsystems together and holds nothing else.

#include "lib/Wiring.h"
#include "platform/Platform.h"

namespace ruvia {

/// The program: returns the process's exit status (0 after "quit" or a hand-over to a running
/// instance, 101 when start-up fails).
int run(int argc, char** argv);

namespace lib {

/// The stack of the thread that builds the application context.
inline constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

/// The run function over any platform builder and wiring: registration in the fixed order
/// (single instance, notifications, opener, updater, autostart, LastLink, command handler,
/// setup step, window-event handler), then the context, the build and the event loop. Start-up
/// failures are written to standard error and give 101.
int run_with(platform::Builder& builder, const Wiring& wiring);

/// From now on every line written to standard error is also appended to the log file in the
/// data folder (platform::LogFile). Without a data folder nothing is copied.
void copy_log_lines_to_data_folder();

} // namespace lib
} // namespace ruvia
