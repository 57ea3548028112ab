#include "config/Permissions.h"
#include "core/Names.h"

#include "platform/LocalOrigin.h"
#include "ruvia/BuildConfig.h"

#include <algorithm>

namespace ruvia::config {

namespace {

std::string dashed(std::string_view command) {
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

PermissionSet core_set(std::string facility, std::vector<std::string> commands,
                       std::vector<std::string> defaults) {
    return PermissionSet{
        "core:" + facility, facility, std::move(commands), std::move(defaults), {}};
}

PermissionSet plugin_set(std::string facility, std::vector<std::string> commands,
                         std::vector<std::string> defaults) {
    return PermissionSet{facility, facility, std::move(commands), std::move(defaults), {}};
}

std::vector<PermissionSet> make_catalogue() {
    std::vector<PermissionSet> sets;
    sets.push_back(core_set("app",
                            {"version", "name", "identifier", "app_show", "app_hide",
                             "default_window_icon", "set_app_theme"},
                            {"version", "name", "identifier"}));
    sets.push_back(core_set("event", {"listen", "unlisten", "emit", "emit_to"},
                            {"listen", "unlisten", "emit", "emit_to"}));
    sets.push_back(core_set("image", {"new", "from_bytes", "from_path", "rgba", "size"},
                            {"new", "from_bytes", "from_path", "rgba", "size"}));
    sets.push_back(core_set("menu",
                            {"new", "append", "prepend", "insert", "remove", "items", "get",
                             "popup", "set_as_app_menu", "set_as_window_menu", "text", "set_text",
                             "is_enabled", "set_enabled", "is_checked", "set_checked"},
                            {"new", "append", "prepend", "insert", "remove", "items", "get",
                             "popup", "text", "is_enabled", "is_checked"}));
    sets.push_back(core_set("path",
                            {"resolve_directory", "resolve", "normalize", "join", "dirname",
                             "extname", "basename", "is_absolute"},
                            {"resolve_directory", "resolve", "normalize", "join", "dirname",
                             "extname", "basename", "is_absolute"}));
    sets.push_back(core_set("resources", {"close"}, {"close"}));
    sets.push_back(
        core_set("tray",
                 {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
                  "set_title", "set_visible", "set_show_menu_on_left_click"},
                 {"new", "get_by_id", "remove_by_id"}));
    sets.push_back(
        core_set("webview",
                 {"create_webview", "create_webview_window", "get_all_webviews", "webview_position",
                  "webview_size", "webview_close", "set_webview_size", "set_webview_position",
                  "set_webview_focus", "set_webview_zoom", "reparent", "print"},
                 {"get_all_webviews", "webview_position", "webview_size"}));
    sets.push_back(core_set(
        "window",
        {"create",
         "get_all_windows",
         "title",
         "is_visible",
         "is_focused",
         "is_minimized",
         "is_maximized",
         "show",
         "hide",
         "close",
         "destroy",
         "minimize",
         "unminimize",
         "maximize",
         "unmaximize",
         "set_focus",
         "set_title",
         "set_size",
         "set_min_size",
         "set_position",
         "center",
         "request_user_attention",
         "set_overlay_icon"},
        {"get_all_windows", "title", "is_visible", "is_focused", "is_minimized", "is_maximized"}));
    // The collection of the facilities' default sets.
    PermissionSet collection{"core", "", {}, std::vector<std::string>{}, {}};
    for (const auto& set : sets) {
        collection.includes.push_back(set.prefix + ":default");
    }
    sets.push_back(std::move(collection));
    sets.push_back(plugin_set("autostart", {"enable", "disable", "is_enabled"},
                              {"enable", "disable", "is_enabled"}));
    sets.push_back(plugin_set("notification",
                              {"notify", "is_permission_granted", "request_permission"},
                              {"notify", "is_permission_granted", "request_permission"}));
    sets.push_back(plugin_set("opener", {"open_url", "open_path", "reveal_item_in_dir"},
                              {"open_url", "reveal_item_in_dir"}));
    sets.push_back(plugin_set("updater", {"check", "download", "install", "download_and_install"},
                              {"check", "download", "install", "download_and_install"}));
    // The application's own list: allow/deny per host command, no default set.
    sets.push_back(PermissionSet{
        "", "", {"notify", "server_url", "set_unread", "show_window"}, std::nullopt, {}});
    return sets;
}

} // namespace

std::string PermissionSet::command_name(std::string_view command) const {
    if (facility.empty()) {
        return std::string(command);
    }
    return "plugin:" + facility + "|" + std::string(command);
}

std::string PermissionSet::allow_permission(std::string_view command) const {
    return (prefix.empty() ? std::string() : prefix + ":") + "allow-" + dashed(command);
}

std::string PermissionSet::deny_permission(std::string_view command) const {
    return (prefix.empty() ? std::string() : prefix + ":") + "deny-" + dashed(command);
}

const std::vector<PermissionSet>& Permissions::catalogue() {
    static const std::vector<PermissionSet> sets = make_catalogue();
    return sets;
}

const std::vector<std::string>& granted_commands() {
    static const std::vector<std::string> commands = {
        "notify",
        "server_url",
        "set_unread",
        "show_window",
        std::string(event_emit),
        std::string(event_emit_to),
        std::string(event_listen),
        std::string(event_unlisten),
    };
    return commands;
}

Result<Permissions> Permissions::build(std::string_view server_base_url,
                                       std::string_view organisation_domain) {
    const std::string domain(organisation_domain);
    const std::vector<std::string> texts = {
        "http://localhost:5173/*",
        std::string(server_base_url) + "/*",
        "https://" + domain + "/*",
        "https://*." + domain + "/*",
    };
    std::vector<UrlPattern> patterns;
    for (const auto& text : texts) {
        auto pattern = UrlPattern::parse(text);
        if (!pattern) {
            return pattern.error();
        }
        patterns.push_back(std::move(pattern.value()));
    }
    Permissions permissions;
    for (const auto& command : granted_commands()) {
        permissions.grants_.push_back(
            CommandGrant{command, std::nullopt, {std::string(names::main_window)}, {}});
        for (const auto& pattern : patterns) {
            permissions.grants_.push_back(
                CommandGrant{command, pattern, {std::string(names::main_window)}, {}});
        }
    }
    return permissions;
}

Result<Permissions> Permissions::granted() {
    return build(build::server_base_url, build::organisation_domain);
}

bool Permissions::allows(const AccessRequest& request) const {
    const auto url = Url::parse(request.page_url);
    if (!url) {
        return false;
    }
    for (const auto& grant : grants_) {
        if (grant.command != request.command) {
            continue;
        }
        const auto label_matches = [](const std::vector<std::string>& patterns,
                                      std::string_view label) {
            return std::any_of(patterns.begin(), patterns.end(),
                               [&](const std::string& p) { return glob_matches(p, label); });
        };
        if (!label_matches(grant.windows, request.window_label) &&
            !label_matches(grant.webviews, request.webview_label)) {
            continue;
        }
        const bool page_matches =
            grant.remote ? grant.remote->matches(url.value()) : is_local_content(url.value());
        if (page_matches) {
            return true;
        }
    }
    return false;
}

bool is_local_content(const Url& url) {
    if (url.scheme == platform::local_scheme) {
        return true;
    }
    return (url.scheme == "http" || url.scheme == "https") && url.host &&
           *url.host == platform::local_host;
}

bool glob_matches(std::string_view pattern, std::string_view text) {
    // Iterative match with one backtrack point for the last "*".
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        // A "*" in the pattern is a wildcard even where the text holds a "*" too.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace ruvia::config
