#pragma once
// The application context: everything the program is configured with, fixed when it is built,
// assembled once at start-up and read-only afterwards.

#include "config/Permissions.h"
#include "config/UpdaterSettings.h"
#include "platform/Platform.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ruvia::config {

/// The program's own version, major.minor.patch.
struct PackageVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;

    /// Accepts exactly "<major>.<minor>.<patch>" (decimal, no leading zeros).
    static Result<PackageVersion> parse(std::string_view text);
    std::string text() const;
    bool operator==(const PackageVersion&) const = default;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string app_identifier;
    std::string server_base_url;
    std::string organisation_domain;
    bool global_script_interface = true;
    /// Parsed and checked once, before the context is built; the update task runs with them.
    UpdaterSettings updater;
};

/// The record built at start-up. Nothing in it depends on the computer it runs on, except the
/// default window icon.
struct AppContext {
    AppConfig config;
    platform::ContentLookup content;
    std::optional<Image> default_window_icon;
    std::shared_ptr<const Permissions> permissions;
    /// Injected at document creation into every page of every window, in this order.
    std::vector<std::string> global_scripts;

    /// What the platform needs of it to build the application.
    platform::PlatformContext platform_context() const;
};

/// Loads the program's own icon, given the embedded "/icon.png" (the platform's load_default_icon).
using IconLoader = std::function<std::optional<Image>(std::span<const std::uint8_t> embedded_png)>;

/// Builds the context from the build's constants, the embedded content (content), the global
/// script interface (global_scripts) and the updater settings already read (updater). The default
/// window icon comes from load_icon; without a loader or an icon the context has none. An error
/// means a constant of the build does not parse: a fault of the build.
Result<AppContext> build_app_context(platform::ContentLookup content,
                                     std::vector<std::string> global_scripts,
                                     UpdaterSettings updater = {},
                                     const IconLoader& load_icon = {});

} // namespace ruvia::config
