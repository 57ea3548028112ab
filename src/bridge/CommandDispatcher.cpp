#include "bridge/CommandDispatcher.h"

#include "bridge/HostCommands.h"
#include "bridge/PageJson.h"

#include <cstdio>
#include <limits>

namespace ruvia::bridge {

using nlohmann::json;

namespace {

const std::string null_json = "null";

std::string json_quoted(std::string_view text) {
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string type_error(const json& value, std::string_view expected) {
    return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

std::string value_error(const json& value, std::string_view expected) {
    return "invalid value: " + describe_json(value) + ", expected " + std::string(expected);
}

/// An integer as the page wrote it, or the description of why the value is none.
Result<std::uint64_t> unsigned_integer(const json& value, std::uint64_t max,
                                       std::string_view expected) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > max) {
            return make_error(value_error(value, expected));
        }
        return n;
    }
    if (value.is_number_integer()) {
        // A signed integer only when it is below zero.
        const auto n = value.get<std::int64_t>();
        if (n < 0) {
            return make_error(value_error(value, expected));
        }
        if (static_cast<std::uint64_t>(n) > max) {
            return make_error(value_error(value, expected));
        }
        return static_cast<std::uint64_t>(n);
    }
    return make_error(type_error(value, expected));
}

} // namespace

std::string describe_json(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case json::value_t::string:
        return "string " + json_quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

// ---- ArgumentReader -------------------------------------------------------------------------

ArgumentReader::ArgumentReader(std::string_view command, const CallArgs& args)
    : command_(command), bytes_payload_(args.bytes_payload) {
    if (bytes_payload_ || !args.json) {
        return;
    }
    auto parsed = parse_page_json(*args.json);
    if (!parsed) {
        parse_error_ = parsed.error().text;
        return;
    }
    object_ = std::move(parsed.value());
}

Error ArgumentReader::invalid(std::string_view key, const std::string& description) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + command_ +
                      "`: " + description);
}

Result<const json*> ArgumentReader::lookup(std::string_view key, bool required) const {
    if (bytes_payload_) {
        if (required) {
            return make_error("command " + command_ + " expected a value for key " +
                              std::string(key) + " but the IPC call used a bytes payload");
        }
        return static_cast<const json*>(nullptr);
    }
    if (parse_error_) {
        return invalid(key, *parse_error_);
    }
    const json* found = nullptr;
    if (object_.is_object()) {
        const auto it = object_.find(key);
        if (it != object_.end()) {
            found = &*it;
        }
    }
    if (!found && required) {
        return make_error("command " + command_ + " missing required key " + std::string(key));
    }
    return found;
}

template <class T>
Result<T> ArgumentReader::required_as(std::string_view key, JsonTypeTest is,
                                      std::string_view expected) const {
    auto found = lookup(key, true);
    if (!found) {
        return found.error();
    }
    const json& value = *found.value();
    if (!(value.*is)()) {
        return invalid(key, type_error(value, expected));
    }
    return value.get<T>();
}

template <class T>
Result<std::optional<T>> ArgumentReader::optional_as(std::string_view key, JsonTypeTest is,
                                                     std::string_view expected) const {
    auto found = lookup(key, false);
    if (!found) {
        return found.error();
    }
    const json* value = found.value();
    if (!value || value->is_null()) {
        return std::optional<T>();
    }
    if (!(value->*is)()) {
        return invalid(key, type_error(*value, expected));
    }
    return std::optional<T>(value->get<T>());
}

Status ArgumentReader::whole_text(std::string_view key, const std::string& text) const {
    if (const char32_t surrogate = first_lone_surrogate(text)) {
        char unit[16];
        std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(surrogate));
        return invalid(key, std::string("invalid value: a string holding the lone surrogate \\u") +
                                unit + ", expected a string");
    }
    return Status::success();
}

Result<std::string> ArgumentReader::required_string(std::string_view key) const {
    auto read = required_as<std::string>(key, &json::is_string, "a string");
    if (read) {
        if (auto whole = whole_text(key, read.value()); !whole) {
            return whole.error();
        }
    }
    return read;
}

