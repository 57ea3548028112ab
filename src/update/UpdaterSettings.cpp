#include "update/UpdaterSettings.h"

#include "core/Url.h"

#include <nlohmann/json.hpp>
#include <ruvia/BuildConfig.h>

namespace ruvia::update {
namespace {

using nlohmann::json;

Error type_error(const std::string& key, const char* expected) {
    return make_error("invalid type for `" + key + "` in the updater configuration: expected " +
                      expected);
}

Result<bool> read_flag(const json& section, const char* camel, const char* dashed) {
    bool value = false;
    for (const char* key : {camel, dashed}) {
        auto it = section.find(key);
        if (it == section.end())
            continue;
        if (!it->is_boolean())
            return type_error(key, "a boolean");
        value = it->get<bool>();
    }
    return value;
}

} // namespace

namespace {

Status read_endpoints(const json& section, UpdaterSettings& s) {
    auto it = section.find("endpoints");
    if (it == section.end() || it->is_null())
        return Status::success();
    if (!it->is_array())
        return type_error("endpoints", "a list of URLs");
    for (const auto& e : *it) {
        if (!e.is_string())
            return type_error("endpoints", "a list of URLs");
        auto url = Url::parse(e.get<std::string>());
        if (!url)
            return url.error();
        s.endpoints.push_back(e.get<std::string>());
    }
    return Status::success();
}

Status read_keys(const json& section, UpdaterSettings& s) {
    auto key = section.find("pubkey");
    if (key == section.end())
        return make_error("missing field `pubkey` in the updater configuration");
    if (!key->is_string())
        return type_error("pubkey", "a string");
    s.pubkey = key->get<std::string>();
    if (auto next = section.find("nextPubkey"); next != section.end() && !next->is_null()) {
        if (!next->is_string())
            return type_error("nextPubkey", "a string");
        s.next_pubkey = next->get<std::string>();
    }
    return Status::success();
}

Status read_windows(const json& section, UpdaterSettings& s) {
    auto it = section.find("windows");
    if (it == section.end() || it->is_null())
        return Status::success();
    if (!it->is_object())
        return type_error("windows", "an object");
    if (auto m = it->find("installMode"); m != it->end()) {
        if (!m->is_string())
            return type_error("installMode", "a string");
        auto mode = parse_install_mode(m->get<std::string>());
        if (!mode)
            return make_error("unknown variant `" + m->get<std::string>() +
                              "` for `installMode`, expected one of `basicUi`, `quiet`, `passive`");
        s.install_mode = *mode;
    }
    if (auto a = it->find("installerArgs"); a != it->end()) {
        if (!a->is_array())
            return type_error("installerArgs", "a list of strings");
        for (const auto& v : *a) {
            if (!v.is_string())
                return type_error("installerArgs", "a list of strings");
            s.installer_args.push_back(v.get<std::string>());
        }
    }
    return Status::success();
}

Status read_flags(const json& section, UpdaterSettings& s) {
    struct Flag {
        const char* camel;
        const char* dashed;
        bool* target;
    };
    const Flag flags[] = {
        {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
         &s.dangerous_insecure_transport_protocol},
        {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
         &s.dangerous_accept_invalid_certs},
        {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
         &s.dangerous_accept_invalid_hostnames},
        {"requireSignedVersion", "require-signed-version", &s.require_signed_version},
        {"allowDowngrades", "allow-downgrades", &s.allow_downgrades},
    };
    for (const auto& f : flags) {
        auto v = read_flag(section, f.camel, f.dashed);
        if (!v)
            return v.error();
        *f.target = *v;
    }
    return Status::success();
}

Status check_transport(const UpdaterSettings& s) {
    if (s.dangerous_insecure_transport_protocol)
        return Status::success();
    for (const auto& e : s.endpoints) {
        auto url = Url::parse(e);
        if (url && url->scheme != "https")
            return make_error(
                "The configured updater endpoint must use a secure protocol like `https`.");
    }
    return Status::success();
}

} // namespace

Result<UpdaterSettings> parse_updater_settings(const json& section) {
    if (!section.is_object())
        return make_error("invalid type: the updater configuration must be an object");
    UpdaterSettings s;
    for (auto step : {read_endpoints, read_keys, read_windows, read_flags}) {
        if (Status read = step(section, s); !read)
            return read.error();
    }
    if (Status secure = check_transport(s); !secure)
        return secure.error();
    return s;
}

std::vector<std::string> release_keys(const std::string& pubkey, const std::string& next_pubkey) {
    std::vector<std::string> keys{pubkey};
    if (!next_pubkey.empty())
        keys.push_back(next_pubkey);
    return keys;
}

std::vector<std::string> release_keys(const UpdaterSettings& settings) {
    return release_keys(settings.pubkey, settings.next_pubkey);
}

json shell_updater_section() {
    json section{
        {"endpoints", json::array({std::string(build::update_endpoint)})},
        {"pubkey", std::string(build::updater_pubkey)},
        {"windows", json{{"installMode", std::string(build::install_mode)}}},
        {"requireSignedVersion", true},
    };
    if (!build::updater_next_pubkey.empty())
        section["nextPubkey"] = std::string(build::updater_next_pubkey);
    return section;
}

Result<UpdaterSettings> shell_updater_settings() {
    return parse_updater_settings(shell_updater_section());
}

} // namespace ruvia::update
