#include "bridge/CommandDispatcher.h"

#include "bridge/HostCommands.h"

namespace ruvia::bridge {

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

CommandDispatcher::CommandDispatcher(UnreadIndicator unread, ShowMainWindow show_main_window)
    : unread_(std::move(unread)), show_main_window_(std::move(show_main_window)) {}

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
        return show_window(app, show_main_window_);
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

} // namespace ruvia::bridge
