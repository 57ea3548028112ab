#pragma once
// What a downloaded installer is, told by its first bytes. Standard library only: the
// Windows cross build uses this file as it is.

#include <optional>
#include <string_view>

namespace ruvia::update {

enum class InstallerKind { Zip, Nsis, Msi };

/// ZIP (PK 03 04 / 05 06 / 07 08, or the spanned-archive form PK00PK 03 04), then a Windows
/// executable (MZ, an NSIS installer), then an MSI package (the compound-file signature).
/// Anything else is none: "invalid updater binary format".
std::optional<InstallerKind> installer_kind(std::string_view bytes);

inline constexpr const char* kInvalidBinaryFormat = "invalid updater binary format";

} // namespace ruvia::update
