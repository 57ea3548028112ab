#pragma once
// The one command handler the platform calls for every page call: the permission check, then
// the event commands and the host commands.

#include "bridge/EventBus.h"
#include "bridge/UnreadIndicator.h"
#include "bridge/WindowActions.h"
#include "config/Permissions.h"
#include "platform/Platform.h"

#include <memory>

namespace ruvia::bridge {

/// Refuses, with "Command <name> not allowed by ACL", a call from a sub-frame or one that no
/// grant of permissions allows for the calling window and its page's current address; it then
/// runs the event commands on events and the host commands through a CommandDispatcher over
/// unread and show_main_window. Other names get "plugin <name> not found" or
/// "Command <name> not found".
platform::CommandHandler
make_command_handler(std::shared_ptr<const config::Permissions> permissions,
                     std::shared_ptr<EventBus> events, UnreadIndicator unread,
                     ShowMainWindow show_main_window);

} // namespace ruvia::bridge
