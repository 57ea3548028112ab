#include "bridge/CommandHandler.h"

#include "bridge/CommandDispatcher.h"
#include "bridge/EventCommands.h"
#include "core/ContractTexts.h"

namespace ruvia::bridge {

namespace {

/// The answer to a name that is neither an event command nor a host command.
Error unknown_command(const std::string& command) {
    if (command.starts_with("plugin:")) {
        const auto end = command.find('|');
        return make_error(
            "plugin " + command.substr(7, end == std::string::npos ? std::string::npos : end - 7) +
            " not found");
    }
    return make_error(texts::command_not_found(command));
}

} // namespace

platform::CommandHandler
make_command_handler(std::shared_ptr<const config::Permissions> permissions,
                     std::shared_ptr<EventBus> events, UnreadIndicator unread,
                     ShowMainWindow show_main_window) {
    auto dispatcher =
        std::make_shared<const CommandDispatcher>(std::move(unread), std::move(show_main_window));
    return [permissions = std::move(permissions), events = std::move(events),
            dispatcher = std::move(dispatcher)](
               platform::App& app, const platform::Invocation& call) -> platform::CommandReply {
        // Judged on the platform's own facts about the caller, never on what the page says.
        const config::AccessRequest request{call.command, call.window_label, call.window_label,
                                            call.page_url};
        if (!call.main_frame || !permissions || !permissions->allows(request)) {
            return make_error(texts::command_not_allowed(call.command));
        }
        const CallArgs args{call.args_json, call.bytes_payload};
        if (events) {
            if (auto reply = run_event_command(app, *events, call, args)) {
                return std::move(*reply);
            }
        }
        if (auto reply = dispatcher->dispatch(app, call.command, args)) {
            return std::move(*reply);
        }
        return unknown_command(call.command);
    };
}

} // namespace ruvia::bridge
