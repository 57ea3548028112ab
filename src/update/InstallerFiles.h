#pragma once
// The temporary directory and the installer file of an update.

#include "core/Result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace ruvia::update {

/// Six characters from [A-Za-z0-9]; injectable so that tests can force a name collision.
using RandomSuffix = std::function<std::string()>;
std::string random_suffix();

/// Creates a new directory "<name>-<version>-updater-XXXXXX" in parent, drawing new characters
/// while the name is taken.
Result<std::filesystem::path> create_update_dir(const std::filesystem::path& parent,
                                                std::string_view app_name, std::string_view version,
                                                const RandomSuffix& suffix = random_suffix);

/// "<name>-<version>-installer" + extension (".exe" or ".msi").
std::string installer_file_name(std::string_view app_name, std::string_view version,
                                std::string_view extension);

} // namespace ruvia::update
