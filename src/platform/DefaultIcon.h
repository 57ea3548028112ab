#pragma once
// The default window icon: the program's own icon, as the running system provides it.

#include "core/Image.h"

#include <cstdint>
#include <optional>
#include <span>

namespace ruvia::platform {

/// Windows: icon resource 32512 of the running program at the system's standard icon size
/// (embedded_png is not used). Elsewhere the program file carries no icon resource, so the
/// embedded PNG is decoded. Nothing when the icon cannot be loaded.
std::optional<Image> load_default_icon(std::span<const std::uint8_t> embedded_png);

} // namespace ruvia::platform
