#include "bridge/EventCommands.h"

#include "bridge/PageJson.h"
#include "config/Permissions.h"

namespace ruvia::bridge {

using nlohmann::json;

namespace {

Result<std::string> read_event_name(const ArgumentReader& reader) {
    auto event = reader.required_string("event");
    if (!event) {
        return event.error();
    }
    if (!EventBus::valid_event_name(event.value())) {
        return reader.invalid(
            "event", value_mismatch(json(event.value()), "letters, digits, '-', '/', ':' or '_'"));
    }
    return event;
}

/// The target of emit_to: a window label, or an object that carries one under "label".
Result<std::string> read_target(const ArgumentReader& reader) {
    auto target = reader.required_value("target");
    if (!target) {
        return target.error();
    }
    const json& t = target.value();
    if (t.is_string()) {
        return t.get<std::string>();
    }
    if (t.is_object() && t.contains("label") && t["label"].is_string()) {
        return t["label"].get<std::string>();
    }
    return reader.invalid("target", type_mismatch(t, "a window label"));
}

/// The payload's JSON text as listeners get it; null when there is none.
Result<std::string> read_payload(const ArgumentReader& reader) {
    auto payload = reader.optional_value("payload");
    if (!payload) {
        return payload.error();
    }
    return payload.value() ? page_json_text(*payload.value()) : std::string(null_json);
}

platform::CommandReply listen(EventBus& events, const std::string& label,
                              const ArgumentReader& reader) {
    auto event = read_event_name(reader);
    if (!event) {
        return event.error();
    }
    return json(events.listen(label, event.value())).dump();
}

platform::CommandReply unlisten(EventBus& events, const std::string& label,
                                const ArgumentReader& reader) {
    auto event = read_event_name(reader);
    if (!event) {
        return event.error();
    }
    auto id = reader.required_u64("id");
    if (!id) {
        return id.error();
    }
    events.unlisten(label, id.value());
    return std::string(null_json);
}

platform::CommandReply emit(platform::App& app, EventBus& events, const ArgumentReader& reader) {
    auto event = read_event_name(reader);
    if (!event) {
        return event.error();
    }
    auto payload = read_payload(reader);
    if (!payload) {
        return payload.error();
    }
    events.emit(app, event.value(), payload.value());
    return std::string(null_json);
}

platform::CommandReply emit_to(platform::App& app, EventBus& events, const ArgumentReader& reader) {
    auto target = read_target(reader);
    if (!target) {
        return target.error();
    }
    auto event = read_event_name(reader);
    if (!event) {
        return event.error();
    }
    auto payload = read_payload(reader);
    if (!payload) {
        return payload.error();
    }
    events.emit_to(app, target.value(), event.value(), payload.value());
    return std::string(null_json);
}

} // namespace

std::optional<platform::CommandReply> run_event_command(platform::App& app, EventBus& events,
                                                        const platform::Invocation& call,
                                                        const CallArgs& args) {
    const std::string_view command = call.command;
    const ArgumentReader reader(command, args);
    if (command == config::event_listen) {
        return listen(events, call.window_label, reader);
    }
    if (command == config::event_unlisten) {
        return unlisten(events, call.window_label, reader);
    }
    if (command == config::event_emit) {
        return emit(app, events, reader);
    }
    if (command == config::event_emit_to) {
        return emit_to(app, events, reader);
    }
    return std::nullopt;
}

} // namespace ruvia::bridge
