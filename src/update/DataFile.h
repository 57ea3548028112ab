#pragma once
// The updater's small files in the data folder (the version record, the probation note, the
// failed versions): read with a bound, written so that a crash leaves the old text or the new.

#include "core/Result.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ruvia::update {

/// The file's text, or none when it is missing. Anything but a regular file within max_bytes
/// gives one line ("<what> ignorado (<path>): <reason>") and then reads as no file.
std::optional<std::string> read_data_file(const std::filesystem::path& path, std::size_t max_bytes,
                                          std::string_view what);

/// Writes text beside dir/name and renames it over that name, making dir if needed.
Status write_data_file(const std::filesystem::path& dir, std::string_view name,
                       std::string_view text);

} // namespace ruvia::update
