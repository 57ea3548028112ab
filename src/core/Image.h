#pragma once
// An image as every layer passes it: RGBA pixels, plus the bounds for images from outside.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ruvia {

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

} // namespace ruvia