Result<std::optional<std::string>> ArgumentReader::optional_string(std::string_view key) const {
    auto read = optional_string_with_surrogates(key);
    if (read && read.value()) {
        if (auto whole = whole_text(key, *read.value()); !whole) {
            return whole.error();
        }
    }
    return read;
}

Result<std::optional<std::string>>
ArgumentReader::optional_string_with_surrogates(std::string_view key) const {
    return optional_as<std::string>(key, &json::is_string, "a string");
}

Result<bool> ArgumentReader::required_bool(std::string_view key) const {
    return required_as<bool>(key, &json::is_boolean, "a boolean");
}

Result<std::optional<bool>> ArgumentReader::optional_bool(std::string_view key) const {
    return optional_as<bool>(key, &json::is_boolean, "a boolean");
}

Result<std::uint64_t> ArgumentReader::required_unsigned(std::string_view key, std::uint64_t max,
                                                        std::string_view type_name) const {
    auto found = lookup(key, true);
    if (!found) {
        return found.error();
    }
    auto n = unsigned_integer(*found.value(), max, type_name);
    if (!n) {
        return invalid(key, n.error().text);
    }
    return n.value();
}

Result<std::uint32_t> ArgumentReader::required_u32(std::string_view key) const {
    auto n = required_unsigned(key, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) {
        return n.error();
    }
    return static_cast<std::uint32_t>(n.value());
}

