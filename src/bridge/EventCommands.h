#pragma once
// The commands of the event facility: listen, unlisten, emit and emit_to on the event bus.

#include "bridge/ArgumentReader.h"
#include "bridge/EventBus.h"
#include "platform/Platform.h"

#include <optional>

namespace ruvia::bridge {

/// Runs call when it names an event command: the listener's id for listen, null for the others,
/// or the argument reader's error. None when call.command is not an event command.
std::optional<platform::CommandReply> run_event_command(platform::App& app, EventBus& events,
                                                        const platform::Invocation& call,
                                                        const CallArgs& args);

} // namespace ruvia::bridge
