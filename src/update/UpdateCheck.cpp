// The update check: the release manifest from the first endpoint that gives one, the decision
// whether its version is offered, and the offer for this build's platform entry.
#include "update/Updater.h"

#include "core/Log.h"
#include "core/Url.h"
#include "platform/HttpText.h"
#include "update/Endpoint.h"
#include "update/OfferSignature.h"
#include "update/UpdateHttp.h"

#include <utility>

namespace ruvia::update {
namespace {

constexpr const char* kNoManifestText = "Could not fetch a valid release JSON from the remote";

/// The manifest body, held only up to kMaxManifestBytes: beyond it nothing more is kept.
struct ManifestBody {
    std::string text;
    bool too_large = false;

    void announce(const Headers& headers) {
        for (const auto& [name, value] : headers)
            if (platform::http_name_is(name, "Content-Length"))
                if (auto n = parse_content_length(value); n && *n > kMaxManifestBytes)
                    too_large = true;
    }
    void append(std::string_view chunk) {
        if (too_large)
            return;
        if (chunk.size() > kMaxManifestBytes - text.size()) {
            too_large = true;
            std::string().swap(text);
            return;
        }
        text.append(chunk);
    }
};

/// What one endpoint answered. Next: the following endpoint is asked, and error (when set)
/// is remembered in case none answers. Fatal: error ends the check.
struct EndpointReply {
    enum class Outcome { Next, NoUpdate, Manifest, Fatal };
    Outcome outcome = Outcome::Next;
    std::optional<ReleaseManifest> manifest;
    std::optional<Error> error;
};

EndpointReply reply(EndpointReply::Outcome outcome, std::optional<Error> error = std::nullopt) {
    return EndpointReply{outcome, std::nullopt, std::move(error)};
}

EndpointReply ask_endpoint(const Updater& u, platform::Http& http, const std::string& url) {
    using Outcome = EndpointReply::Outcome;
    auto request = update_request(url, u.extra_headers, "application/json", u.manifest_limits,
                                  u.accept_invalid_certs, u.accept_invalid_hostnames);
    ManifestBody body;
    request.on_head = [&](int, const Headers& headers) { body.announce(headers); };
    auto response = http.get(request, [&](std::string_view chunk) { body.append(chunk); });
    if (!response)
        return reply(Outcome::Next, response.error());
    if (!success_status(response->status))
        return reply(Outcome::Next);
    if (response->status == 204)
        return reply(Outcome::NoUpdate);
    if (body.too_large)
        return reply(Outcome::Fatal, make_error(manifest_too_large_text()));
    if (body.text.empty())
        body.text = std::move(response->body);
    auto read = read_release_manifest(body.text);
    if (read.error)
        return reply(read.error->not_json ? Outcome::Fatal : Outcome::Next,
                     make_error(read.error->text));
    return EndpointReply{Outcome::Manifest, std::move(read.manifest), std::nullopt};
}

EndpointValues endpoint_values(const Updater& u) {
    return {u.current_version.to_string(), u.custom_target.value_or(u.os_name), u.arch_name,
            u.package_kind ? std::string(package_kind_name(*u.package_kind))
                           : std::string("unknown")};
}

/// The endpoints in order, until one gives a manifest or says there is no update (nullopt).
Result<std::optional<ReleaseManifest>> fetch_manifest(const Updater& u, platform::Http& http) {
    using Outcome = EndpointReply::Outcome;
    const EndpointValues values = endpoint_values(u);
    std::optional<Error> remembered;
    for (const auto& endpoint : u.endpoints) {
        auto url = expand_endpoint(endpoint, values);
        if (!url)
            return url.error();
        auto answer = ask_endpoint(u, http, *url);
        if (answer.outcome == Outcome::Fatal)
            return *answer.error;
        if (answer.outcome == Outcome::NoUpdate)
            return std::optional<ReleaseManifest>{};
        if (answer.outcome == Outcome::Manifest) {
            if (!answer.manifest)
                return make_error(kNoManifestText);
            return std::optional<ReleaseManifest>{std::move(answer.manifest)};
        }
        if (answer.error)
            remembered = std::move(answer.error);
    }
    if (remembered)
        return *remembered;
    return make_error(kNoManifestText);
}

/// An offer equal to the record is let through: the data folder roams with the user on
/// Windows, so another computer may have installed that very release already.
Status check_highest_version(const Updater& u, const ReleaseManifest& manifest) {
    if (u.highest_version && manifest.version < *u.highest_version)
        return make_error("the offered version " + manifest.version.to_string() +
                          " is older than " + u.highest_version->to_string() +
                          ", the highest version this computer has run or installed");
    return {};
}

/// The installer travels with the same protection as the manifest that names it.
Status check_installer_url(const Updater& u, const std::string& installer_url) {
    if (u.insecure_transport)
        return {};
    auto url = Url::parse(installer_url);
    if (!url || url->scheme != "https")
        return make_error("The installer URL must use a secure protocol like `https`: " +
                          url_for_log(installer_url));
    return {};
}

/// A release whose new program already failed here is not fetched again; a newer one is.
Status check_failed_versions(const Updater& u, const ReleaseManifest& manifest) {
    for (const auto& failed : u.failed_versions)
        if (manifest.version == failed)
            return make_error("the offered version " + manifest.version.to_string() +
                              " did not start on this computer before and is not installed again");
    return {};
}

/// What the signature says of the installer, checked before a byte of it is fetched.
Status check_signed_facts(const Updater& u, const PlatformEntry& entry) {
    const auto comment =
        authentic_trusted_comment(release_keys(u.pubkey, u.next_pubkey), entry.signature);
    if (!comment)
        return {}; // not believed: the verification after the download refuses it
    if (auto s = check_signed_file_name(*comment, entry.url); !s)
        return s;
    if (u.max_offer_age.count() > 0)
        return check_signed_age(*comment, u.max_offer_age, std::chrono::system_clock::now());
    return {};
}

UpdateOffer make_offer(const Updater& u, const ReleaseManifest& manifest,
                       const PlatformEntry& entry) {
    UpdateOffer o;
    o.version = manifest.version.to_string();
    o.current_version = u.current_version.to_string();
    o.pub_date = manifest.pub_date_text;
    o.notes = manifest.notes;
    o.download_url = entry.url;
    o.signature = entry.signature;
    o.manifest_json = manifest.json_text;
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
    o.probation_within = u.probation_within;
    return o;
}

} // namespace

Result<std::optional<UpdateOffer>> check(const Updater& u, platform::Http& http) {
    if (auto s = check_headers(u.extra_headers); !s)
        return s.error();
    auto manifest = fetch_manifest(u, http);
    if (!manifest)
        return manifest.error();
    if (!*manifest || !u.version_rule(u.current_version, (*manifest)->version))
        return std::optional<UpdateOffer>{};
    if (auto s = check_highest_version(u, **manifest); !s)
        return s.error();
    if (auto s = check_failed_versions(u, **manifest); !s)
        return s.error();
    auto entry = choose_entry(**manifest, candidate_keys(u), u.custom_target.has_value());
    if (!entry)
        return entry.error();
    if (auto s = check_installer_url(u, entry->url); !s)
        return s.error();
    if (auto s = check_signed_facts(u, *entry); !s)
        return s.error();
    return std::optional<UpdateOffer>{make_offer(u, **manifest, *entry)};
}

} // namespace ruvia::update
