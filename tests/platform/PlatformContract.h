#pragma once
// The contract both platforms keep: one set of test bodies, run once against the fake and once
// against the Qt platform, so that a sequence proven on the fake holds for real.

#include "platform/Platform.h"

#include <optional>
#include <string>

namespace ruvia::test {

/// One platform under test. Its application was built with no command handler, no window-event
/// handler and none of the notification, opener and autostart facilities registered; the test
/// thread is its event-loop thread.
class ContractSubject {
  public:
    virtual ~ContractSubject() = default;
    virtual platform::AppHandle app() = 0;
    /// An address a window can load and call commands from.
    virtual std::string page_url() = 0;
    /// Shows url in the window; returns once it has loaded.
    virtual bool load(platform::Window& window, const std::string& url) = 0;
    /// Closes the window as the user's close button does; returns once it is gone.
    virtual bool close(platform::Window& window) = 0;
    /// A page of the window calls command (its first load awaited); the reply's text, with a
    /// refusal as the error, or nullopt when no reply came.
    virtual std::optional<platform::CommandReply> invoke(platform::Window& window,
                                                         const std::string& command) = 0;
    /// Runs what was handed to the event loop (posted functions, other threads' requests) for
    /// a moment.
    virtual void serve_loop() = 0;
};

/// Runs the contract's test bodies against subject; QTest's exit status.
int run_platform_contract(ContractSubject& subject, int argc, char** argv);

} // namespace ruvia::test
