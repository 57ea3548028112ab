#pragma once
// The updater's settings: the "updater" section of the configuration, read with its defaults
// and the dashed aliases of the boolean keys; and the shell's own settings from the build.

#include "core/Result.h"
#include "update/InstallerCommand.h"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace ruvia::update {

using UpdaterSettings = config::UpdaterSettings;

/// Reads the updater section. A missing `pubkey`, a value of the wrong type, an endpoint that
/// is not a URL, or an endpoint other than https without dangerousInsecureTransportProtocol
/// ("The configured updater endpoint must use a secure protocol like `https`.") is an error.
Result<UpdaterSettings> parse_updater_settings(const nlohmann::json& section);

/// The keys a release may be signed with: the current one, then the next one if any.
std::vector<std::string> release_keys(const std::string& pubkey, const std::string& next_pubkey);
std::vector<std::string> release_keys(const UpdaterSettings& settings);

/// The shell's own updater section, from ruvia/BuildConfig.h, as JSON. The shell requires the
/// signature to name the version it was made for, so that a validly signed old release cannot
/// be passed off as a new one.
nlohmann::json shell_updater_section();
/// The shell's own settings: parse_updater_settings(shell_updater_section()).
Result<UpdaterSettings> shell_updater_settings();

} // namespace ruvia::update
