#pragma once

#include "platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ruvia::platform {

/// An RGBA image: width × height pixels, 4 bytes a pixel, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    bool operator==(const Image&) const = default;
};

/// What an image from outside may weigh: its encoded bytes and the size its header declares.
struct ImageBounds {
    std::size_t max_bytes = 0;
    int max_width = 0;
    int max_height = 0;
};

/// A badge for the taskbar overlay or the tray: far above the 16 to 32 pixels an overlay shows,
/// far below what a page could make the shell allocate.
inline constexpr ImageBounds badge_image_bounds{256 * 1024, 256, 256};

/// Decodes encoded image bytes (PNG and the other formats Qt reads) into RGBA.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

/// decode_image for bytes from outside: refused before decoding when the bytes or the size in
/// the image's header exceed bounds.
Result<Image> decode_image(std::span<const std::uint8_t> bytes, const ImageBounds& bounds);

} // namespace ruvia::platform
