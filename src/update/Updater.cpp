#include "update/Updater.h"

#include "core/Url.h"
#include "update/AppImageUpdate.h"
#include "update/Endpoint.h"
#include "update/HttpStatus.h"
#include "update/InstallerFiles.h"
#include "update/Minisign.h"
#include "update/ZipArchive.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>
#include <ruvia/BuildConfig.h>

namespace ruvia::update {
namespace {

bool success_status(int status) {
    return status >= 200 && status <= 299;
}

bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

bool has_header(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return iequals(h.first, name); });
}

Status check_headers(const Headers& headers) {
    static constexpr std::string_view token_extra = "!#$%&'*+-.^_`|~";
    for (const auto& [name, value] : headers) {
        if (name.empty())
            return make_error("invalid HTTP header name");
        for (char c : name) {
            const bool alnum =
                (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!alnum && token_extra.find(c) == std::string_view::npos)
                return make_error("invalid HTTP header name");
        }
        for (char ch : value) {
            auto c = static_cast<unsigned char>(ch);
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return make_error("failed to parse header value");
        }
    }
    return {};
}

Headers request_headers(const Headers& extra, const char* accept) {
    Headers headers = extra;
    if (!has_header(headers, "Accept"))
        headers.emplace_back("Accept", accept);
    headers.emplace_back("User-Agent", user_agent());
    return headers;
}

std::optional<std::string> environment(const char* name) {
    if (const char* v = std::getenv(name))
        return std::string(v);
    return std::nullopt;
}

} // namespace

TransferLimits manifest_transfer_limits() {
    return {0, std::chrono::seconds(build::update_stall_seconds),
            std::chrono::seconds(build::update_manifest_seconds)};
}

TransferLimits installer_transfer_limits() {
    return {build::update_installer_max_bytes, std::chrono::seconds(build::update_stall_seconds),
            std::chrono::seconds(build::update_installer_seconds)};
}

std::chrono::milliseconds relaunch_answer_time() {
    return std::chrono::seconds(build::update_relaunch_seconds);
}

bool can_install_itself(const UpdateOffer& offer) {
    return offer.os_name == "windows" || offer.package_kind == PackageKind::AppImage;
}

bool newer_version_rule(const SemVer& current, const SemVer& release) {
    return release > current;
}
bool different_version_rule(const SemVer& current, const SemVer& release) {
    return !(release == current);
}

std::string user_agent() {
    return "ruvia-desktop/" + std::string(build::version);
}

Result<Updater> build_updater(const UpdaterSettings& settings, BuildInputs inputs) {
    if (settings.endpoints.empty())
        return make_error("Updater does not have any endpoints set.");
    static constexpr std::string_view arches[] = {"x86", "x86_64", "arm", "aarch64"};
    if (std::find(std::begin(arches), std::end(arches), inputs.arch_name) == std::end(arches))
        return make_error("Unsupported application architecture, expected one of `x86`, `x86_64`, "
                          "`arm` or `aarch64`.");
    if (inputs.os_name != "linux" && inputs.os_name != "darwin" && inputs.os_name != "windows")
        return make_error("Unsupported OS, expected one of `linux`, `darwin` or `windows`.");
    if (!inputs.executable_path)
        return inputs.executable_path.error();

    Updater u;
    u.executable_path = *inputs.executable_path;
    if (!u.executable_path.has_parent_path() ||
        u.executable_path.parent_path() == u.executable_path)
        return make_error("Failed to determine updater package extract path.");
    u.executable_dir = u.executable_path.parent_path();
    u.endpoints = settings.endpoints;
    u.pubkey = settings.pubkey;
    u.current_version = inputs.current_version;
    u.os_name = inputs.os_name;
    u.arch_name = inputs.arch_name;
    u.package_kind = inputs.package_kind;
    u.app_name = inputs.app_name;
    u.arguments = std::move(inputs.arguments);
    u.before_exit = std::move(inputs.before_exit);
    if (inputs.version_rule)
        u.version_rule = std::move(inputs.version_rule);
    else if (settings.allow_downgrades)
        u.version_rule = different_version_rule;
    else
        u.version_rule = newer_version_rule;
    u.restart_after_install = true;
    u.custom_target = std::move(inputs.custom_target);
    u.extra_headers = std::move(inputs.extra_headers);
    u.accept_invalid_certs = settings.dangerous_accept_invalid_certs;
    u.accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames;
    u.install_mode = settings.install_mode;
    u.installer_args = settings.installer_args;
    u.require_signed_version = settings.require_signed_version;
    u.next_pubkey = settings.next_pubkey;
    u.insecure_transport = settings.dangerous_insecure_transport_protocol;
    return u;
}

