#pragma once
// Whether verified update bytes are a package of the kind this copy installs, checked before
// anything replaces the program: a signed file of the wrong kind (a Windows installer under
// the Linux entry, say) would otherwise leave a program that no longer starts.
// Standard library only.

#include "core/Result.h"

#include <string_view>

namespace ruvia::update {

/// An AppImage for arch ("x86_64", "aarch64", "x86", "arm"): an ELF executable of that
/// architecture (little-endian, executable or position-independent) carrying the AppImage
/// mark "AI" with type 1 or 2 in its identification bytes.
Status check_appimage(std::string_view bytes, std::string_view arch);

/// A Windows installer: a PE executable that carries the NSIS installer header, or an MSI
/// package (a compound file).
Status check_windows_installer(std::string_view bytes);

} // namespace ruvia::update
