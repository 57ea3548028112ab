#pragma once
// Unpacking an update archive with libzip into one directory, and nowhere else.

#include "core/Result.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace ruvia::update {

/// Largest entry that is unpacked; an installer is far below it.
inline constexpr std::uint64_t kMaxArchiveEntryBytes = std::uint64_t{4} << 30;

/// Unpacks every entry of the ZIP archive in zip into dir. Entries with an absolute path, a
/// drive or a ".." component, symbolic links and entries above the size limit are refused
/// before anything is written; a damaged archive fails with libzip's message.
Status unpack_zip(std::string_view zip, const std::filesystem::path& dir,
                  std::uint64_t max_entry_bytes = kMaxArchiveEntryBytes);

} // namespace ruvia::update
