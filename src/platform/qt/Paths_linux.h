#pragma once
// The freedesktop base directories and the running executable, shared by the Linux facilities.

#include "core/Result.h"

#include <filesystem>

namespace ruvia::platform::xdg {

/// The XDG base directory named by `variable` (XDG_CONFIG_HOME, XDG_DATA_HOME...) when it holds
/// an absolute path, else `fallback` (".config", ".local/share") under the user's home. Fails
/// only when there is no home directory to fall back on.
Result<std::filesystem::path> base_dir(const char* variable, const char* fallback);

/// The full path of the running executable; still that path after a package upgrade has
/// replaced the file.
Result<std::filesystem::path> running_executable();

} // namespace ruvia::platform::xdg