Result<std::uint64_t> ArgumentReader::required_u64(std::string_view key) const {
    return required_unsigned(key, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::optional<std::vector<std::uint8_t>>>
ArgumentReader::optional_bytes(std::string_view key) const {
    using Bytes = std::optional<std::vector<std::uint8_t>>;
    auto found = lookup(key, false);
    if (!found) {
        return found.error();
    }
    const json* value = found.value();
    if (!value || value->is_null()) {
        return Bytes();
    }
    if (!value->is_array()) {
        return invalid(key, type_error(*value, "a sequence"));
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value->size());
    for (const json& element : *value) {
        auto n = unsigned_integer(element, 255, "u8");
        if (!n) {
            return invalid(key, n.error().text);
        }
        bytes.push_back(static_cast<std::uint8_t>(n.value()));
    }
    return Bytes(std::move(bytes));
}

Result<std::optional<json>> ArgumentReader::optional_value(std::string_view key) const {
    auto found = lookup(key, false);
    if (!found) {
        return found.error();
    }
    const json* value = found.value();
    if (!value || value->is_null()) {
        return std::optional<json>();
    }
    return std::optional<json>(*value);
}

Result<json> ArgumentReader::required_value(std::string_view key) const {
    auto found = lookup(key, true);
    if (!found) {
        return found.error();
    }
    return *found.value();
}

// ---- CommandDispatcher ----------------------------------------------------------------------

namespace {

/// Moves what was read into field; false, with the error in *error, when reading failed.
template <class T> bool take(Result<T> read, T& field, Error* error) {
    if (!read) {
        *error = read.error();
        return false;
    }
    field = std::move(read.value());
    return true;
}

Result<NotifyArgs> read_notify(const ArgumentReader& reader) {
    NotifyArgs args;
    Error error;
    if (take(reader.required_string("title"), args.title, &error) &&
        take(reader.optional_string("body"), args.body, &error) &&
        take(reader.optional_string_with_surrogates("link"), args.link, &error) &&
        take(reader.required_bool("sound"), args.sound, &error)) {
        return args;
    }
    return error;
}

Result<UnreadReport> read_set_unread(const ArgumentReader& reader) {
    UnreadReport report;
    Error error;
    if (take(reader.required_u32("count"), report.count, &error) &&
        take(reader.optional_bytes("badge"), report.badge, &error) &&
        take(reader.optional_bool("attention"), report.attention, &error)) {
        return report;
    }
    return error;
}

} // namespace

CommandDispatcher::CommandDispatcher(UnreadIndicator unread) : unread_(std::move(unread)) {}

std::optional<platform::CommandReply> CommandDispatcher::dispatch(platform::App& app,
                                                                  std::string_view command,
                                                                  const CallArgs& args) const {
    const ArgumentReader reader(command, args);
    if (command == "notify") {
        auto read = read_notify(reader);
        if (!read) {
            return platform::CommandReply(read.error());
        }
        return notify(app, read.value());
    }
    // Commands without arguments read no key, so neither an object nor a bytes payload
    // can fail them.
    if (command == "show_window") {
        return show_window(app);
    }
    if (command == "server_url") {
        return server_url();
    }
    if (command == "set_unread") {
        auto read = read_set_unread(reader);
        if (!read) {
            return platform::CommandReply(read.error());
        }
        return set_unread(app, unread_, read.value());
    }
    return std::nullopt;
}

// ---- the command handler --------------------------------------------------------------------

namespace {

std::string refused(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

Result<std::string> read_event_name(const ArgumentReader& reader) {
    auto event = reader.required_string("event");
    if (!event) {
        return event.error();
    }
    if (!EventBus::valid_event_name(event.value())) {
        return reader.invalid("event", "invalid value: " + describe_json(json(event.value())) +
                                           ", expected letters, digits, '-', '/', ':' or '_'");
    }
    return event;
}

std::string payload_text(const std::optional<json>& payload) {
    return payload ? page_json_text(*payload) : null_json;
}

/// The event facility's commands; none when command is not one of them.
std::optional<platform::CommandReply> run_event_command(platform::App& app, EventBus& events,
                                                        const platform::Invocation& call,
                                                        const CallArgs& args) {
    const std::string_view command = call.command;
    const ArgumentReader reader(command, args);
    if (command == config::event_listen) {
        auto event = read_event_name(reader);
        if (!event) {
            return platform::CommandReply(event.error());
        }
        return json(events.listen(call.window_label, event.value())).dump();
    }
    if (command == config::event_unlisten) {
        auto event = read_event_name(reader);
        if (!event) {
            return platform::CommandReply(event.error());
        }
        auto id = reader.required_u64("id");
        if (!id) {
            return platform::CommandReply(id.error());
        }
        events.unlisten(call.window_label, id.value());
        return null_json;
    }
    if (command == config::event_emit) {
        auto event = read_event_name(reader);
        if (!event) {
            return platform::CommandReply(event.error());
        }
        auto payload = reader.optional_value("payload");
        if (!payload) {
            return platform::CommandReply(payload.error());
        }
        events.emit(app, event.value(), payload_text(payload.value()));
        return null_json;
    }
    if (command == config::event_emit_to) {
        // The target is a window label, or an object that carries one under "label".
        auto target = reader.required_value("target");
        if (!target) {
            return platform::CommandReply(target.error());
        }
        const json& t = target.value();
        std::string label;
        if (t.is_string()) {
            label = t.get<std::string>();
        } else if (t.is_object() && t.contains("label") && t["label"].is_string()) {
            label = t["label"].get<std::string>();
        } else {
            return platform::CommandReply(
                reader.invalid("target", type_error(t, "a window label")));
        }
        auto event = read_event_name(reader);
        if (!event) {
            return platform::CommandReply(event.error());
        }
        auto payload = reader.optional_value("payload");
        if (!payload) {
            return platform::CommandReply(payload.error());
        }
        events.emit_to(app, label, event.value(), payload_text(payload.value()));
        return null_json;
    }
    return std::nullopt;
}

} // namespace

platform::CommandHandler
make_command_handler(std::shared_ptr<const config::Permissions> permissions,
                     std::shared_ptr<EventBus> events, std::vector<std::uint8_t> unread_badge_png) {
    auto dispatcher =
        std::make_shared<const CommandDispatcher>(UnreadIndicator(std::move(unread_badge_png)));
    return [permissions = std::move(permissions), events = std::move(events),
            dispatcher = std::move(dispatcher)](
               platform::App& app, const platform::Invocation& call) -> platform::CommandReply {
        // Judged on the platform's own facts about the caller, never on what the page says.
        const config::AccessRequest request{call.command, call.window_label, call.window_label,
                                            call.page_url};
        if (!call.main_frame || !permissions || !permissions->allows(request)) {
            return make_error(refused(call.command));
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
        if (call.command.starts_with("plugin:")) {
            const auto end = call.command.find('|');
            return make_error(
                "plugin " +
                call.command.substr(7, end == std::string::npos ? std::string::npos : end - 7) +
                " not found");
        }
        return make_error("Command " + call.command + " not found");
    };
}

} // namespace ruvia::bridge
