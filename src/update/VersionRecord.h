#pragma once
// The rollback memory: the highest version of the shell this computer has run (a new AppImage
// only once it is through its probation), one line in a file of the application data
// directory. An offer at or below it is refused,
// so a validly signed old release can never replace a newer one, not even after the program
// file itself was put back to an older copy. Standard library only.

#include "update/SemVer.h"

#include <filesystem>

namespace ruvia::update {

inline constexpr const char* kVersionRecordFile = "versao-mais-alta";

/// Reads the record in dir and raises it to `running` when it is lower, missing or damaged
/// (anything but one version text); returns the highest version known after that. A record
/// that cannot be written leaves the running version as the floor.
SemVer remember_running_version(const std::filesystem::path& dir, const SemVer& running);

} // namespace ruvia::update
