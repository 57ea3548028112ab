// The updater of one cycle, built from the settings and the build's facts.
#include "update/Updater.h"

#include <algorithm>
#include <iterator>

namespace ruvia::update {
namespace {

Status check_inputs(const UpdaterSettings& settings, const BuildInputs& inputs) {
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
    return {};
}

VersionRule version_rule(const UpdaterSettings& settings, BuildInputs& inputs) {
    if (inputs.version_rule)
        return std::move(inputs.version_rule);
    if (settings.allow_downgrades)
        return different_version_rule;
    return newer_version_rule;
}

void take_settings(Updater& u, const UpdaterSettings& settings) {
    u.endpoints = settings.endpoints;
    u.pubkey = settings.pubkey;
    u.accept_invalid_certs = settings.dangerous_accept_invalid_certs;
    u.accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames;
    u.install_mode = settings.install_mode;
    u.installer_args = settings.installer_args;
    u.require_signed_version = settings.require_signed_version;
    u.next_pubkey = settings.next_pubkey;
    u.insecure_transport = settings.dangerous_insecure_transport_protocol;
}

void take_inputs(Updater& u, BuildInputs& inputs) {
    u.current_version = inputs.current_version;
    u.os_name = inputs.os_name;
    u.arch_name = inputs.arch_name;
    u.package_kind = inputs.package_kind;
    u.app_name = inputs.app_name;
    u.arguments = std::move(inputs.arguments);
    u.before_exit = std::move(inputs.before_exit);
    u.custom_target = std::move(inputs.custom_target);
    u.extra_headers = std::move(inputs.extra_headers);
}

} // namespace

bool newer_version_rule(const SemVer& current, const SemVer& release) {
    return release > current;
}
bool different_version_rule(const SemVer& current, const SemVer& release) {
    return !(release == current);
}

Result<Updater> build_updater(const UpdaterSettings& settings, BuildInputs inputs) {
    if (auto s = check_inputs(settings, inputs); !s)
        return s.error();
    Updater u;
    u.executable_path = *inputs.executable_path;
    if (!u.executable_path.has_parent_path() ||
        u.executable_path.parent_path() == u.executable_path)
        return make_error("Failed to determine updater package extract path.");
    u.executable_dir = u.executable_path.parent_path();
    take_settings(u, settings);
    u.version_rule = version_rule(settings, inputs);
    take_inputs(u, inputs);
    u.restart_after_install = true;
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

} // namespace ruvia::update
