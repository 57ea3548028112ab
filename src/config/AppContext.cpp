#include "config/AppContext.h"

#include "config/AuthAllowList.h"
#include "core/Url.h"
#include "ruvia/BuildConfig.h"

#include <charconv>

namespace ruvia::config {

namespace {

std::optional<unsigned> parse_number(std::string_view part) {
    if (part.empty() || (part.size() > 1 && part[0] == '0'))
        return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size())
        return std::nullopt;
    return value;
}

std::optional<Image> default_window_icon(const platform::ContentLookup& content,
                                         const IconLoader& load_icon) {
    if (!load_icon)
        return std::nullopt;
    std::optional<platform::Content> png = content ? content("/icon.png") : std::nullopt;
    const std::string_view bytes = png ? std::string_view(png->bytes) : std::string_view();
    return load_icon(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The shell's own origins: its local content (the local scheme, the local host name) and the
// server's origin. Pages of these may download, ask for device permissions and go full screen.
bool is_own_origin(const std::string& server_base_url, const std::string& text) {
    auto url = Url::parse(text);
    if (!url)
        return false;
    if (is_local_content(*url))
        return true;
    auto server = Url::parse(server_base_url);
    return server && url->origin() == server->origin();
}

} // namespace

Result<PackageVersion> PackageVersion::parse(std::string_view text) {
    PackageVersion v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    std::string_view rest = text;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = i < 2 ? rest.find('.') : rest.size();
        if (dot == std::string_view::npos)
            break;
        auto n = parse_number(rest.substr(0, dot));
        if (!n)
            break;
        *parts[i] = *n;
        if (i == 2)
            return v;
        rest.remove_prefix(dot + 1);
    }
    return make_error("invalid version: " + std::string(text));
}

std::string PackageVersion::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

platform::PlatformContext AppContext::platform_context() const {
    platform::PlatformContext pc;
    pc.app_identifier = config.app_identifier;
    pc.product_name = config.product_name;
    if (config.global_script_interface)
        pc.init_scripts = global_scripts;
    pc.content = content;
    pc.default_icon = default_window_icon;
    pc.is_own_origin = [server = config.server_base_url](const std::string& text) {
        return is_own_origin(server, text);
    };
    pc.updater_extra_ca_pem = std::string(build::updater_extra_ca_pem);
    pc.auth_server_allowlist = auth_server_allowlist(config.organisation_domain);
    return pc;
}

Result<AppContext> build_app_context(platform::ContentLookup content,
                                     std::vector<std::string> global_scripts,
                                     UpdaterSettings updater, const IconLoader& load_icon) {
    AppContext ctx;
    ctx.config.product_name = std::string(build::product_name);
    ctx.config.version = std::string(build::version);
    ctx.config.app_identifier = std::string(build::app_identifier);
    ctx.config.server_base_url = std::string(build::server_base_url);
    ctx.config.organisation_domain = std::string(build::organisation_domain);
    ctx.config.global_script_interface = true;
    ctx.config.updater = std::move(updater);

    if (auto version = PackageVersion::parse(build::version); !version)
        return version.error();

    auto permissions = Permissions::build(build::server_base_url, build::organisation_domain);
    if (!permissions)
        return permissions.error();
    ctx.permissions = std::make_shared<const Permissions>(std::move(permissions).value());

    ctx.default_window_icon = default_window_icon(content, load_icon);
    ctx.content = std::move(content);
    ctx.global_scripts = std::move(global_scripts);
    return ctx;
}

} // namespace ruvia::config