std::vector<std::string> candidate_keys(const Updater& u) {
    if (u.custom_target)
        return {*u.custom_target};
    std::vector<std::string> keys;
    const std::string base = u.os_name + "-" + u.arch_name;
    if (u.package_kind)
        keys.push_back(base + "-" + std::string(package_kind_name(*u.package_kind)));
    keys.push_back(base);
    return keys;
}

Result<std::optional<UpdateOffer>> check(const Updater& u, platform::Http& http) {
    if (auto s = check_headers(u.extra_headers); !s)
        return s.error();
    const EndpointValues values{
        u.current_version.to_string(), u.custom_target.value_or(u.os_name), u.arch_name,
        u.package_kind ? std::string(package_kind_name(*u.package_kind)) : std::string("unknown")};

    std::optional<Error> remembered;
    std::optional<ReleaseManifest> found;
    for (const auto& endpoint : u.endpoints) {
        auto url = expand_endpoint(endpoint, values);
        if (!url)
            return url.error();
        platform::HttpRequest request;
        request.url = *url;
        request.headers = request_headers(u.extra_headers, "application/json");
        request.accept_invalid_certs = u.accept_invalid_certs;
        request.accept_invalid_hostnames = u.accept_invalid_hostnames;
        request.max_body_bytes = u.manifest_limits.max_bytes;
        request.stall_timeout = u.manifest_limits.stall;
        request.total_timeout = u.manifest_limits.total;
        // The body is held only up to the manifest bound: beyond it nothing more is kept.
        request.collect_body = false;
        std::string body;
        bool too_large = false;
        request.on_head = [&](int, const Headers& headers) {
            for (const auto& [name, value] : headers)
                if (iequals(name, "Content-Length"))
                    if (auto n = parse_content_length(value); n && *n > kMaxManifestBytes)
                        too_large = true;
        };
        auto response = http.get(request, [&](std::string_view chunk) {
            if (too_large)
                return;
            if (chunk.size() > kMaxManifestBytes - body.size()) {
                too_large = true;
                std::string().swap(body);
                return;
            }
            body.append(chunk);
        });
        if (!response) {
            remembered = response.error();
            continue;
        }
        if (!success_status(response->status))
            continue;
        if (response->status == 204)
            return std::optional<UpdateOffer>{};
        if (too_large)
            return make_error(manifest_too_large_text());
        if (body.empty())
            body = std::move(response->body);
        auto read = read_release_manifest(body);
        if (read.error) {
            if (read.error->not_json)
                return make_error(read.error->text);
            remembered = make_error(read.error->text);
            continue;
        }
        found = std::move(read.manifest);
        remembered.reset();
        break;
    }
    if (remembered)
        return *remembered;
    if (!found)
        return make_error("Could not fetch a valid release JSON from the remote");

    if (!u.version_rule(u.current_version, found->version))
        return std::optional<UpdateOffer>{};
    // An offer equal to the record is let through: the data folder roams with the user on
    // Windows, so another computer may have installed that very release already.
    if (u.highest_version && found->version < *u.highest_version)
        return make_error("the offered version " + found->version.to_string() + " is older than " +
                          u.highest_version->to_string() +
                          ", the highest version this computer has run or installed");

    auto entry = choose_entry(*found, candidate_keys(u), u.custom_target.has_value());
    if (!entry)
        return entry.error();
    // The installer travels with the same protection as the manifest that names it.
    if (!u.insecure_transport) {
        auto url = Url::parse(entry->url);
        if (!url || url->scheme != "https")
            return make_error("The installer URL must use a secure protocol like `https`: " +
                              entry->url);
    }

    UpdateOffer o;
    o.version = found->version.to_string();
    o.current_version = u.current_version.to_string();
    o.pub_date = found->pub_date_text;
    o.notes = found->notes;
    o.download_url = entry->url;
    o.signature = entry->signature;
    o.manifest_json = found->json_text;
    o.extra_headers = u.extra_headers;
    o.accept_invalid_certs = u.accept_invalid_certs;
    o.accept_invalid_hostnames = u.accept_invalid_hostnames;
    o.install_mode = u.install_mode;
    o.installer_args = u.installer_args;
    o.app_name = u.app_name;
    o.arguments = u.arguments;
    o.before_exit = u.before_exit;
    o.restart_after_install = u.restart_after_install;
    o.pubkey = u.pubkey;
    o.next_pubkey = u.next_pubkey;
    o.require_signed_version = u.require_signed_version;
    o.os_name = u.os_name;
    o.arch_name = u.arch_name;
    o.package_kind = u.package_kind;
    o.executable_path = u.executable_path;
    o.installer_limits = u.installer_limits;
    o.relaunch_answer_within = u.relaunch_answer_within;
    return std::optional<UpdateOffer>{std::move(o)};
}

Status verify(const UpdateOffer& offer, std::string_view bytes) {
    std::vector<std::string> keys{offer.pubkey};
    if (!offer.next_pubkey.empty())
        keys.push_back(offer.next_pubkey);
    return verify_release(keys, offer.signature, offer.version, offer.require_signed_version,
                          bytes);
}

