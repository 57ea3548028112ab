#pragma once
// The host commands' dispatch: selected by exact name, their arguments read in table order.

#include "bridge/ArgumentReader.h"
#include "bridge/UnreadIndicator.h"
#include "bridge/WindowActions.h"
#include "platform/Platform.h"

#include <optional>
#include <string_view>

namespace ruvia::bridge {

/// Selects a host command by its exact name, reads its arguments in table order and runs it.
class CommandDispatcher final {
  public:
    /// unread: the indicator that set_unread updates; show_main_window: what show_window does.
    CommandDispatcher(UnreadIndicator unread, ShowMainWindow show_main_window);

    /// The command's reply, or none when the name is not a host command (the bridge then
    /// answers "Command <name> not found").
    std::optional<platform::CommandReply> dispatch(platform::App& app, std::string_view command,
                                                   const CallArgs& args) const;

  private:
    UnreadIndicator unread_;
    ShowMainWindow show_main_window_;
};

} // namespace ruvia::bridge
