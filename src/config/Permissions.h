#pragma once

#include "config/UrlPattern.h"
#include "core/Result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvia::config {

/// Names of the commands of the shell's event facility, as pages call them.
inline constexpr std::string_view event_listen = "plugin:event|listen";
inline constexpr std::string_view event_unlisten = "plugin:event|unlisten";
inline constexpr std::string_view event_emit = "plugin:event|emit";
inline constexpr std::string_view event_emit_to = "plugin:event|emit_to";

/// One entry of the authority: a command that pages of certain windows may call, either from
/// the shell's own embedded content (no remote pattern) or from addresses matching a pattern.
struct CommandGrant {
    std::string command;
    std::optional<UrlPattern> remote;  ///< none: local content
    std::vector<std::string> windows;  ///< glob patterns of window labels
    std::vector<std::string> webviews; ///< glob patterns of web-view labels
};

/// A permission list of one facility, plug-in or of the application itself: an allow and a
/// deny permission per command, and the commands of its default set.
struct PermissionSet {
    std::string prefix;   ///< "core:window", "notification"; empty for the application's own
    std::string facility; ///< the facility part of its command names ("window"); empty for own
    std::vector<std::string> commands;
    std::optional<std::vector<std::string>> default_set;
    /// For a collection: the permission sets its default set takes in whole.
    std::vector<std::string> includes;

    /// The full command name a page sends: "plugin:<facility>|<command>", or the bare name.
    std::string command_name(std::string_view command) const;
    /// "<prefix>:allow-<command with dashes>" (no prefix for the application's own list).
    std::string allow_permission(std::string_view command) const;
    std::string deny_permission(std::string_view command) const;
};

/// What the platform knows about one call when it asks the authority.
struct AccessRequest {
    std::string_view command;
    std::string_view window_label;
    std::string_view webview_label;
    std::string_view page_url; ///< the page's top-level address at the moment of the call
};

/// The permission authority: which page may call which command. Built once from the build
/// settings and read-only afterwards; consulted by the command bridge on every call. A call
/// is allowed when one grant of its command names the calling window and matches the page:
/// a local grant matches the shell's embedded content, a remote grant its address pattern.
class Permissions final {
  public:
    /// The program's grants for this server and organisation domain: the eight commands
    /// (four host commands, four event commands), five grants each (local, the development
    /// server, the server, the organisation domain, its subdomains), window "main" only.
    static Result<Permissions> build(std::string_view server_base_url,
                                     std::string_view organisation_domain);
    /// build() over the values of this build. The patterns are fixed at build time, so a
    /// failure is a fault of the build: the context builder treats it as fatal.
    static Result<Permissions> granted();

    bool allows(const AccessRequest& request) const;

    const std::vector<CommandGrant>& grants() const { return grants_; }
    /// Every facility's, plug-in's and the application's permission lists. Data only: it
    /// grants nothing by itself.
    static const std::vector<PermissionSet>& catalogue();

  private:
    std::vector<CommandGrant> grants_;
};

/// The granted command names, in the order of the grants.
const std::vector<std::string>& granted_commands();

/// True for a page served from the shell's embedded content (local scheme, or the local host
/// name over http or https).
bool is_local_content(const Url& url);

/// Glob match of a label: "*" any run of characters, "?" one character.
bool glob_matches(std::string_view pattern, std::string_view text);

} // namespace ruvia::config