std::optional<std::uint64_t> parse_content_length(std::string_view v) {
    for (char c : v)
        if (c < 0x21 || c > 0x7E)
            return std::nullopt;
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    if (v.empty())
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - d) / 10)
            return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

Result<DownloadBuffer> download(const UpdateOffer& offer, platform::Http& http,
                                const ChunkCallback& on_chunk,
                                const CompletionCallback& on_complete) {
    if (auto s = check_headers(offer.extra_headers); !s)
        return s.error();
    const std::uint64_t limit = offer.installer_limits.max_bytes;
    DownloadBuffer buffer;
    std::optional<std::uint64_t> total;
    std::optional<Error> refused;
    bool head_seen = false;
    int head_status = 0;

    platform::HttpRequest request;
    request.url = offer.download_url;
    request.headers = request_headers(offer.extra_headers, "application/octet-stream");
    request.accept_invalid_certs = offer.accept_invalid_certs;
    request.accept_invalid_hostnames = offer.accept_invalid_hostnames;
    request.collect_body = false;
    request.max_body_bytes = limit;
    request.stall_timeout = offer.installer_limits.stall;
    request.total_timeout = offer.installer_limits.total;
    request.on_head = [&](int status, const Headers& headers) {
        head_seen = true;
        head_status = status;
        if (!success_status(status))
            return;
        for (const auto& [name, value] : headers)
            if (iequals(name, "Content-Length"))
                total = parse_content_length(value);
        // The announced length is believed only one step at a time (see DownloadBuffer).
        buffer.expect_total(total);
    };
    auto response = http.get(request, [&](std::string_view chunk) {
        if ((head_seen && !success_status(head_status)) || refused)
            return;
        if (on_chunk)
            on_chunk(chunk.size(), total);
        if (!buffer.append(chunk)) {
            refused = Error{"not enough memory for the installer (" +
                            std::to_string(buffer.size() + chunk.size()) + " bytes)"};
            throw std::bad_alloc();
        }
    });
    if (refused)
        return *refused;
    if (!response)
        return response.error();
    if (!success_status(response->status))
        return make_error("`Download request failed with status: " + status_text(response->status) +
                          "`");
    if (buffer.empty() && !response->body.empty()) {
        if (limit != 0 && response->body.size() > limit)
            return make_error("the installer is larger than the limit of " + std::to_string(limit) +
                              " bytes");
        if (!buffer.append(response->body))
            return make_error("not enough memory for the installer");
    }
    if (on_complete)
        on_complete();
    return buffer;
}

InstallEnvironment default_install_environment(const std::filesystem::path& temp_root,
                                               platform::InstallerLauncher& launcher) {
    InstallEnvironment env;
    env.temp_root = temp_root;
    env.system_root = environment("SYSTEMROOT");
    env.appimage = environment("APPIMAGE");
    env.launcher = &launcher;
    env.windows.start = [&launcher](const std::string& program, const std::string& parameters) {
        return launcher.start_installer(program, parameters);
    };
    env.windows.unpack = [](std::string_view zip, const std::filesystem::path& dir) {
        return unpack_zip(zip, dir);
    };
    return env;
}

Status install(const UpdateOffer& offer, std::string_view bytes, const InstallEnvironment& env) {
    if (offer.os_name == "windows") {
        WindowsInstallRequest request;
        request.app_name = offer.app_name;
        request.version = offer.version;
        request.options = InstallerOptions{offer.install_mode, offer.installer_args,
                                           offer.arguments, offer.restart_after_install};
        request.temp_root = env.temp_root;
        request.system_root = env.system_root;
        request.before_exit = offer.before_exit;
        return install_on_windows(request, bytes, env.windows);
    }
    if (offer.package_kind == PackageKind::AppImage) {
        AppImageUpdate update{offer.version, offer.arch_name, offer.relaunch_answer_within};
        return install_appimage(update, bytes, env.appimage, env.launcher);
    }
    return make_error(kPackageManagerText);
}

Status download_and_install(const UpdateOffer& offer, platform::Http& http,
                            const ChunkCallback& on_chunk, const CompletionCallback& on_complete,
                            const InstallEnvironment& env) {
    // A package-managed Linux copy cannot install the release: do not fetch it at all.
    if (!can_install_itself(offer))
        return make_error(kPackageManagerText);
    try {
        auto bytes = download(offer, http, on_chunk, on_complete);
        if (!bytes)
            return bytes.error();
        if (auto s = verify(offer, *bytes); !s)
            return s;
        return install(offer, *bytes, env);
    } catch (const std::bad_alloc&) {
        return make_error("not enough memory to install the update");
    } catch (const std::exception& e) {
        return make_error(std::string("the update could not be installed: ") + e.what());
    }
}

} // namespace ruvia::update
