#pragma once
// The kind of package the executable was shipped in. The executable carries a fixed-length
// marker, "RUVIA-PACKAGE-KIND:" and a slot of 16 zero bytes, that scripts/stamp-package-kind
// overwrites in place with the kind's name; an executable never stamped has no package kind.

#include <optional>
#include <string>
#include <string_view>

namespace ruvia::update {

enum class PackageKind { AppImage, Deb, Rpm, Msi, Nsis };

/// "appimage", "deb", "rpm", "msi", "nsis".
std::string_view package_kind_name(PackageKind kind);
std::optional<PackageKind> parse_package_kind(std::string_view name);

/// The kind stamped into this executable, or none.
std::optional<PackageKind> running_package_kind();

/// The AppImage file this copy runs from: `appimage` (the value of $APPIMAGE), believed only
/// when `kind` says the copy is an AppImage. A variable left in the environment by some other
/// program names that program's file, which this copy must never start or replace.
std::optional<std::string> believed_appimage(std::optional<PackageKind> kind, const char* appimage);
/// believed_appimage() for this executable's stamp and environment.
std::optional<std::string> running_appimage();

/// The operating-system and architecture names of this build ("windows"/"linux", "x86_64").
std::string_view build_os_name();
std::string_view build_arch_name();

} // namespace ruvia::update
