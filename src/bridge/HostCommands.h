#pragma once
// The four host commands that the server's pages call, after their arguments are read.

#include "bridge/UnreadIndicator.h"
#include "bridge/WindowActions.h"
#include "platform/Platform.h"

#include <optional>
#include <string>
#include <string_view>

namespace ruvia::bridge {

struct NotifyArgs {
    std::string title;
    std::optional<std::string> body;
    std::optional<std::string> link;
    bool sound = false;
};

/// Remembers link in LastLink (before anything else, so it holds even if showing fails) and
/// shows a notification: title unchanged, body only when it has a non-white-space character,
/// the sound "IM" when sound is true. Null, or the facility's error text.
platform::CommandReply notify(platform::App& app, const NotifyArgs& args);
/// Brings the main window forward through show_main_window; null, also without a main window.
platform::CommandReply show_window(platform::App& app, const ShowMainWindow& show_main_window);
/// The server base URL of this build as a JSON string, exactly as configured.
platform::CommandReply server_url();
/// Updates the unread indicator; always null.
platform::CommandReply set_unread(platform::App& app, const UnreadIndicator& indicator,
                                  const UnreadReport& report);

/// True when text holds at least one character that is not Unicode White_Space.
bool has_visible_text(std::string_view utf8);

} // namespace ruvia::bridge
