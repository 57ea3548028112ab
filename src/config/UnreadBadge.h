#pragma once

#include <cstdint>
#include <span>

namespace ruvia::config {

/// The unread badge that the taskbar overlay shows when a page gives no badge of its own: a PNG
/// file, 32 × 32 pixels, 8-bit RGBA, a red #DC2626 disc of radius 11 inside a white ring out to
/// radius 14 around (16, 16), opaque, transparent elsewhere, without anti-aliasing. The bytes
/// are built into the program and live as long as the process.
std::span<const std::uint8_t> unread_badge_png();

} // namespace ruvia::config
